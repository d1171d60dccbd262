/*
 * The list file as a catalogue: one module a line with an optional weight.
 * The count pass (linecut.cpp) sums the weights; the walk pass reads again,
 * with fgets, to the entry that covers the drawn position.
 *
 * The walk starts at a checkpoint of the count where it can.  How it works,
 * and what must stay true:
 * - The count takes a checkpoint every so many entries (checkpoints.cpp),
 *   only at an entry that starts a line, and keeps its offset, the tally
 *   and peak before it, and the MarkCheck of its text as fgets reads it,
 *   line end left out.  The cut in place must hash the same bytes as
 *   ReadEntry, and playlists their lines as their walk reads them.  In a
 *   playlist, the offset is that of the #WEIGHT: line that gives the entry
 *   its weight, where there is one, so that the walk reads it too.
 * - The walk trusts a checkpoint only when the file's stamp is the one
 *   counted, a line feed is the byte before it, and the first entry there
 *   has the same check; else it walks from the start.  The stamp alone is
 *   not enough: where times are whole seconds, a rewrite with the same size
 *   within the second keeps it.
 * - So a walk from a checkpoint starts where a line starts, and hands over
 *   a whole entry of the file as it is, read as fgets and CutEntry read it.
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

	for (const char *p = WORDDELIMS; *p != '\0'; p++)
		of[(unsigned char)*p] |= WORD | WORDEND;
	for (const char *p = WEIGHTDELIMS; *p != '\0'; p++)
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

int
ReadEntry(dos::FILE *f, char *line, std::int16_t *weight, std::uint64_t *check)
{
	std::size_t n;
	int inside;

	/* fgets stops inside a line only when it fills line, and only then writes its last byte. */
	line[LINESIZE - 1] = 'x';
	if (dos::fgets(line, LINESIZE, f) == nullptr)
		return 0;
	inside = line[LINESIZE - 1] == '\0' && line[LINESIZE - 2] != '\n';
	if (check != nullptr) {
		n = std::strlen(line);
		*check = MarkCheck(line, n > 0 && line[n - 1] == '\n' ? n - 1 : n);
	}
	*weight = CutEntry(line);
	return 1 + inside;
}

int
WalkEntries(dos::FILE *f, char *string, std::uint64_t check, const history *hist)
{
	std::uint64_t found;
	std::int16_t weight;

	while (ReadEntry(f, string, &weight, check != 0 ? &found : nullptr) != 0) {
		if (check != 0 && found != check)
			return -1;
		check = 0;
		/* A pick left out weighs nothing and ends no walk. */
		if (HistoryLeftOut(hist, string))
			continue;
		weighted -= weight;
		if (weighted <= 0)
			return 1;
	}
	return check != 0 ? -1 : 0;
}

/* Ends the run: the list file cannot be read, or is too long to be copied. */
[[noreturn]] static void
OpenFailed(const char *filename)
{
	if (filename != nullptr && dos::toolong()) {
		dos::eprintf("tunepik: %s: list too long (over 1 GiB)\n", filename);
		dos::exit(1);
	}
	/* A name that is null prints as "(null)", and has no reason. */
	dos::fail(255, filename != nullptr ? dos::strerror() : nullptr,
	    "There was an error opening the list-file %s\n", filename);
}

/*
 * Returns the name whose folder the relative paths of the list file open
 * as f are in, when it is read as a playlist: filename for a name or a
 * first line that says so, "" for a list that came through a pipe, as find
 * or ls wrote it; null for a list file.
 */
