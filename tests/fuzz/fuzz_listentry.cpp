/*
 * Fuzz target: the input as a list file, read entry by entry with dos::fgets
 * and cut by CutEntry, then counted by ReadList and walked by ScanList.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "tunepik.h"

static char listpath[FUZZPATH];

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzQuiet();
	FuzzPath(listpath, "songs.rnd");
	return 0;
}

/*
 * A weight as the program reads it, modulo 65536: std::strtoll finds where
 * the digits end, and as 10^16 is a multiple of 65536 only the last 16 of
 * them count.
 */
static std::int16_t
RefWeight(const char *text)
{
	const char *digits;
	char *end;
	long long v;

	std::strtoll(text, &end, 10);
	for (digits = end; digits > text && *(digits - 1) >= '0' && *(digits - 1) <= '9'; digits--)
		;
	v = std::strtoll(end - digits > 16 ? end - 16 : digits, nullptr, 10);
	if (digits > text && *(digits - 1) == '-')
		v = -v;
	return (std::int16_t)(std::uint16_t)v;
}

/*
 * The cut as two std::strtok calls, the path's delimiters and then the
 * weight's, on a copy of the len bytes read (and their NUL).  Returns the
 * weight: 1 when the entry gives none.
 */
static std::int16_t
RefCut(const char *read, long len, char *cut)
{
	char *weight;

	std::memcpy(cut, read, (std::size_t)len + 1);
	if (std::strtok(cut, " \r\n,;[]/") == nullptr ||
	    (weight = std::strtok(nullptr, "\r\n,;[]/")) == nullptr)
		return 1;
	return RefWeight(weight);
}

/*
 * Tells whether the size bytes at data begin with the line #EXTM3U, after a
 * UTF-8 byte-order mark or none, which makes them a playlist, another
 * target's: the line ends at a line feed, a CR LF, or the end of the bytes.
 */
static bool
PlaylistHead(const std::uint8_t *data, std::size_t size)
{
	static const char bom[] = "\xEF\xBB\xBF", head[] = "#EXTM3U";
	std::string s(reinterpret_cast<const char *>(data), size);

	if (s.compare(0, 3, bom) == 0)
		s.erase(0, 3);
	if (s.compare(0, 7, head) != 0)
		return false;
	s.erase(0, 7);
	return s.empty() || s[0] == '\n' || s == "\r" || s.compare(0, 2, "\r\n") == 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	/* Exactly LINESIZE bytes on the heap, so that one byte too many is an ASan report. */
	char *line = static_cast<char *>(std::malloc(LINESIZE));
	char *scan = static_cast<char *>(std::malloc(LINESIZE));
	char want[LINESIZE], cut[LINESIZE];
	std::int16_t *weights;
	checkpoints marks;
	std::int64_t count = 0, total = 0, got, pos, tally, stop;
	TextModel m;
	dos::FILE *f;
	long len;
	int stopped;

	if (PlaylistHead(data, size)) {
		std::free(scan);
		std::free(line);
		return 0;
	}
	FUZZ_CHECK(line != nullptr && scan != nullptr);
	FUZZ_CHECK(dos::fcloseall() == 0);
	/* Every entry holds at least one byte, so size + 1 slots always do. */
	weights = static_cast<std::int16_t *>(std::malloc((size + 1) * sizeof *weights));
	FUZZ_CHECK(weights != nullptr);
	FuzzWrite(listpath, data, size);

	/* 1: entry by entry, the reader against the model and the cut against its plain form. */
	ModelOpen(&m, data, size);
	f = dos::fopen(listpath, "r");
	FUZZ_CHECK(f != nullptr);
	for (;;) {
		std::memset(line, 0x55, LINESIZE);
		len = ModelGets(&m, want, LINESIZE);
		if (len < 0) {
			FUZZ_CHECK(dos::fgets(line, LINESIZE, f) == nullptr);
			break;
		}
		FUZZ_CHECK(dos::fgets(line, LINESIZE, f) == line);
		FUZZ_CHECK(len < LINESIZE);
		FUZZ_CHECK(std::memcmp(line, want, (std::size_t)len + 1) == 0);
		FUZZ_CHECK(std::memchr(line, '\r', (std::size_t)len) == nullptr);
		weights[count] = RefCut(want, len, cut);
		FUZZ_CHECK(CutEntry(line) == weights[count]);
		/* Nothing but the two terminators changes: the path is a prefix of the entry. */
		FUZZ_CHECK(std::memcmp(line, cut, (std::size_t)len + 1) == 0);
		FUZZ_CHECK(std::strlen(line) <= (std::size_t)len);
		total += weights[count];
		count++;
	}
	/* The end stays the end. */
	FUZZ_CHECK(dos::fgets(line, LINESIZE, f) == nullptr);
	dos::fclose(f);

	/* 2: the count pass sees the same entries and weights. */
	weighted = 0;
	got = FuzzCount(listpath, &marks);
	FUZZ_CHECK(got == count);
	FUZZ_CHECK(weighted == total);

	/* 3: the walk from a position in 1 to total + 1 stops where the running sum first reaches it. */
	pos = 1 + (std::int64_t)(FuzzHash(data, size) %
	    (std::uint64_t)((total > 0 ? total : 0) + 1));
	tally = pos;
	for (stop = 0; stop < count; stop++) {
		tally -= weights[stop];
		if (tally <= 0)
			break;
	}
	weighted = pos;
	std::memset(scan, 0x55, LINESIZE);
	stopped = FuzzScan(listpath, scan, &marks);
	FUZZ_CHECK(weighted == tally);
	FUZZ_CHECK(stopped == (stop < count));
	if (stopped) {
		ModelOpen(&m, data, size);
		for (std::int64_t i = 0; i <= stop; i++)
			len = ModelGets(&m, want, LINESIZE);
		RefCut(want, len, cut);
		FUZZ_CHECK(std::memcmp(scan, cut, (std::size_t)len + 1) == 0);
	}

	std::free(weights);
	std::free(scan);
	std::free(line);
	return 0;
}
