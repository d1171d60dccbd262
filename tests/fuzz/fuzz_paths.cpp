/*
 * Fuzz target: path split and merge (dos::fnsplit, dos::fnmerge,
 * dos::nativepath) into buffers of sizes taken from the input.
 *
 * Bytes 0 to 3 give the sizes of the directory, name and extension parts
 * (0 to 255) and of the composed path (0 to 127, or 40 to 5120 in steps of 40,
 * to reach beyond the longest path).  A size of 0 has room for nothing, not
 * even the terminator: nothing may be written there.  The rest holds up to three strings split at NUL
 * bytes: a path, a name part, an extension.
 */
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

constexpr std::size_t HEADER = 4;

static int
IsSep(char c)
{
	return c == '\\' || c == '/';
}

/*
 * A buffer of exactly size bytes on the heap, so that a byte past it is an
 * ASan report.  ASan gives a request for 0 bytes one, so that one is marked
 * and Free checks it.
 */
static char *
Buffer(std::size_t size)
{
	char *p = static_cast<char *>(std::malloc(size > 0 ? size : 1));

	FUZZ_CHECK(p != nullptr);
	std::memset(p, 0x55, size > 0 ? size : 1);
	return p;
}

static void
Free(char *p, std::size_t size)
{
	FUZZ_CHECK(size > 0 || p[0] == 0x55);   /* written with no room */
	std::free(p);
}

/* Checks that part holds the n bytes at src, cut to size - 1.  Returns 1 when they fitted. */
static int
CheckPart(const char *part, std::size_t size, const char *src, std::size_t n)
{
	std::size_t keep = n < size ? n : size - 1;

	if (size == 0)
		return 0;
	FUZZ_CHECK(std::memcmp(part, src, keep) == 0 && part[keep] == '\0');
	return n < size;
}

/* Offsets of the directory's end (the name's start) and of the extension's dot. */
static void
RefSplit(const char *path, std::size_t *base, std::size_t *dot)
{
	std::size_t len = std::strlen(path);

	*base = 0;
	for (std::size_t i = 0; i < len; i++)
		if (IsSep(path[i]))
			*base = i + 1;
	*dot = len;
	for (std::size_t i = *base; i < len; i++)
		if (path[i] == '.')
			*dot = i;
}

static void
CheckSplitMerge(const char *path, std::size_t dirsize, std::size_t namesize,
    std::size_t extsize, std::size_t pathsize)
{
	char *dir = Buffer(dirsize), *name = Buffer(namesize), *ext = Buffer(extsize);
	char *merged = Buffer(pathsize);
	std::size_t len = std::strlen(path), base, dot;
	int fits, merge;

	RefSplit(path, &base, &dot);
	fits = dos::fnsplit(path, dir, dirsize, name, namesize, ext, extsize);
	FUZZ_CHECK(fits == (CheckPart(dir, dirsize, path, base) &
	    CheckPart(name, namesize, path + base, dot - base) &
	    CheckPart(ext, extsize, path + dot, len - dot)));
	/* With nowhere to write, every part fits. */
	FUZZ_CHECK(dos::fnsplit(path, nullptr, 0, nullptr, 0, nullptr, 0) == 1);
	if (fits) {
		/* The parts of a split need no separator and no dot added: they rejoin to the path. */
		merge = dos::fnmerge(merged, pathsize, dir, name, ext);
		FUZZ_CHECK(merge == (len < pathsize));
		FUZZ_CHECK(pathsize == 0 || std::strcmp(merged, merge ? path : "") == 0);
	}
	Free(merged, pathsize);
	Free(ext, extsize);
	Free(name, namesize);
	Free(dir, dirsize);
}

/* fnmerge from any parts: a '\' after a directory without one, a '.' before an extension without one. */
static void
CheckMerge(const char *dir, const char *name, const char *ext, std::size_t pathsize)
{
	std::size_t dl = std::strlen(dir), nl = std::strlen(name), el = std::strlen(ext);
	char *want = Buffer(dl + nl + el + 3), *merged = Buffer(pathsize);
	std::size_t w = 0;
	int merge;

	std::memcpy(want + w, dir, dl);
	w += dl;
	if (dl > 0 && !IsSep(dir[dl - 1]))
		want[w++] = '\\';
	std::memcpy(want + w, name, nl);
	w += nl;
	if (el > 0 && ext[0] != '.')
		want[w++] = '.';
	std::memcpy(want + w, ext, el);
	w += el;
	want[w] = '\0';
	merge = dos::fnmerge(merged, pathsize, dir, name, ext);
	FUZZ_CHECK(merge == (w < pathsize));
	FUZZ_CHECK(pathsize == 0 || std::strcmp(merged, merge ? want : "") == 0);
	Free(merged, pathsize);
	std::free(want);
}

static void
CheckNative(const char *path, std::size_t size)
{
	std::size_t len = std::strlen(path), at = path[0] == '-' ? 2 : 0;
	char *dst = Buffer(size);
	int ok = dos::nativepath(dst, size, path);

	FUZZ_CHECK(ok == (at + len < size));
	if (ok) {
		FUZZ_CHECK(at == 0 || std::strncmp(dst, "./", 2) == 0);
		for (std::size_t i = 0; i <= len; i++)
			FUZZ_CHECK(dst[at + i] == (path[i] == '\\' ? '/' : path[i]));
	} else if (size > 0)
		FUZZ_CHECK(dst[0] == '\0');
	Free(dst, size);
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const char *s[3] = { "", "", "" };
	std::size_t dirsize, namesize, extsize, pathsize;
	char *text;

	if (size < HEADER)
		return 0;
	dirsize = data[0];
	namesize = data[1];
	extsize = data[2];
	pathsize = data[3] < 128 ? data[3] : (data[3] - 127u) * 40u;
	/* The strings, each ended by its NUL or by the input's end. */
	text = static_cast<char *>(std::malloc(size - HEADER + 1));
	FUZZ_CHECK(text != nullptr);
	std::memcpy(text, data + HEADER, size - HEADER);
	text[size - HEADER] = '\0';
	for (std::size_t i = 0, k = 0, start = 0; k < 3 && i <= size - HEADER; i++)
		if (text[i] == '\0') {
			s[k++] = text + start;
			start = i + 1;
		}

	CheckSplitMerge(s[0], dirsize, namesize, extsize, pathsize);
	CheckSplitMerge(s[1], dirsize, namesize, extsize, pathsize);
	CheckMerge(s[0], s[1], s[2], pathsize);
	CheckNative(s[0], dirsize);
	CheckNative(s[0], pathsize);
	std::free(text);
	return 0;
}
