/*
 * The launcher's state on disk: where it lives, paths made absolute, and a
 * file of lines read and replaced whole under a lock.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

/* Bytes read or written at a time. */
constexpr std::size_t LINEBUF = 4096;
/*
 * The new file beside the old one is named ".NAME" NEWMARK "PID-" and six
 * letters of mkostemp's: a name no user file has, that tells whose it was.
 */
static const char NEWMARK[] = ".tunepik-new-";
static const char NEWTAIL[] = "-XXXXXX";
constexpr std::size_t NEWEXTRA = sizeof NEWMARK + 3 * sizeof(long) + sizeof NEWTAIL + 2;

struct linefile {
	int fd;                         /* the file, locked when it is to be replaced */
	int out;                        /* the new file beside it, or -1 */
	char name[MAXPATH];
	char newname[MAXPATH + NEWEXTRA];
	char in[LINEBUF];               /* bytes read and not yet taken */
	std::size_t inlen, inat;
	char put[LINEBUF];              /* bytes to write */
	std::size_t putlen;
};

static int makefolders(char *path);
static std::size_t basestart(const char *path);
static void sweep(const linefile *f);
static int fill(linefile *f);
static int flushput(linefile *f);
static int writeall(int fd, const char *s, std::size_t n);

static char cwd[MAXPATH];               /* the current folder, once asked */
static std::size_t cwdlen;

int
statepath(const char *folder, const char *name, char *dst, std::size_t size)
{
	const char *xdg = std::getenv("XDG_STATE_HOME");
	const char *home = std::getenv("HOME");
	std::size_t n;

	/* As the base directory convention says, a relative value counts as unset. */
	if (xdg != nullptr && xdg[0] == '/')
		n = (std::size_t)std::snprintf(dst, size, "%s/%s/%s", xdg, folder, name);
	else if (home != nullptr && home[0] == '/')
		n = (std::size_t)std::snprintf(dst, size, "%s/.local/state/%s/%s", home, folder, name);
	else {
		noteerror(ENOENT);
		return 0;
	}
	if (n >= size) {
		noteerror(ENAMETOOLONG);
		return 0;
	}
	return 1;
}

int
fullpath(const char *path, char *dst, std::size_t size)
{
	std::size_t at = 0, n, top;
	const char *p = path, *end;

	if (path[0] != '/') {
		if (cwdlen == 0) {
			if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/')
				return 0;
			cwdlen = std::strlen(cwd);
		}
		if (cwdlen >= size)
			return 0;
		std::memcpy(dst, cwd, cwdlen);
		at = cwdlen;
		/* The current folder is normal already, but "/" ends in its separator. */
		if (at == 1)
			at = 0;
	}
	for (;;) {
		while (*p == '/')
			p++;
		if (*p == '\0')
			break;
		end = strchrnul(p, '/');
		n = (std::size_t)(end - p);
		if (n == 1 && p[0] == '.') {
			p = end;
			continue;
		}
		if (n == 2 && p[0] == '.' && p[1] == '.') {
			/* Back over the last part; above the root is the root. */
			for (top = at; top > 0 && dst[top - 1] != '/'; top--)
				;
			at = top > 0 ? top - 1 : 0;
			p = end;
			continue;
		}
		if (at + 1 + n >= size)
			return 0;
		dst[at++] = '/';
		std::memcpy(dst + at, p, n);
		at += n;
		p = end;
	}
	if (at == 0) {
		if (size < 2)
			return 0;
		dst[at++] = '/';
	}
	dst[at] = '\0';
	return 1;
}

/*
 * Makes the folders that lead to the file at path, each missing one with
 * mode 0700.  Returns 1, or 0 with the reason noted.
 */
static int
makefolders(char *path)
{
	for (char *s = path + 1; *s != '\0'; s++) {
		if (*s != '/')
			continue;
		*s = '\0';
		if (mkdir(path, 0700) != 0 && errno != EEXIST) {
			noteerror(errno);
			*s = '/';
			return 0;
		}
		*s = '/';
	}
	return 1;
}

/* Returns where the last part of path begins. */
static std::size_t
basestart(const char *path)
{
	const char *slash = std::strrchr(path, '/');

	return slash != nullptr ? (std::size_t)(slash - path) + 1 : 0;
}

