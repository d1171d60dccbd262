/*
 * Path parts: DOS fnsplit/fnmerge, the system's form of a path, with '\'
 * read as '/', and whether an absolute path begins with a directory.
 */
#include <sys/stat.h>

#include <cstring>

#include "internal.h"

namespace dos {

static int copypart(char *dst, std::size_t size, const char *src, std::size_t n);
static int append(char *path, std::size_t size, std::size_t *len,
    const char *src, std::size_t n);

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

/* Copies at most size - 1 bytes of the n at src into dst.  Returns 1 when all fitted. */
static int
copypart(char *dst, std::size_t size, const char *src, std::size_t n)
{
	int fits = 1;

	if (dst == nullptr)
		return 1;
	if (size == 0)
		return 0;               /* not even the terminator fits */
	if (n >= size) {
		n = size - 1;
		fits = 0;
	}
	std::memcpy(dst, src, n);
	dst[n] = '\0';
	return fits;
}

int
fnsplit(const char *path, char *dir, std::size_t dirsize, char *name,
    std::size_t namesize, char *ext, std::size_t extsize)
{
	const char *base, *dot, *p;
	int fits;

	base = path;
	for (p = path; *p != '\0'; p++)
		if (*p == '\\' || *p == '/')
			base = p + 1;
	dot = std::strrchr(base, '.');
	if (dot == nullptr)
		dot = p;
	fits = copypart(dir, dirsize, path, base - path);
	fits &= copypart(name, namesize, base, dot - base);
	fits &= copypart(ext, extsize, dot, p - dot);
	return fits;
}

/* Appends n bytes of src at *len in path.  Returns 0 when they do not fit. */
static int
append(char *path, std::size_t size, std::size_t *len, const char *src,
    std::size_t n)
{
	if (*len + n >= size)
		return 0;
	std::memcpy(path + *len, src, n);
	*len += n;
	path[*len] = '\0';
	return 1;
}

int
fnmerge(char *path, std::size_t size, const char *dir, const char *name,
    const char *ext)
{
	std::size_t len = 0, n;
	int ok = 1;

	if (size == 0)
		return 0;
	path[0] = '\0';
	n = std::strlen(dir);
	if (n > 0) {
		ok &= append(path, size, &len, dir, n);
		if (ok && dir[n - 1] != '\\' && dir[n - 1] != '/')
			ok &= append(path, size, &len, "\\", 1);
	}
	if (ok)
		ok &= append(path, size, &len, name, std::strlen(name));
	n = std::strlen(ext);
	if (ok && n > 0) {
		if (ext[0] != '.')
			ok &= append(path, size, &len, ".", 1);
		if (ok)
			ok &= append(path, size, &len, ext, n);
	}
	if (!ok)
		path[0] = '\0';
	return ok;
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
