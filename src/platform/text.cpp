/*
 * Text-mode reading: DOS fopen/fgets over read(2), carriage returns dropped
 * and Ctrl-Z taken as the end of the file; where the reading stands in the
 * file, and what tells one version of a file from another; and the first
 * bytes of a file as they are.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"

namespace dos {

/* Streams open at once; the launcher needs four at the most. */
constexpr int MAXSTREAMS = 8;
constexpr char CTRLZ = 0x1A;
/* The first CR or Ctrl-Z is looked for when fgets needs it: fpeek's readers may never. */
constexpr std::size_t NOTLOOKED = SIZE_MAX;

struct FILE {
	int fd;                 /* -1 when the slot is free */
	int piped;              /* a copy of a list that is no regular file */
	int ended;              /* Ctrl-Z, the end or a read error was seen */
	int failed;             /* a read error was */
	std::int64_t at;        /* the offset in the file of buf[0] */
	std::size_t pos, len;   /* the unread bytes are buf[pos..len) */
	std::size_t special;    /* the first CR or Ctrl-Z at or after pos, or len; or NOTLOOKED */
	char buf[TEXTBUF];
};

static int fill(FILE *f);
static std::size_t nextspecial(const FILE *f, std::size_t from);

/*
 * Returns where the first CR or Ctrl-Z of f's buffer lies at or after
 * from, or f->len when the bytes in hand hold neither.
 */
static std::size_t
nextspecial(const FILE *f, std::size_t from)
{
	const char *s = f->buf + from, *cr, *z;
	std::size_t n = f->len - from;

	cr = static_cast<const char *>(std::memchr(s, '\r', n));
	z = static_cast<const char *>(std::memchr(s, CTRLZ, cr != nullptr ? (std::size_t)(cr - s) : n));
	if (z != nullptr)
		return (std::size_t)(z - f->buf);
	if (cr != nullptr)
		return (std::size_t)(cr - f->buf);
	return f->len;
}

/* DOS keeps its streams in a fixed table as well; nothing is allocated. */
static FILE streams[MAXSTREAMS];
static int streamsready;

FILE *
freeslot()
{
	int i;

	if (!streamsready) {
		for (i = 0; i < MAXSTREAMS; i++)
			streams[i].fd = -1;
		streamsready = 1;
	}
	for (i = 0; i < MAXSTREAMS; i++)
		if (streams[i].fd == -1)
			return &streams[i];
	errno = EMFILE;
	return nullptr;
}

FILE *
attach(FILE *f, int fd, std::int64_t at, int piped)
{
	f->fd = fd;
	f->piped = piped;
	f->ended = f->failed = 0;
	f->at = at;
	f->pos = f->len = f->special = 0;
	return f;
}

FILE *
fopen(const char *name, const char *mode)
{
	char path[MAXPATH];
	FILE *f = nullptr;

	if (std::strcmp(mode, "r") != 0)
		errno = EINVAL;
	else if (!nativepath(path, sizeof path, name))
		errno = ENAMETOOLONG;
	else
		f = openstream(path);
	if (f == nullptr)
		noteerror(errno);
	return f;
}

FILE *
openstream(const char *path)
{
	struct stat st;
	FILE *f;
	int fd;

	if ((f = freeslot()) == nullptr)
		return nullptr;
	/* Non-blocking, so that opening a FIFO cannot hang before it is refused. */
	fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	if (fstat(fd, &st) != 0)
		st.st_mode = 0;
	if (!S_ISREG(st.st_mode)) {
		close(fd);
		errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
		return nullptr;
	}
	return attach(f, fd, 0, 0);
}

int
fpiped(FILE *f)
{
	return f->piped;
}

/*
 * Moves the unread bytes to the start of the buffer and reads more after
 * them.  Returns 1, 0 at the end of the file, or -1 on a read error, which
 * ends the file as well and is told again by every later call.
 */
static int
fill(FILE *f)
{
	std::size_t keep = f->len - f->pos;
	ssize_t n;

	if (f->ended)
		return f->failed ? -1 : 0;
	std::memmove(f->buf, f->buf + f->pos, keep);
	f->at += (std::int64_t)f->pos;
	f->pos = 0;
	f->len = keep;
	f->special = NOTLOOKED;
	kblook();
	do
		n = read(f->fd, f->buf + keep, sizeof f->buf - keep);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		f->ended = 1;
		f->failed = n < 0;
		return n < 0 ? -1 : 0;
	}
	f->len += (std::size_t)n;
	return 1;
}

