/*
 * Fuzz target, differential: the list counted in place, in bulk on the
 * byte maps of AVX-512, AVX2 or SSE2 and on those of plain C, against the
 * reading with fgets and CutEntry; and the walk from a checkpoint against
 * the walk from the start.
 *
 * Byte 0: bit 0 puts the rest after filler lines that end up to 1 KiB short
 * of the stream's first read (the upper seven bits say how far), so that it
 * straddles the edge of the buffer.  The rest is the list file.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "tunepik.h"

/* The stream reads its buffer's worth at a time. */
constexpr std::size_t EDGE = dos::TEXTBUF;

static char listpath[FUZZPATH];
static std::uint8_t filler[EDGE];

/* Filler lines of 31 characters with a weight and a line feed, CR LF now and then. */
static void
Fill(std::uint8_t *p, std::size_t n)
{
	for (std::size_t i = 0; i < n; i++)
		p[i] = i % 32 == 31 ? '\n' : i % 96 == 30 ? '\r' : i % 32 == 28 ? ' ' :
		    i % 32 >= 29 ? (std::uint8_t)('0' + i % 7) : (std::uint8_t)('a' + i % 26);
}

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzQuiet();
	FuzzPath(listpath, "songs.rnd");
	Fill(filler, sizeof filler);
	return 0;
}

/* Tells whether two maps of n bytes have the same words. */
static bool
SameMaps(const bytemaps *a, const bytemaps *b, std::size_t n)
{
	std::size_t size = ((n + 63) / 64 + 2) * 8;

	return std::memcmp(a->lf, b->lf, size) == 0 && std::memcmp(a->odd, b->odd, size) == 0 &&
	    std::memcmp(a->word, b->word, size) == 0 &&
	    std::memcmp(a->weight, b->weight, size) == 0;
}

/* Every way of mapping gives the same words for the bytes at s, from an odd place too. */
static void
CheckMaps(const std::uint8_t *s, std::size_t n)
{
	static bytemaps plain, fast;
	const char *text = reinterpret_cast<const char *>(s);

	if (n > MAPSIZE)
		n = MAPSIZE;
	MapBytesPlain(text, n, &plain);
#ifdef __SSE2__
	MapBytesSSE2(text, n, &fast);
	FUZZ_CHECK(SameMaps(&plain, &fast, n));
#endif
#ifdef TUNEPIK_AVX2
	if (HasAVX2()) {
		MapBytesAVX2(text, n, &fast);
		FUZZ_CHECK(SameMaps(&plain, &fast, n));
	}
	if (HasAVX512()) {
		MapBytesAVX512(text, n, &fast);
		FUZZ_CHECK(SameMaps(&plain, &fast, n));
	}
#endif
}

/*
 * An entry as fgets and CutEntry give it, with the tally and its peak
 * before it; read is the text as fgets gave it, up to a NUL.
 */
struct Entry {
	std::int64_t where;
	std::int16_t weight;
	std::string text, read;
	std::int64_t tally, peak;
};

/*
 * Checks that the checkpoints of marks stand at the start of lines of file,
 * at entries of old with their tallies, peaks and checks, the first at the
 * first entry, and fewer than marks.every entries that start a line between
 * two or after the last.
 */
