/*
 * Opening a list: a regular file as it is, and any other (a pipe, a FIFO,
 * a device, standard input) copied once to its end into an anonymous file,
 * so that both passes read the same bytes.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"

namespace dos {

/* The copy is made through a buffer of this size, from a pipe made this big. */
constexpr std::size_t COPYSIZE = 32768;
constexpr std::size_t PIPESIZE = 1 << 20;
/* What one splice asks for at most: a full pipe. */
constexpr std::size_t SPLICESIZE = PIPESIZE;

static int spool(int in, int pipe, char *buf, std::size_t size);
static FILE *openlist(const char *name);

static char copybuf[COPYSIZE];

/* The copy of the list that is no regular file, and the name it was opened by. */
static int spoolfd = -1;
static char spoolname[MAXPATH];
/* Where standard input stood when a list was first read from it as a regular file. */
static off_t stdinat = -1;
static int listtoolong, stdintaken;

/*
 * Copies what comes from in, to its end, into a new anonymous file: from
 * a pipe (pipe set) by splice(2), else, or where that is refused, through
 * buf (size bytes).  Returns the anonymous file, standing at its start, or
 * -1 with errno telling why: EFBIG, and listtoolong set, past LISTMAX bytes.
 */
static int
spool(int in, int pipe, char *buf, std::size_t size)
{
	struct pollfd p = { in, POLLIN, 0 };
	std::int64_t total = 0;
	std::size_t want;
	ssize_t n, k, w = 0;
	int fd, err, splicing;

	fd = memfd_create("tunepik-list", MFD_CLOEXEC);
	if (fd < 0)
		return -1;
	/* The kernel copies a pipe's bytes into the copy without passing them through buf. */
	splicing = pipe;
	for (;;) {
		if (splicing) {
			/* One byte past the limit is enough to tell the list is too long. */
			want = (std::size_t)(LISTMAX + 1 - total);
			if (want > SPLICESIZE)
				want = SPLICESIZE;
			n = splice(in, nullptr, fd, nullptr, want, SPLICE_F_MOVE);
			if (n < 0 && errno == EINVAL && total == 0) {
				splicing = 0;
				continue;
			}
		} else
			n = read(in, buf, size);
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (poll(&p, 1, -1) < 0 && errno != EINTR)
				break;
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		if ((total += n) > LISTMAX) {
			listtoolong = 1;
			errno = EFBIG;
			n = -1;
			break;
		}
		if (splicing)
			continue;
		for (k = 0; k < n; k += w) {
			do
				w = write(fd, buf + k, (std::size_t)(n - k));
			while (w < 0 && errno == EINTR);
			if (w <= 0)
				break;
		}
		if (k < n) {
			if (w == 0)
				errno = ENOSPC;
			n = -1;
			break;
		}
	}
	if (n < 0 || lseek(fd, 0, SEEK_SET) != 0) {
		err = errno;
		close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

FILE *
fopenlist(const char *name)
{
	FILE *f = openlist(name);

	if (f == nullptr)
		noteerror(errno);
	return f;
}

/* Opens the list name as fopenlist does.  Returns the stream, or null with errno telling why. */
static FILE *
openlist(const char *name)
{
	char path[MAXPATH];
	struct stat st, in0;
	int fd, fromstdin = std::strcmp(name, "-") == 0, copy, term;
	FILE *f;

	listtoolong = 0;
	if ((f = freeslot()) == nullptr)
		return nullptr;
	/* The copy made at the first reading serves the second. */
	if (spoolfd >= 0 && std::strcmp(spoolname, name) == 0) {
		if ((fd = fcntl(spoolfd, F_DUPFD_CLOEXEC, 3)) < 0)
			return nullptr;
		if (lseek(fd, 0, SEEK_SET) != 0) {
			close(fd);
			return nullptr;
		}
		return attach(f, fd, 0, 1);
	}
	if (fromstdin)
		fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
	else if (!nativepath(path, sizeof path, name)) {
		errno = ENAMETOOLONG;
		return nullptr;
	} else
		fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	if (fstat(fd, &st) != 0)
		st.st_mode = 0;
	if (S_ISREG(st.st_mode)) {
		/* Standard input is read again from where it stood at first. */
		if (!fromstdin)
			return attach(f, fd, 0, 0);
		if (stdinat < 0)
			stdinat = lseek(fd, 0, SEEK_CUR);
		if (stdinat < 0 || lseek(fd, stdinat, SEEK_SET) != stdinat) {
			close(fd);
			return nullptr;
		}
		stdintaken = 1;
		return attach(f, fd, stdinat, 0);
	}
	if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) {
		close(fd);
		errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
		return nullptr;
	}
	if (fromstdin || (fstat(STDIN_FILENO, &in0) == 0 && in0.st_dev == st.st_dev &&
	    in0.st_ino == st.st_ino))
		stdintaken = 1;
	/* A FIFO opened without waiting reads as ended until its writer comes: wait for it. */
	ttywait(1);
	if (!fromstdin && S_ISFIFO(st.st_mode)) {
		close(fd);
		while ((fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR)
			;
		if (fd < 0) {
			ttywait(0);
			return nullptr;
		}
	}
	/*
	 * A pipe holds 64 KiB, and a big list written through it takes a
	 * switch between the writer and the copy for every few of those: a
	 * bigger one, where the system allows it, lets each go on longer.  A
	 * pipe made bigger already is left so.
	 */
	if (S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < (int)PIPESIZE)
		(void)fcntl(fd, F_SETPIPE_SZ, (int)PIPESIZE);
	/* A list typed on the terminal is typed as lines, echoed, and ended with Ctrl-D. */
	term = isatty(fd);
	if (term)
		ttylend(1);
	copy = spool(fd, S_ISFIFO(st.st_mode), copybuf, sizeof copybuf);
	if (term)
		ttylend(0);
	ttywait(0);
	close(fd);
	if (copy < 0)
		return nullptr;
	if (spoolfd >= 0)
		close(spoolfd);
	spoolfd = copy;
	/* A name that opened fits, as nativepath made room for it and more. */
	std::strcpy(spoolname, name);
	return openlist(name);
}

int
toolong()
{
	return listtoolong;
}

int
stdinread()
{
	return stdintaken;
}

} /* namespace dos */