/*
 * Removes the new files that writers of f's file left beside it when they
 * were killed before they could put them in its place.  Only the holder of
 * the lock writes one, so those of writers still alive stay.
 */
static void
sweep(const linefile *f)
{
	char dir[MAXPATH];
	std::size_t at = basestart(f->name), n;
	const char *base = f->name + at, *s;
	struct dirent *d;
	long pid;
	DIR *dp;

	/* The name is absolute, made so by the lock's look at where it leads. */
	std::memcpy(dir, f->name, at);
	dir[at] = '\0';
	if ((dp = opendir(dir)) == nullptr)
		return;
	n = std::strlen(base);
	while ((d = readdir(dp)) != nullptr) {
		s = d->d_name;
		if (s[0] != '.' || std::strncmp(s + 1, base, n) != 0 ||
		    std::strncmp(s + 1 + n, NEWMARK, sizeof NEWMARK - 1) != 0)
			continue;
		s += 1 + n + sizeof NEWMARK - 1;
		for (pid = 0; *s >= '0' && *s <= '9' && pid < 1L << 40; s++)
			pid = pid * 10 + (*s - '0');
		if (*s != '-' || pid <= 0 || (pid < 1L << 31 && (kill((pid_t)pid, 0) == 0 ||
		    errno != ESRCH)))
			continue;
		unlinkat(dirfd(dp), d->d_name, 0);
	}
	closedir(dp);
}

linefile *
lineopen(const char *name, int replace, int *absent)
{
	char why[REASONSIZE];
	linefile *f;
	struct stat at, now;
	std::size_t n = std::strlen(name);
	int locked;

	*absent = 0;
	if (n >= MAXPATH) {
		noteerror(ENAMETOOLONG);
		return nullptr;
	}
	/* A FIFO or a device is never opened: the open or the reads could wait for ever. */
	if (stat(name, &at) == 0 && !S_ISREG(at.st_mode)) {
		if (S_ISDIR(at.st_mode))
			noteerror(EISDIR);
		else
			notereason("not a regular file");
		return nullptr;
	}
	f = static_cast<linefile *>(std::malloc(sizeof *f));
	if (f == nullptr) {
		noteerror(ENOMEM);
		return nullptr;
	}
	std::memcpy(f->name, name, n + 1);
	f->out = -1;
	f->inlen = f->inat = f->putlen = 0;
	if (replace && !makefolders(f->name)) {
		std::free(f);
		return nullptr;
	}
	for (;;) {
		/* O_NONBLOCK, should a FIFO take the file's place since; a regular file ignores it. */
		f->fd = replace ? open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600) :
		    open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
		if (f->fd < 0) {
			*absent = errno == ENOENT;
			noteerror(errno);
			std::free(f);
			return nullptr;
		}
		if (fstat(f->fd, &at) != 0) {
			noteerror(errno);
			break;
		}
		if (!S_ISREG(at.st_mode)) {
			if (S_ISDIR(at.st_mode))
				noteerror(EISDIR);
			else
				notereason("not a regular file");
			break;
		}
		if (untrusted(f->fd, why, sizeof why)) {
			notereason(why);
			break;
		}
		if (!replace)
			return f;
		ttywait(1);
		while ((locked = flock(f->fd, LOCK_EX)) != 0 && errno == EINTR)
			;
		ttywait(0);
		if (locked != 0) {
			noteerror(errno);
			break;
		}
		/*
		 * A link stays, and the file it leads to is replaced.  Another
		 * run may have put a new file in its place while this one waited.
		 */
		if (realpath(name, f->name) == nullptr) {
			noteerror(errno);
			break;
		}
		if (stat(f->name, &now) == 0 && now.st_dev == at.st_dev && now.st_ino == at.st_ino) {
			sweep(f);
			return f;
		}
		close(f->fd);
	}
	close(f->fd);
	std::free(f);
	return nullptr;
}

