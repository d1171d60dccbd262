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
	std::size_t i, at = 0;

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
	for (i = 0; path[i] != '\0'; i++) {
		if (at + i + 1 >= size) {
			dst[0] = '\0';
			return 0;
		}
		dst[at + i] = path[i] == '\\' ? '/' : path[i];
	}
	dst[at + i] = '\0';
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
