/*
 * Paths: the system's form of a path, with '\' read as '/', and whether an
 * absolute path begins with a directory.
 */
#include <sys/stat.h>

#include <cstring>

#include "internal.h"

namespace dos {

/* The first component of an absolute path: '/', a name, the terminator. */
constexpr std::size_t ROOTNAME = MAXNAME + 1;

int
nativepath(char *dst, std::size_t size, const char *path)
{
	std::size_t n, at = 0;

	if (size == 0)
		return 0;
	/* A program handed "-x" would take it for an option; "./-x" is the same file. */
	if (path[0] == '-') {
		if (size < 3) {
			dst[0] = '\0';
			return 0;
		}
		dst[0] = '.';
		dst[1] = '/';
		at = 2;
	}
	n = std::strlen(path);
	if (n > 0 && at + n >= size) {
		dst[0] = '\0';
		return 0;
	}
	std::memcpy(dst + at, path, n);
	dst[at + n] = '\0';
	for (char *s = dst + at; (s = static_cast<char *>(std::memchr(s, '\\',
	    (std::size_t)(dst + at + n - s)))) != nullptr; s++)
		*s = '/';
	return 1;
}

int
absdir(const char *path)
{
	char first[ROOTNAME];
	struct stat st;
	std::size_t n;

	if (path[0] != '/')
		return 0;
	n = std::strcspn(path + 1, "/\\");
	if (n == 0 || n + 2 > sizeof first)
		return 0;
	std::memcpy(first, path, n + 1);
	first[n + 1] = '\0';
	return stat(first, &st) == 0 && S_ISDIR(st.st_mode);
}

} /* namespace dos */
