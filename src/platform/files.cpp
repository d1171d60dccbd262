/*
 * Directory search and path parts: DOS findfirst/findnext and fnsplit/fnmerge
 * over readdir, with '\' read as '/'.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "internal.h"

namespace dos {

/* The first component of an absolute path: '/', a name, the terminator. */
constexpr std::size_t ROOTNAME = MAXNAME + 1;

static int candidate(const struct dirent *d);
static int nextmatch(ffblk *f);

/* The search in progress; DOS keeps it in one place too. */
static DIR *searchdir;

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

/*
 * Returns the character after the one at s.  Names are UTF-8, mostly: a
 * byte that does not begin a valid UTF-8 character (a stray continuation,
 * an overlong form, a surrogate, a sequence cut short) is one by itself.
 */
static const char *
nextchar(const char *s)
{
	const unsigned char *u = (const unsigned char *)s;
	unsigned char lo = 0x80, hi = 0xBF;
	int more;

	if (u[0] >= 0xC2 && u[0] <= 0xDF)
		more = 1;
	else if (u[0] >= 0xE0 && u[0] <= 0xEF) {
		more = 2;
		if (u[0] == 0xE0)
			lo = 0xA0;
		else if (u[0] == 0xED)
			hi = 0x9F;
	} else if (u[0] >= 0xF0 && u[0] <= 0xF4) {
		more = 3;
		if (u[0] == 0xF0)
			lo = 0x90;
		else if (u[0] == 0xF4)
			hi = 0x8F;
	} else
		return s + 1;
	/* Only the second byte has narrower bounds; the others are 0x80 to 0xBF. */
	if (u[1] < lo || u[1] > hi)
		return s + 1;
	for (int i = 2; i <= more; i++)
		if ((u[i] & 0xC0) != 0x80)
			return s + 1;
	return s + 1 + more;
}

static int
fold(int c)
{
	return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* Tells whether c ends a mask's pattern. */
static int
patternend(char c)
{
	return c == '\0';
}

/*
 * Matches the run of pattern up to its next '*' (or its end) at name.
 * Returns where in name the match ends, or null.  *exact is set when every
 * element took one byte.
 */
static const char *
segment(const char *pattern, const char *name, int *exact)
{
	const char *start = name;
	int elements = 0;

	for (; *pattern != '*' && !patternend(*pattern); pattern++, elements++) {
		if (*name == '\0')
			return nullptr;
		if (*pattern == '?')
			name = nextchar(name);
		else if (fold((unsigned char)*pattern) == fold((unsigned char)*name))
			name++;
		else
			return nullptr;
	}
	*exact = name - start == elements;
	return name;
}

int
maskmatch(const char *pattern, const char *name)
{
	const char *end, *best, *s;
	int exact, starred;

	/*
	 * The runs between stars are placed from the left, each where it ends
	 * soonest: the star after it can take up whatever follows, so an
	 * earlier end never loses a match.  Where '?' takes a whole UTF-8
	 * character, a later start can end sooner, so the search goes on
	 * until a start lies past the best end.
	 */
	if (*pattern != '*') {
		name = segment(pattern, name, &exact);
		if (name == nullptr)
			return 0;
		while (*pattern != '*' && !patternend(*pattern))
			pattern++;
	}
	for (;;) {
		for (starred = 0; *pattern == '*'; pattern++)
			starred = 1;
		if (patternend(*pattern))
			return starred || *name == '\0';
		for (end = pattern; *end != '*' && !patternend(*end); end++)
			;
		if (patternend(*end)) {
			/* The last run has to end with the name. */
			for (s = name; *s != '\0'; s++) {
				best = segment(pattern, s, &exact);
				if (best != nullptr && *best == '\0')
					return 1;
			}
			return 0;
		}
		best = nullptr;
		for (s = name; *s != '\0' && (best == nullptr || s < best); s++) {
			const char *e = segment(pattern, s, &exact);

			if (e != nullptr && (best == nullptr || e < best))
				best = e;
			if (e != nullptr && exact)
				break;
		}
		if (best == nullptr)
			return 0;
		name = best;
		pattern = end;
	}
}

/*
 * Tells whether a directory entry can be a candidate: a regular file, or a
 * link to one, that is not hidden and whose name can be written in a path.
 */
static int
candidate(const struct dirent *d)
{
	struct stat st;

	if (d->d_name[0] == '.' || std::strchr(d->d_name, '\\') != nullptr)
		return 0;
	if (d->d_type == DT_REG)
		return 1;
	if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN)
		return 0;
	if (fstatat(dirfd(searchdir), d->d_name, &st, 0) != 0)
		return 0;
	return S_ISREG(st.st_mode);
}

/* Reads on to the next match of the open search.  Returns 0 on a match. */
static int
nextmatch(ffblk *f)
{
	struct dirent *d;

	if (searchdir == nullptr)
		return -1;
	while ((d = readdir(searchdir)) != nullptr) {
		if (std::strlen(d->d_name) >= MAXNAME)
			continue;
		if (!maskmatch(f->ff_pattern, d->d_name) || !candidate(d))
			continue;
		std::strcpy(f->ff_name, d->d_name);
		return 0;
	}
	closedir(searchdir);
	searchdir = nullptr;
	return -1;
}

int
findfirst(const char *mask, ffblk *f, int attrib)
{
	char dir[MAXPATH], path[MAXPATH];

	(void)attrib;
	if (searchdir != nullptr) {
		closedir(searchdir);
		searchdir = nullptr;
	}
	if (!fnsplit(mask, dir, sizeof dir, nullptr, 0, nullptr, 0))
		return -1;
	/* The pattern is the whole name part, extension included, however long. */
	f->ff_pattern = mask + std::strlen(dir);
	if (!nativepath(path, sizeof path, dir[0] != '\0' ? dir : "."))
		return -1;
	searchdir = opendir(path);
	if (searchdir == nullptr)
		return -1;
	return nextmatch(f);
}

int
findnext(ffblk *f)
{
	return nextmatch(f);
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
