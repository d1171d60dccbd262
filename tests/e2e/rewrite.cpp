/*
 * Preloaded into the launcher: with COARSE_TIMES set, stat, fstat and
 * fstatat give times rounded down to whole seconds, as a file system
 * with coarse time stamps does; and the file whose name ends in REWRITE_NAME
 * is overwritten in place with the bytes of the file REWRITE_FROM when the
 * launcher opens it the second time, as a writer between the passes would.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

typedef int (*openfn)(const char *, int, ...);
typedef int (*statfn)(const char *, struct stat *);
typedef int (*fstatfn)(int, struct stat *);
typedef int (*fstatatfn)(int, const char *, struct stat *, int);

/* Bytes of the new version at most. */
constexpr std::size_t NEWSIZE = 1 << 20;

static openfn realopen;

/* Rounds the times in st down to whole seconds when COARSE_TIMES is set; returns ret. */
static int
Coarse(int ret, struct stat *st)
{
	if (ret == 0 && std::getenv("COARSE_TIMES") != nullptr) {
		st->st_atim.tv_nsec = 0;
		st->st_mtim.tv_nsec = 0;
		st->st_ctim.tv_nsec = 0;
	}
	return ret;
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
stat(const char *path, struct stat *st)
{
	static statfn real;

	if (real == nullptr)
		real = (statfn)dlsym(RTLD_NEXT, "stat");
	return Coarse(real(path, st), st);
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
fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
	static fstatatfn real;

	if (real == nullptr)
		real = (fstatatfn)dlsym(RTLD_NEXT, "fstatat");
	return Coarse(real(dirfd, path, st, flags), st);
}
