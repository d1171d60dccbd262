/*
 * Preloaded into the launcher: file times in whole seconds, as a file system
 * with coarse time stamps keeps them, and a folder rewritten between the
 * passes: when the count's total is written, BETWEEN_RENAME_FROM is renamed
 * to BETWEEN_RENAME_TO and BETWEEN_CREATE is made, each when set.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef int (*fstatatfn)(int, const char *, struct stat *, int);
typedef int (*statfn)(const char *, struct stat *);
typedef int (*fstatfn)(int, struct stat *);
typedef ssize_t (*writefn)(int, const void *, size_t);

/* Returns rc, with the times in st cut to whole seconds when it is 0. */
static int
coarse(int rc, struct stat *st)
{
	if (rc == 0) {
		st->st_atim.tv_nsec = 0;
		st->st_mtim.tv_nsec = 0;
		st->st_ctim.tv_nsec = 0;
	}
	return rc;
}

extern "C" int
fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
	static fstatatfn real;

	if (real == nullptr)
		real = (fstatatfn)dlsym(RTLD_NEXT, "fstatat");
	return coarse(real(dirfd, path, st, flags), st);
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
	return coarse(real(fd, st), st);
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