static const char *
PlaylistName(const char *filename, dos::FILE *f)
{
	if (dos::fpiped(f))
		return "";
	return IsPlaylist(filename) || StartsPlaylist(f) ? filename : nullptr;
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
 * the entries skipped, when the file's stamp is the one counted and a line
 * ends just before the checkpoint.  Returns the checkpoint, whose entry the
 * walk has yet to find there; or null, the stream anywhere.
 */
/*
 * Tells whether the list file open as f holds a '/' from offset begin on,
 * up to a Ctrl-Z, which ends it.  The stream is left anywhere.
 */
static int
HoldsSlash(dos::FILE *f, std::int64_t begin)
{
	const char *b, *end;
	std::size_t n;

	if (dos::fseek(f, begin) != 0)
		return 0;
	while ((b = dos::fpeek(f, &n)), n > 0) {
		end = static_cast<const char *>(std::memchr(b, '\x1A', n));
		if (std::memchr(b, '/', end != nullptr ? (std::size_t)(end - b) : n) != nullptr)
			return 1;
		if (end != nullptr)
			return 0;
		dos::fskip(f, n);
	}
	return 0;
}

static const checkpoint *
SkipToMark(dos::FILE *f, const checkpoints *marks)
{
	dos::filestamp stamp;
	const checkpoint *c;
	const char *before;
	std::size_t n;

	if (marks == nullptr || !dos::fstamp(f, &stamp))
		return nullptr;
	c = MarkFind(marks, &stamp, weighted);
	/* A walk from a checkpoint at the start is the walk from the start. */
	if (c == nullptr || c->where == 0 || dos::fseek(f, c->where - 1) != 0)
		return nullptr;
	before = dos::fpeek(f, &n);
	if (n == 0 || before[0] != '\n')
		return nullptr;
	dos::fskip(f, 1);
	weighted -= c->tally;
	return c;
}

/*
 * Walks the list file open as f from the stream's position on, as
 * WalkPlaylist with the name playlist (see PlaylistName) or, when that is
 * null, as WalkEntries; returns what they return.
 */
static int
Walk(dos::FILE *f, const char *playlist, char *string, std::uint64_t check,
    const history *hist)
{
	return playlist != nullptr ? WalkPlaylist(f, playlist, string, check, hist) :
	    WalkEntries(f, string, check, hist);
}

/*
 * Counts the entries of the list file and raises weighted by the weight of
 * each, recording checkpoints in marks.  Returns the count; ends the run
 * with status 255 when the file cannot be opened.
 */
std::int64_t
ReadList(const char *filename, checkpoints *marks, history *hist)
{
	const char *playlist;
	dos::FILE *f;
	std::int64_t num;

	f = dos::fopenlist(filename);
	if (f == nullptr)
		OpenFailed(filename);
	StartMarks(f, marks);
	dos::printf("Reading in list-file %s.\n", filename);
	playlist = PlaylistName(filename, f);
	if (playlist != nullptr)
		num = CountPlaylist(f, playlist, filename, marks, hist);
	else
		num = SampleOn() ? SampleEntries(f, 0, hist) : CountEntries(f, 0, marks, hist);
	dos::printf("The file %s contained %lld files.\n", filename,
	    (long long)num);
	return num;
}

/*
 * Reads the list file again, lowering weighted by each entry's weight, and
 * stops at the first entry that brings it to 0 or below; its path is left
 * in string.  Starts at a checkpoint of marks (null for none) when the file
 * is as it was counted there, else at the start.  Ends the run with status
 * 255 when the file cannot be opened, and with status 1 when it ends first,
 * telling when its weights add up to nothing.
 */
void
ScanList(const char *filename, char *string, const checkpoints *marks,
    const history *hist)
{
	std::int64_t start = weighted, begin;
	const checkpoint *c;
	const char *playlist;
	dos::FILE *f;
	int got;

	if (filename == nullptr)
		OpenFailed(filename);
	f = dos::fopenlist(filename);
	if (f == nullptr)
		OpenFailed(filename);
	playlist = PlaylistName(filename, f);
	/* Standard input may begin further on, where it stood at the count. */
	begin = dos::ftell(f);
	c = SkipToMark(f, marks);
	got = c != nullptr ? Walk(f, playlist, string, c->check, hist) : -1;
	if (got < 0) {
		/* No checkpoint, or what the count read at it is gone though the stamp is the same. */
		if (c != nullptr)
			weighted += c->tally;
		got = dos::fseek(f, begin) == 0 ? Walk(f, playlist, string, 0, hist) : 0;
	}
	if (got > 0)
		return;
	dos::printf("The list-file %s seems to have spontaneously shortened.\n"
	    "What gives?\n", filename);
	/* Paths with '/' in them read as a path cut short and a weight of 0. */
	if (start - weighted <= 0 && playlist == nullptr && HoldsSlash(f, begin))
		dos::printf("(its weights add up to %lld; a list file cuts its paths at "
		    "'/': write them whole in a playlist, whose first line is #EXTM3U, with "
		    "a line #WEIGHT:N before an entry to give it weight N)\n",
		    (long long)(start - weighted));
	else if (start - weighted <= 0 && playlist == nullptr)
		dos::printf("(its weights add up to %lld; a list of plain paths, one a "
		    "line, is read as a playlist when its name ends in .m3u)\n",
		    (long long)(start - weighted));
	dos::failline("The list-file %s seems to have spontaneously shortened", filename);
	dos::exit(1);
}