static void
CheckMarks(const checkpoints *marks, const std::vector<std::uint8_t> &file,
    const std::vector<Entry> &old)
{
	std::size_t e = 0;
	std::int64_t between = 0;

	FUZZ_CHECK((marks->n == 0) == old.empty());
	for (int k = 0; k < marks->n; k++, e++) {
		for (; e < old.size() && old[e].where != marks->at[k].where; e++)
			between += old[e].where == 0 || file[(std::size_t)old[e].where - 1] == '\n';
		FUZZ_CHECK(e < old.size() && (k > 0 || e == 0) && between < marks->every);
		FUZZ_CHECK(old[e].where == 0 || file[(std::size_t)old[e].where - 1] == '\n');
		FUZZ_CHECK(marks->at[k].tally == old[e].tally && marks->at[k].peak == old[e].peak);
		std::string text = old[e].read.substr(0, old[e].read.find('\n'));
		FUZZ_CHECK(marks->at[k].check == MarkCheck(text.data(), text.size()));
		between = 0;
	}
	for (; e < old.size(); e++)
		between += file[(std::size_t)old[e].where - 1] == '\n';
	FUZZ_CHECK(between < marks->every);
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static checkpoints marks, nomarks;
	std::vector<std::uint8_t> file;
	std::vector<Entry> old;
	std::int64_t total = 0, high = INT64_MIN, pos, left, stop;
	std::uint64_t hash;
	dos::filestamp stamp = {};
	char line[LINESIZE];
	char *walked;
	dos::FILE *f;
	std::size_t pad = 0;

	if (size < 1)
		return 0;
	if (data[0] & 1)
		pad = EDGE - (std::size_t)(data[0] >> 1) * 8;
	file.assign(filler, filler + pad);
	file.insert(file.end(), data + 1, data + size);
	FuzzWrite(listpath, file.data(), file.size());
	CheckMaps(data + 1, size - 1);
	FUZZ_CHECK(dos::fcloseall() == 0);

	/* The old reading, the oracle. */
	f = dos::fopen(listpath, "r");
	FUZZ_CHECK(f != nullptr);
	for (std::int64_t where = dos::ftell(f); dos::fgets(line, LINESIZE, f) != nullptr;
	    where = dos::ftell(f)) {
		std::string read = line;
		std::int16_t w = CutEntry(line);

		old.push_back({ where, w, line, read, total, high });
		total += w;
		high = total > high ? total : high;
	}
	dos::fclose(f);
	hash = FuzzHash(data, size);
	pos = (std::int64_t)(hash % (std::uint64_t)((total > 0 ? total : 0) + 3)) - 1;
	left = pos;
	for (stop = 0; stop < (std::int64_t)old.size(); stop++)
		if ((left -= old[(std::size_t)stop].weight) <= 0)
			break;

	walked = static_cast<char *>(std::malloc(BUFSIZE));
	FUZZ_CHECK(walked != nullptr);
	for (int plain = 0; plain < 2; plain++) {
		/* The count: entries, their weights, and the checkpoints at the starts of lines. */
		f = dos::fopen(listpath, "r");
		FUZZ_CHECK(f != nullptr);
		MarkStart(&marks, &stamp);
		/* Checkpoints spaced as in a long list, so that the bulk count stops for them. */
		marks.every = 1 << (hash >> 40) % 8;
		weighted = 0;
		FUZZ_CHECK(CountEntries(f, plain, &marks, nullptr) == (std::int64_t)old.size());
		FUZZ_CHECK(weighted == total);
		CheckMarks(&marks, file, old);
		FUZZ_CHECK(marks.tally == total && marks.peak == high);
		dos::fclose(f);

		/* Without checkpoints, the count takes all it can in bulk. */
		f = dos::fopen(listpath, "r");
		FUZZ_CHECK(f != nullptr);
		MarkStart(&nomarks, nullptr);
		weighted = 0;
		FUZZ_CHECK(CountEntries(f, plain, &nomarks, nullptr) == (std::int64_t)old.size());
		FUZZ_CHECK(weighted == total && nomarks.tally == total && nomarks.peak == high);
		dos::fclose(f);
	}

	/*
	 * The walk, from the start and from the checkpoint for the
	 * position, with its check and then with another.
	 */
	for (int from = 0; from < 3; from++) {
		const checkpoint *c = MarkFind(&marks, &stamp, pos);

		/* An empty list has no checkpoint. */
		FUZZ_CHECK((c == nullptr) == old.empty());
		if (from && c == nullptr)
			continue;
		f = dos::fopen(listpath, "r");
		FUZZ_CHECK(f != nullptr);
		weighted = pos;
		if (from) {
			FUZZ_CHECK(dos::fseek(f, c->where) == 0);
			weighted -= c->tally;
		}
		std::memset(walked, 0x55, BUFSIZE);
		if (from == 2) {
			/* Another entry than the count's there: the walk gives up with the tally as it was. */
			FUZZ_CHECK(WalkEntries(f, walked, ~c->check, nullptr) == -1);
			FUZZ_CHECK(weighted == pos - c->tally);
			dos::fclose(f);
			continue;
		}
		FUZZ_CHECK(WalkEntries(f, walked, from ? c->check : 0, nullptr) ==
		    (stop < (std::int64_t)old.size()));
		FUZZ_CHECK(weighted == left);
		if (stop < (std::int64_t)old.size())
			FUZZ_CHECK(old[(std::size_t)stop].text == walked);
		dos::fclose(f);
	}
	std::free(walked);
	weighted = 0;
	return 0;
}
