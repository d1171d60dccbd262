/*
 * Fuzz target: the system's form of a path (dos::nativepath) into buffers
 * of sizes taken from the input.
 *
 * Byte 0 gives one size (0 to 255) and byte 3 another (0 to 127, or 40 to
 * 5120 in steps of 40, to reach beyond the longest path); bytes 1 and 2 are
 * passed over.  A size of 0 has room for nothing, not even the terminator:
 * nothing may be written there.  The rest, up to a NUL, is the path.
 */
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

constexpr std::size_t HEADER = 4;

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
	std::size_t small, pathsize;
	char *path;

	if (size < HEADER)
		return 0;
	small = data[0];
	pathsize = data[3] < 128 ? data[3] : (data[3] - 127u) * 40u;
	path = static_cast<char *>(std::malloc(size - HEADER + 1));
	FUZZ_CHECK(path != nullptr);
	std::memcpy(path, data + HEADER, size - HEADER);
	path[size - HEADER] = '\0';

	CheckNative(path, small);
	CheckNative(path, pathsize);
	std::free(path);
	return 0;
}
