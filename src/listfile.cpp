/*
 * The list file as a catalogue: one module a line with an optional weight.
 * The count pass sums the weights; the walk pass reads again to the entry
 * that covers the drawn position.
 */
#include <array>
#include <cstring>

#include "tunepik.h"

/*
 * Classes of the bytes of an entry: delimiters around the path (WORD) and
 * around the weight (WEIGHT), which may hold spaces.  The ...END classes add
 * the terminator, so that one look-up ends a scan.  A table, because the
 * library's strspn costs more per call than a whole entry is worth.
 */
enum { WORD = 1, WEIGHT = 2, WORDEND = 4, WEIGHTEND = 8 };
constexpr int BYTES = 256;

static constexpr std::array<unsigned char, BYTES>
MakeClasses()
{
	std::array<unsigned char, BYTES> of{};

	for (const char *p = " \r\n,;[]/"; *p != '\0'; p++)
		of[(unsigned char)*p] |= WORD | WORDEND;
	for (const char *p = "\r\n,;[]/"; *p != '\0'; p++)
		of[(unsigned char)*p] |= WEIGHT | WEIGHTEND;
	of[0] |= WORDEND | WEIGHTEND;
	return of;
}

static constexpr std::array<unsigned char, BYTES> classes = MakeClasses();

/* Returns the first character of s that is not of class cls. */
static inline char *
Skip(char *s, unsigned char cls)
{
	while (classes[(unsigned char)*s] & cls)
		s++;
	return s;
}

/* Returns the first character of s that is of class cls. */
static inline char *
Scan(char *s, unsigned char cls)
{
	while (!(classes[(unsigned char)*s] & cls))
		s++;
	return s;
}

/*
 * Cuts an entry into its path and weight: a terminator goes over the
 * delimiter that ends the path, so entry then reads up to the end of it.
 * Returns the weight: 1 when the entry gives none, or has no word at all,
 * in which case entry is left as it was.
 */
std::int16_t
CutEntry(char *entry)
{
	char *word, *end, *weight;

	word = Skip(entry, WORD);
	if (*word == '\0')
		return 1;
	end = Scan(word, WORDEND);
	if (*end == '\0')
		return 1;
	*end = '\0';
	weight = Skip(end + 1, WEIGHT);
	if (*weight == '\0')
		return 1;
	end = Scan(weight, WEIGHTEND);
	*end = '\0';
	return tunepik::atoi(weight);
}

/* Ends the run: the list file cannot be read. */
[[noreturn]] static void
OpenFailed(const char *filename)
{
	dos::printf("There was an error opening the list-file %s\n",
	    filename != nullptr ? filename : "(null)");
	dos::exit(255);
}

/*
 * Starts the checkpoints of the list file open as f: none when its stamp
 * could not tell whether it changes before the walk.
 */
static void
StartMarks(dos::FILE *f, checkpoints *marks)
{
	dos::filestamp stamp;

	MarkStart(marks, dos::fstamp(f, &stamp) ? &stamp : nullptr);
}

/*
 * Moves the walk of the list file open as f to the last checkpoint that
 * cannot lie past the entry it stops at, lowering weighted by the weight of
 * the entries skipped.  Does nothing when the file is not as it was counted.
 */
static void
SkipToMark(dos::FILE *f, const checkpoints *marks)
{
	dos::filestamp stamp;
	const checkpoint *c;

	if (marks == nullptr || !dos::fstamp(f, &stamp))
		return;
	c = MarkFind(marks, &stamp, weighted);
	if (c != nullptr && dos::fseek(f, c->where) == 0)
		weighted -= c->tally;
}

/*
 * Counts the entries of the list file and raises weighted by the weight of
 * each, recording checkpoints in marks.  Returns the count; ends the run
 * with status 255 when the file cannot be opened.
 */
std::int64_t
ReadList(const char *filename, checkpoints *marks)
{
	char string[LINESIZE];
	dos::FILE *f;
	std::int64_t num = 0, where;
	std::int16_t weight;

	f = dos::fopen(filename, "r");
	if (f == nullptr)
		OpenFailed(filename);
	StartMarks(f, marks);
	dos::printf("Reading in list-file %s.\n", filename);
	for (where = dos::ftell(f); dos::fgets(string, LINESIZE, f) != nullptr;
	    where = dos::ftell(f)) {
		weight = CutEntry(string);
		MarkEntry(marks, where, 0, weight);
		weighted += weight;
		num++;
	}
	dos::printf("The file %s contained %lld files.\n", filename,
	    (long long)num);
	return num;
}

/*
 * Reads the list file again, lowering weighted by each entry's weight, and
 * stops at the first entry that brings it to 0 or below; its path is left
 * in string.  Starts at a checkpoint of marks (null for none) when the file
 * is as it was counted.  Ends the run with status 255 when the file cannot
 * be opened, and with status 1 when it ends first.
 */
void
ScanList(const char *filename, char *string, const checkpoints *marks)
{
	dos::FILE *f;

	if (filename == nullptr)
		OpenFailed(filename);
	f = dos::fopen(filename, "r");
	if (f == nullptr)
		OpenFailed(filename);
	SkipToMark(f, marks);
	while (dos::fgets(string, LINESIZE, f) != nullptr) {
		weighted -= CutEntry(string);
		if (weighted <= 0)
			return;
	}
	dos::printf("The list-file %s seems to have spontaneously shortened.\n"
	    "What gives?\n", filename);
	dos::exit(1);
}