/* Reads more bytes after those not yet taken.  Returns how many came, 0 at the end, -1 on error. */
static int
fill(linefile *f)
{
	ssize_t k;

	if (f->inat > 0) {
		std::memmove(f->in, f->in + f->inat, f->inlen - f->inat);
		f->inlen -= f->inat;
		f->inat = 0;
	}
	do
		k = read(f->fd, f->in + f->inlen, sizeof f->in - f->inlen);
	while (k < 0 && errno == EINTR);
	if (k < 0) {
		noteerror(errno);
		return -1;
	}
	f->inlen += (std::size_t)k;
	return (int)(k > 0);
}

int
linenext(linefile *f, char *line, std::size_t size)
{
	std::size_t n = 0, k;
	int bad = 0, got;
	const char *p, *nl;

	for (;;) {
		if (f->inat == f->inlen) {
			got = fill(f);
			if (got < 0)
				return -1;
			if (got == 0) {
				/* A last line without its line feed is a line too. */
				if (n == 0 && !bad)
					return 0;
				if (bad) {
					n = 0;
					bad = 0;
					continue;
				}
				line[n] = '\0';
				return 1;
			}
		}
		p = f->in + f->inat;
		nl = static_cast<const char *>(std::memchr(p, '\n', f->inlen - f->inat));
		k = nl != nullptr ? (std::size_t)(nl - p) : f->inlen - f->inat;
		/* The line's bytes so far and its terminator must fit in line. */
		if (!bad && k > 0 && (n + k >= size || std::memchr(p, '\0', k) != nullptr))
			bad = 1;
		else if (!bad) {
			std::memcpy(line + n, p, k);
			n += k;
		}
		f->inat += k;
		if (nl == nullptr)
			continue;
		f->inat++;
		if (!bad && n > 0) {
			line[n] = '\0';
			return 1;
		}
		n = 0;
		bad = 0;
	}
}

int
linerewind(linefile *f)
{
	f->inlen = f->inat = 0;
	if (lseek(f->fd, 0, SEEK_SET) != 0) {
		noteerror(errno);
		return -1;
	}
	return 0;
}

/* Writes all n bytes at s to fd.  Returns 0, or -1 with the reason noted. */
static int
writeall(int fd, const char *s, std::size_t n)
{
	ssize_t k;

	while (n > 0) {
		k = write(fd, s, n);
		if (k < 0 && errno == EINTR)
			continue;
		if (k <= 0) {
			noteerror(k < 0 ? errno : EIO);
			return -1;
		}
		s += k;
		n -= (std::size_t)k;
	}
	return 0;
}

static int
flushput(linefile *f)
{
	int r = writeall(f->out, f->put, f->putlen);

	f->putlen = 0;
	return r;
}

int
lineput(linefile *f, const char *line)
{
	std::size_t n = std::strlen(line), at;
	int k;

	if (f->out < 0) {
		at = basestart(f->name);
		k = std::snprintf(f->newname, sizeof f->newname, "%.*s.%s%s%ld%s", (int)at,
		    f->name, f->name + at, NEWMARK, (long)getpid(), NEWTAIL);
		if (k < 0 || (std::size_t)k >= sizeof f->newname) {
			noteerror(ENAMETOOLONG);
			return -1;
		}
		f->out = mkostemp(f->newname, O_CLOEXEC);
		if (f->out < 0) {
			noteerror(errno);
			return -1;
		}
	}
	for (std::size_t m; n > 0; line += m, n -= m) {
		if (f->putlen == sizeof f->put && flushput(f) != 0)
			return -1;
		m = n < sizeof f->put - f->putlen ? n : sizeof f->put - f->putlen;
		std::memcpy(f->put + f->putlen, line, m);
		f->putlen += m;
	}
	if (f->putlen == sizeof f->put && flushput(f) != 0)
		return -1;
	f->put[f->putlen++] = '\n';
	return 0;
}

int
lineclose(linefile *f, int commit)
{
	int r = 0;

	if (f->out >= 0) {
		if (commit && flushput(f) != 0)
			r = -1;
		if (close(f->out) != 0 && r == 0) {
			noteerror(errno);
			r = -1;
		}
		if (commit && r == 0 && rename(f->newname, f->name) != 0) {
			noteerror(errno);
			r = -1;
		}
		if (!commit || r != 0)
			unlink(f->newname);
	}
	/* Closing the file lets the lock go. */
	close(f->fd);
	std::free(f);
	return r;
}

} /* namespace dos */