char *
fgets(char *buf, int n, FILE *f)
{
	std::size_t room, len = 0, take, span, k;
	const char *src, *lf;
	int got;

	if (n <= 0)
		return nullptr;
	room = (std::size_t)n - 1;
	while (len < room) {
		if (f->pos == f->len && (got = fill(f)) <= 0) {
			/* What came before a read error is no line, only a piece of one. */
			if (got < 0) {
				buf[0] = '\0';
				return nullptr;
			}
			break;
		}
		src = f->buf + f->pos;
		take = f->len - f->pos;
		if (take > room - len)
			take = room - len;
		lf = static_cast<const char *>(std::memchr(src, '\n', take));
		span = lf != nullptr ? (std::size_t)(lf - src) + 1 : take;
		if (f->special == NOTLOOKED)
			f->special = nextspecial(f, f->pos);
		/* The usual case: the line lies before any CR or Ctrl-Z, one copy. */
		if (f->pos + span <= f->special) {
			std::memcpy(buf + len, src, span);
			len += span;
			f->pos += span;
			if (lf != nullptr)
				break;
			continue;
		}
		k = f->special - f->pos;
		std::memcpy(buf + len, src, k);
		len += k;
		f->pos += k;
		if (src[k] == CTRLZ) {
			f->ended = 1;
			f->pos = f->special = f->len;
			break;
		}
		f->pos++;       /* the carriage return */
		f->special = nextspecial(f, f->pos);
	}
	if (len == 0 && n > 1)
		return nullptr;
	buf[len] = '\0';
	return buf;
}

const char *
fpeek(FILE *f, std::size_t *n)
{
	if (f->pos == f->len && fill(f) <= 0) {
		*n = 0;
		return f->buf;
	}
	*n = f->len - f->pos;
	return f->buf + f->pos;
}

const char *
fpeekmore(FILE *f, std::size_t *n)
{
	if (f->len - f->pos < sizeof f->buf)
		fill(f);
	*n = f->len - f->pos;
	return f->buf + f->pos;
}

void
fskip(FILE *f, std::size_t n)
{
	f->pos += n;
	if (f->pos > f->special)
		f->special = NOTLOOKED;
}

std::int64_t
ftell(FILE *f)
{
	return f->at + (std::int64_t)f->pos;
}

int
fseek(FILE *f, std::int64_t offset)
{
	if (offset < 0 || lseek(f->fd, (off_t)offset, SEEK_SET) != (off_t)offset)
		return -1;
	f->ended = f->failed = 0;
	f->at = offset;
	f->pos = f->len = f->special = 0;
	return 0;
}

int
fstamp(FILE *f, filestamp *s)
{
	struct stat st;

	if (fstat(f->fd, &st) != 0)
		return 0;
	s->dev = (std::uint64_t)st.st_dev;
	s->ino = (std::uint64_t)st.st_ino;
	s->size = (std::int64_t)st.st_size;
	s->mtime = timens(&st.st_mtim);
	s->ctime = timens(&st.st_ctim);
	return settled(s->mtime, s->ctime);
}

int
streamfd(FILE *f)
{
	return f->fd;
}

/* pread(2) reads at an offset without moving the descriptor, under the text reader. */
std::size_t
readhead(FILE *f, char *buf, std::size_t n)
{
	std::size_t got = 0;
	ssize_t r;

	while (got < n) {
		r = pread(f->fd, buf + got, n - got, (off_t)got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return 0;
		if (r == 0)
			break;
		got += (std::size_t)r;
	}
	return got;
}

int
fclose(FILE *f)
{
	close(f->fd);
	f->fd = -1;
	return 0;
}

int
fcloseall()
{
	int n = 0;

	for (int i = 0; i < MAXSTREAMS && streamsready; i++)
		if (streams[i].fd != -1) {
			fclose(&streams[i]);
			n++;
		}
	return n;
}

} /* namespace dos */
