/*
 * Fuzz target: the text-mode line reader dos::fgets alone, with the limit n
 * taken from the input, checked byte for byte against the model reader.
 *
 * Byte 0: n is its low 7 bits less 1 (-1 to 126), or 100000 when they are all
 * set.  Byte 1: bit 0 puts the rest after filler lines that end up to 1 KiB
 * short of the stream's first read (the upper six bits say how far), so that
 * it straddles the edge of the stream's read buffer; bit 1 halves the limit
 * on every other call.
 * The rest is the file.
 */
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

/* The platform reads its buffer's worth at a time; the filler ends within reach of that edge. */
constexpr std::size_t EDGE = dos::TEXTBUF;
constexpr int BIGLIMIT = 100000;
constexpr int FILLSTEP = 80;

static char textpath[FUZZPATH];
static std::uint8_t *file;
static std::uint8_t filler[EDGE];
static char *want;

/* Filler lines of 63 characters and a line feed, a CR LF now and then. */
static void
Fill(std::uint8_t *p, std::size_t n)
{
	for (std::size_t i = 0; i < n; i++)
		p[i] = i % 64 == 63 ? '\n' : i % 192 == 62 ? '\r' : (std::uint8_t)('a' + i % 26);
}

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzPath(textpath, "text.txt");
	want = static_cast<char *>(std::malloc(BIGLIMIT));
	FUZZ_CHECK(want != nullptr);
	Fill(filler, sizeof filler);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::size_t pad = 0, calls, maxcalls;
	int n, limit, vary;
	TextModel m;
	dos::FILE *f;
	char *buf, *r;
	long len;

	if (size < 2)
		return 0;
	n = (data[0] & 0x7F) == 0x7F ? BIGLIMIT : (data[0] & 0x7F) - 1;
	vary = data[1] & 2;
	if (data[1] & 1)
		pad = EDGE - (data[1] >> 2) * 16;
	size -= 2;
	std::free(file);
	file = static_cast<std::uint8_t *>(std::malloc(pad + size + 1));
	FUZZ_CHECK(file != nullptr);
	std::memcpy(file, filler, pad);
	if (size > 0)
		std::memcpy(file + pad, data + 2, size);
	size += pad;
	FuzzWrite(textpath, file, size);

	ModelOpen(&m, file, size);
	f = dos::fopen(textpath, "r");
	FUZZ_CHECK(f != nullptr);
	/* Each call that returns a line takes a byte, except at a limit of 1, which takes none. */
	maxcalls = size + 4;
	for (calls = 0; calls < maxcalls; calls++) {
		limit = vary && calls % 2 == 1 && n > 0 ? n / 2 + 1 : n;
		/* Through the filler a line at a time, while no read can reach the input's bytes. */
		if (m.pos + FILLSTEP < pad)
			limit = FILLSTEP;
		/* Exactly limit bytes, so that a byte past them is an ASan report. */
		buf = static_cast<char *>(std::malloc(limit > 0 ? (std::size_t)limit : 1));
		FUZZ_CHECK(buf != nullptr);
		len = ModelGets(&m, want, limit);
		r = dos::fgets(buf, limit, f);
		if (len < 0) {
			FUZZ_CHECK(r == nullptr);
		} else {
			FUZZ_CHECK(r == buf);
			FUZZ_CHECK(len <= limit - 1);
			FUZZ_CHECK(std::memcmp(buf, want, (std::size_t)len + 1) == 0);
			FUZZ_CHECK(std::memchr(buf, '\r', (std::size_t)len) == nullptr);
			FUZZ_CHECK(std::memchr(buf, 0x1A, (std::size_t)len) == nullptr);
			FUZZ_CHECK(len == 0 || std::memchr(buf, '\n', (std::size_t)len - 1) == nullptr);
		}
		std::free(buf);
		if (len < 0 && limit > 1)
			break;
		/* A limit of 1 or less never moves the stream: a few calls show it. */
		if (limit <= 1 && calls >= 3)
			break;
	}
	dos::fclose(f);
	return 0;
}
