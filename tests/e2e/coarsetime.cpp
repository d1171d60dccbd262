/*
 * Preloaded into the launcher: a file system with coarse time stamps, and a
 * writer between the passes.  With COARSE_TIMES set, stat, fstat and
 * fstatat give times rounded down to whole seconds.  When the count's total
 * is written, BETWEEN_RENAME_FROM is renamed to BETWEEN_RENAME_TO and
 * BETWEEN_CREATE is made, each when set; and the file whose name ends in
 * REWRITE_NAME is overwritten in place with the bytes of the file
 * REWRITE_FROM when the launcher opens it the second time.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef int (*openfn)(const char *, int, ...);
typedef int (*fstatatfn)(int, const char *, struct stat *, int);
typedef int (*fstatfn)(int, struct stat *);
typedef ssize_t (*writefn)(int, const void *, size_t);

/* Bytes of the new version at most. */
constexpr std::size_t NEWSIZE = 1 << 20;

static openfn realopen;

/* Returns rc, with the times in st cut to whole seconds when it is 0 and COARSE_TIMES is set. */
static int
Coarse(int rc, struct stat *st)
{
	if (rc == 0 && std::getenv("COARSE_TIMES") != nullptr) {
		st->st_atim.tv_nsec = 0;
		st->st_mtim.tv_nsec = 0;
		st->st_ctim.tv_nsec = 0;
	}
	return rc;
}

/* Tells whether the last component of path is name. */
static int
Named(const char *path, const char *name)
{
	const char *base = std::strrchr(path, '/');

	return std::strcmp(base != nullptr ? base + 1 : path, name) == 0;
}

/* Overwrites path from its start with the bytes of the file from, in place. */
static void
Rewrite(const char *path, const char *from)
{
	static char bytes[NEWSIZE];
	ssize_t n = 0, got;
	int in, out;

	in = realopen(from, O_RDONLY);
	if (in < 0)
		return;
	while (n < (ssize_t)sizeof bytes && (got = read(in, bytes + n, sizeof bytes - (std::size_t)n)) > 0)
		n += got;
	close(in);
	out = realopen(path, O_WRONLY);
	if (out < 0)
		return;
	if (write(out, bytes, (std::size_t)n) != n)
		std::abort();
	close(out);
}

extern "C" int
open(const char *path, int flags, ...)
{
	static int opened;
	const char *name = std::getenv("REWRITE_NAME"), *from = std::getenv("REWRITE_FROM");
	mode_t mode = 0;
	va_list ap;

	if (realopen == nullptr)
		realopen = (openfn)dlsym(RTLD_NEXT, "open");
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_start(ap, flags);
		mode = (mode_t)va_arg(ap, int);
		va_end(ap);
	}
	if (name != nullptr && from != nullptr && Named(path, name) && ++opened == 2)
		Rewrite(path, from);
	return realopen(path, flags, mode);
}

extern "C" int
fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
	static fstatatfn real;

	if (real == nullptr)
		real = (fstatatfn)dlsym(RTLD_NEXT, "fstatat");
	return Coarse(real(dirfd, path, st, flags), st);
}

/* On 64-bit Linux, struct stat64 is struct stat. */
extern "C" int
fstatat64(int dirfd, const char *path, struct stat64 *st, int flags)
{
	return fstatat(dirfd, path, (struct stat *)st, flags);
}

extern "C" int
stat(const char *path, struct stat *st)
{
	return fstatat(AT_FDCWD, path, st, 0);
}

extern "C" int
lstat(const char *path, struct stat *st)
{
	return fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}

extern "C" int
fstat(int fd, struct stat *st)
{
	static fstatfn real;

	if (real == nullptr)
		real = (fstatfn)dlsym(RTLD_NEXT, "fstat");
	return Coarse(real(fd, st), st);
}

extern "C" int
fstat64(int fd, struct stat64 *st)
{
	return fstat(fd, (struct stat *)st);
}

/* The count's total is the line "N files found.". */
extern "C" ssize_t
write(int fd, const void *buf, size_t n)
{
	static writefn real;
	static int done;
	const char *from = std::getenv("BETWEEN_RENAME_FROM");
	const char *to = std::getenv("BETWEEN_RENAME_TO");
	const char *make = std::getenv("BETWEEN_CREATE");
	int made;

	if (real == nullptr)
		real = (writefn)dlsym(RTLD_NEXT, "write");
	if (!done && memmem(buf, n, " files found.", 13) != nullptr) {
		done = 1;
		if (from != nullptr && to != nullptr && rename(from, to) != 0)
			std::perror(from);
		if (make != nullptr) {
			made = open(make, O_WRONLY | O_CREAT | O_EXCL, 0644);
			if (made < 0)
				std::perror(make);
			else
				close(made);
		}
	}
	return real(fd, buf, n);
}
