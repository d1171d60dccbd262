/*
 * Preloaded into the launcher: read(2) delivers the file whose name ends in
 * READFAIL_NAME up to byte READFAIL_AT, then fails with EIO at every try.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef ssize_t (*readfn)(int, void *, size_t);

/* Returns 1 when fd is open on a file whose last path component is name. */
static int
isnamed(int fd, const char *name)
{
	char link[64], target[4096];
	const char *base;
	ssize_t n;

	std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	n = readlink(link, target, sizeof target - 1);
	if (n < 0)
		return 0;
	target[n] = '\0';
	base = std::strrchr(target, '/');
	return std::strcmp(base != nullptr ? base + 1 : target, name) == 0;
}

extern "C" ssize_t
read(int fd, void *buf, size_t count)
{
	static readfn real;
	const char *name = std::getenv("READFAIL_NAME"), *at = std::getenv("READFAIL_AT");
	off_t pos, limit;

	if (real == nullptr)
		real = (readfn)dlsym(RTLD_NEXT, "read");
	if (name == nullptr || at == nullptr || !isnamed(fd, name))
		return real(fd, buf, count);
	limit = (off_t)std::atoll(at);
	pos = lseek(fd, 0, SEEK_CUR);
	if (pos < 0 || pos >= limit) {
		errno = EIO;
		return -1;
	}
	if ((off_t)count > limit - pos)
		count = (size_t)(limit - pos);
	return real(fd, buf, count);
}
