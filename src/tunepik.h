/*
 * The launcher's own pieces: command line, catalogue and draw, player
 * configuration and hand-over.  main (tunepik.cpp) runs them in order.
 */
#ifndef TUNEPIK_H
#define TUNEPIK_H

#include <cstdint>

#include "platform/platform.h"

/* Every line read from a configuration or list file fits in this, terminator included. */
constexpr int LINESIZE = 80;
/*
 * A title is a song name of at most TITLEMAX bytes, the longest the module
 * library gives.  The text read of a title stores at most TITLEREAD - 1.
 */
constexpr int TITLEMAX = 63;
constexpr int TITLESIZE = TITLEMAX + 1;
constexpr int TITLEREAD = 21;
/* bufstring carries any path the system can open. */
constexpr std::size_t BUFSIZE = dos::MAXPATH;
/* params: the player, its parameters, the module and the closing null. */
constexpr int MAXPARAMS = 17;
constexpr int PARAMSLOTS = MAXPARAMS + 3;

/* Countdown length in clock ticks and player line, unless the command line says otherwise. */
constexpr std::int16_t DEFAULTWAIT = 19;
constexpr std::int16_t DEFAULTPLAYER = 1;

extern const char *const CONFIGFILE;
extern const char *const SENTINEL;

/* The weight tally: the running sum in the count pass, what remains in the walk. */
extern std::int64_t weighted;
/* The weight of one mask file. */
extern const std::int16_t MASKWEIGHT;

namespace tunepik {

/*
 * Decimal text to a 16-bit integer, wrapping modulo 65536.  Inline: the
 * count pass reads with it every weight that is not plain digits, and
 * every weight of a line it cannot cut in place.
 */
inline std::int16_t
atoi(const char *text)
{
	std::uint16_t v = 0;
	int negative = 0;

	while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
		text++;
	if (*text == '+' || *text == '-')
		negative = *text++ == '-';
	/* Unsigned arithmetic wraps modulo 65536, as the value must. */
	for (; *text >= '0' && *text <= '9'; text++)
		v = (std::uint16_t)(v * 10u + (unsigned)(*text - '0'));
	if (negative)
		v = (std::uint16_t)(0u - v);
	return (std::int16_t)v;
}

} /* namespace tunepik */

/* The remembered picks (history.cpp), which the passes take where they count and walk. */
struct history;

/* cmdline.cpp */
void HelpScreen();
[[noreturn]] void MemError();
void *CheckedAlloc(std::size_t size);
char *CopyString(const char *text);
void AnswerVersion(int argc, char **argv);
int PrintAsked(int argc, char **argv);
void ReadArgs(int argc, char **argv, char ***filemasks, std::int64_t *masknum,
    char **listfilename, std::int16_t *playernum, std::int16_t *WAIT, history *hist,
    std::int64_t *picks, int *print, char *end);

/* draw.cpp */
std::int64_t DrawPosition(std::int64_t total);

/* sample.cpp */
/* Starts the draw of k picks in the count pass, k from 1 on. */
void SampleStart(std::int64_t k);
/* Tells whether the count pass draws the picks. */
int SampleOn();
/*
 * Offers the next candidate of the count, of weight: returns 1 when it is
 * to be held, and SampleTake must then be given its path, else 0.  Reads
 * the random numbers that the candidate's turn reads.
 */
int SampleWants(std::int64_t weight);
void SampleTake(const char *path);
/*
 * Returns the weight, over candidates of positive weight, that may pass
 * without any of them being held: a run of them whose weights add up to
 * less may go by with SamplePass, unoffered.  0 when each must be offered.
 * Reads the number that the next candidate's turn would read: call it only
 * when one of positive weight comes next.
 */
std::int64_t SampleRoom();
void SamplePass(std::int64_t weight);
/*
 * Offers the candidate at path of weight, as SampleWants and SampleTake do,
 * when it is no pick that hist remembers; one that is, of weight above 0,
 * is kept apart with a key of its own, which reads a number.  Returns the
 * weight that HistoryCount gives it, weights below 0 taken as 0.
 */
std::int64_t SampleOffer(history *hist, const char *path, std::int64_t weight);
/* Returns the weight above 0 of the candidates offered that hist does not remember. */
std::int64_t SampleTotal();
/*
 * After the count and the history's decision: returns the paths of the
 * picks in draw order, the remembered picks that come back among them, and
 * their number in *n.
 */
const char **SampleDone(const history *hist, std::int64_t *n);

/* checkpoints.cpp */

/* Slots of a table of checkpoints: a few hundred, whatever the size of the source. */
constexpr int MAXMARKS = 256;

/*
 * A place where the walk may start: the position of an entry in its source,
 * a value that the walk checks there (0 when there is none to check), the
 * tally of the entries before it, and the highest that tally ever was
 * after one of them.  In the searches of masks, dir and sum say which
 * directory the position is in and what stood before it (else 0).
 */
struct checkpoint {
	std::int64_t where;
	std::uint64_t check;
	std::int64_t tally, peak;
	std::int64_t dir;
	std::uint64_t sum;
};

/* The checkpoints of one source, one every so many entries. */
struct checkpoints {
	checkpoint at[MAXMARKS];
	int n;                          /* slots in use */
	int on;                         /* the source can take checkpoints */
	std::int64_t every, left;       /* entries between two, and to the next */
	std::int64_t tally, peak;       /* of the entries so far */
	dos::filestamp stamp;           /* the source as it was counted */
};

void MarkStart(checkpoints *c, const dos::filestamp *stamp);
void MarkRecord(checkpoints *c, std::int64_t where, std::uint64_t check);
void MarkStop(checkpoints *c);
/* A 64-bit hash of n bytes, never 0: a checkpoint's check of its entry, the history's key. */
std::uint64_t MarkCheck(const char *s, std::size_t n);
const checkpoint *MarkFind(const checkpoints *c, const dos::filestamp *now,
    std::int64_t remaining);

/*
 * Counts an entry of weight that starts at where, taking a checkpoint for it
 * when one is due.  Inline: the count pass passes every entry through here.
 */
inline void
MarkEntry(checkpoints *c, std::int64_t where, std::uint64_t check,
    std::int64_t weight)
{
	if (--c->left == 0)
		MarkRecord(c, where, check);
	c->tally += weight;
	if (c->tally > c->peak)
		c->peak = c->tally;
}

void MarkSpot(checkpoints *c, const dos::findspot *at, std::int64_t weight);

/* bytemaps.cpp */

/* What ends the path of a list entry, and what ends its weight. */
constexpr char WORDDELIMS[] = " \r\n,;[]/";
constexpr char WEIGHTDELIMS[] = "\r\n,;[]/";
/* Bytes of a list mapped at a time. */
constexpr std::size_t MAPSIZE = 4096;

/* Words of a map: the bytes', and two more of 0, so that 128 bits read from any byte are there. */
constexpr std::size_t MAPWORDS = MAPSIZE / 64 + 2;

/*
 * One bit a byte, bit i % 64 of word i / 64: line feeds; the bytes the text
 * reading drops or stops at (CR, Ctrl-Z) and NUL, which ends a cut; and the
 * bytes that end a path (word) and a weight.
 */
struct bytemaps {
	std::uint64_t lf[MAPWORDS], odd[MAPWORDS];
	std::uint64_t word[MAPWORDS], weight[MAPWORDS];
};

/*
 * Maps the n bytes at s (n at most MAPSIZE) into m; no bit is set past n,
 * up to the end of the two words after the bytes'.
 * plain asks for the byte-at-a-time way even where SSE2 or AVX2 is there.
 */
void MapBytes(const char *s, std::size_t n, bytemaps *m, int plain);
void MapBytesPlain(const char *s, std::size_t n, bytemaps *m);
#ifdef __SSE2__
void MapBytesSSE2(const char *s, std::size_t n, bytemaps *m);
#endif
/* On x86-64, AVX2 maps the bytes where HasAVX2 finds it in the processor. */
#if defined(__x86_64__) && defined(__GNUC__)
#define TUNEPIK_AVX2 1
int HasAVX2();
void MapBytesAVX2(const char *s, std::size_t n, bytemaps *m);
/* Tells whether the processor has AVX-512, with which the count maps the bytes and sums the weights. */
int HasAVX512();
void MapBytesAVX512(const char *s, std::size_t n, bytemaps *m);
#endif

/* masks.cpp */
std::int64_t CountMods(std::int64_t masknum, char **masks, checkpoints *marks,
    history *hist);
void ChoseMod(std::int64_t masknum, char **masks, std::int64_t selected,
    char *fname, const checkpoints *marks, const history *hist);

/* listfile.cpp */
std::int16_t CutEntry(char *entry);
/*
 * Reads the next entry of the list open as f into line (LINESIZE bytes)
 * with fgets and cuts it, its check (the MarkCheck of its text as read, line
 * feed left out) in *check unless check is null.  Returns 0 at the end of
 * the file; else its weight in *weight and 1, or 2 when fgets stopped inside
 * the line, where the next entry then starts.
 */
int ReadEntry(dos::FILE *f, char *line, std::int16_t *weight, std::uint64_t *check);
/*
 * The walk over a list file open as f, from its position on: lowers
 * weighted by each entry's weight up to the first that brings it to 0 or
 * below, passing over the picks that hist leaves out, leaves that entry
 * cut in string (BUFSIZE bytes) and returns 1, or returns 0 at the end.  A
 * check other than 0 is the one the first entry must have: without it the
 * walk returns -1 with weighted as it was.
 */
int WalkEntries(dos::FILE *f, char *string, std::uint64_t check, const history *hist);
std::int64_t ReadList(const char *filename, checkpoints *marks, history *hist);
void ScanList(const char *filename, char *string, const checkpoints *marks,
    const history *hist);

/* linecut.cpp */
/*
 * The count over a list file open as f, from its position on: raises
 * weighted by each entry's weight, none for a pick that hist remembers,
 * and returns the number of entries, recording checkpoints in marks, each
 * at the start of a line with the check of its entry as ReadEntry gives
 * it.  plain maps the bytes in plain C.
 */
std::int64_t CountEntries(dos::FILE *f, int plain, checkpoints *marks, history *hist);
/*
 * The count over a list file open as f, as CountEntries counts it, for the
 * draw of several picks: offers each entry to it, the picks that hist
 * remembers as its own, and returns the number of entries.
 */
std::int64_t SampleEntries(dos::FILE *f, int plain, history *hist);

/* playlist.cpp */
/* Tells whether filename ends in .m3u or .m3u8, in any case. */
int IsPlaylist(const char *filename);
/*
 * Tells whether the list open as f, from the stream's position on, begins
 * with the line #EXTM3U, after a UTF-8 byte-order mark or none, which makes
 * it a playlist whatever its name.  The stream's reading stays where it was.
 */
int StartsPlaylist(dos::FILE *f);
/*
 * Returns the weight that a playlist line, the len bytes at s (no line
 * feed, no CR), gives the entry after it: N for #WEIGHT:N, N from 0 to
 * 1000000000 and digits only; -2 for any other line that begins with
 * #WEIGHT:, which is malformed; -1 for a line that is no #WEIGHT: line.
 */
std::int64_t WeightLine(const char *s, std::size_t len);
/*
 * The two passes over the playlist filename open as f, from its position
 * on, as CountEntries and WalkEntries go over a list file: an entry has the
 * weight its #WEIGHT: line gives it, else 1, its check is the MarkCheck of
 * its line, CRs and line feed left out, and the walk leaves the entry's path
 * in string (BUFSIZE bytes), with the playlist's folder in front of a
 * relative one.  The count tells of a malformed #WEIGHT: line on standard
 * error, as a line of listname, the list as the command line names it; the
 * walk tells nothing.
 */
std::int64_t CountPlaylist(dos::FILE *f, const char *filename, const char *listname,
    checkpoints *marks, history *hist);
int WalkPlaylist(dos::FILE *f, const char *filename, char *string, std::uint64_t check,
    const history *hist);

/* config.cpp */
int SplitParams(char *line, char **params, int length);
void ReadConfig(std::int16_t playernum, char *bufstring, char **player,
    char **params, int *length);

/* history.cpp */

/* A remembered pick's slot in the table of a history. */
struct remembered;

/*
 * The history of a run, main's: what its options ask, the picks read from
 * its file, found by hash and by the ends of their names, and the picks of
 * the run noted to be written down.  A history all of 0 is one that no
 * option asked for.  The count and walk passes take it as a pointer, null
 * when there is none.
 */
struct history {
	std::int64_t keep;              /* picks to remember */
	int asked;                      /* an option set keep */
	char *name;                     /* the file --history named, or null */
	char statefile[BUFSIZE];        /* the state folder's */
	const char *path;               /* the file in use */
	int inuse;                      /* the picks are remembered and left out */
	std::uint64_t *picks;           /* their hashes, oldest first */
	std::int64_t npicks;
	remembered *table;              /* the same, found by hash */
	std::size_t slots;              /* a power of 2 */
	std::uint64_t *filter;          /* two bits for the end of each one's name */
	std::size_t filterbits;         /* a power of 2 */
	std::uint64_t *tails;           /* a bit for the last 12 bytes of each long name */
	std::size_t tailbits;           /* a power of 2 */
	std::int64_t leftout;           /* how many of them are left out */
	char **noted;                   /* the run's picks to write down, in order */
	std::int64_t nnoted, noteroom;
};

int IsHistoryOption(const char *arg);
int TakeHistoryOption(history *h, const char *arg);
void HistoryLoad(history *h);
int HistoryOn(const history *h);
int HistoryMaybe(const history *h, const char *path, std::size_t n);
const std::uint64_t *HistoryFilter(const history *h, int *shift);

/* Returns the bytes of x that are '/' or '\\' with their high bit set, and no others. */
inline std::uint64_t
Separators(std::uint64_t x)
{
	const std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
	std::uint64_t a = x ^ 0x2F2F2F2F2F2F2F2Fu, b = x ^ 0x5C5C5C5C5C5C5C5Cu;

	/* A byte of 0 in a or b, exactly: adding 0x7F carries into the high bit of every other. */
	return ~(((a & low) + low) | a | low) | ~(((b & low) + low) | b | low);
}

/* Clears the bytes of x up to its last separator, seps as Separators gives them. */
inline std::uint64_t
AfterLast(std::uint64_t x, std::uint64_t seps)
{
	int top = 63 - __builtin_clzll(seps);

	return top == 63 ? 0 : x & ~0ULL << (top + 1);
}

/*
 * Returns the hash of NameEnd for a last part whose last 16 bytes, or all
 * of it, with 0 before, are the words lo and hi; 0 when it is empty, "."
 * or "..".
 */
inline std::uint64_t
NameHash(std::uint64_t lo, std::uint64_t hi)
{
	std::uint64_t h;

	/* Names hold no NUL, so the bytes cleared tell where a short one begins. */
	if (lo == 0 && (hi == 0 || hi == 0x2E00000000000000u || hi == 0x2E2E000000000000u))
		return 0;
	/* The filter takes the top bits, which the last multiplication mixes well. */
	h = (lo ^ 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
	h = (h ^ h >> 32 ^ hi) * 0x94D049BB133111EBu;
	return h | 1;
}

/*
 * Returns a hash of the end of the last part of a path whose last 16 bytes,
 * or all of it, with 0 before, are the words lo and hi, which is the same
 * for every path that comes to the same one when made absolute and normal;
 * or 0 when the part is empty, "." or "..", which that would change.
 * Inline: the count checks each candidate of a list against the remembered
 * picks' filter with it.
 */
inline std::uint64_t
NameEnd(std::uint64_t lo, std::uint64_t hi)
{
	std::uint64_t seps;

	if ((seps = Separators(hi)) != 0) {
		hi = AfterLast(hi, seps);
		lo = 0;
	} else if ((seps = Separators(lo)) != 0)
		lo = AfterLast(lo, seps);
	return NameHash(lo, hi);
}
/*
 * The filters of names: a key is two bits of the table filter, the top
 * bits of key past shift and the next as many, so that few keys of names
 * not remembered find both set.  Inline: the count tests every candidate
 * of a list with them.
 */
inline std::uint64_t
FilterBit(std::uint64_t key, int shift, int second)
{
	return second ? key << (64 - shift) >> shift : key >> shift;
}

inline void
FilterAdd(std::uint64_t *filter, std::uint64_t key, int shift)
{
	for (int second = 0; second < 2; second++) {
		std::uint64_t b = FilterBit(key, shift, second);

		filter[b / 64] |= 1ULL << (b % 64);
	}
}

inline int
FilterHas(const std::uint64_t *filter, std::uint64_t key, int shift)
{
	std::uint64_t b = FilterBit(key, shift, 0), c = FilterBit(key, shift, 1);

	return (int)(filter[b / 64] >> (b % 64) & filter[c / 64] >> (c % 64) & 1);
}

/* Returns the key of a name's last 12 bytes, read as front and tail, in the filter of tails. */
inline std::uint64_t
TailKey(std::uint32_t front, std::uint64_t tail)
{
	return (tail ^ tail >> 29 ^ (std::uint64_t)front << 32) * 0xBF58476D1CE4E5B9u;
}

const std::uint64_t *HistoryTails(const history *h, int *shift);
std::int64_t HistoryCount(history *h, const char *path, std::int64_t weight);
std::int64_t HistoryWhich(const history *h, const char *path);
int HistoryOut(const history *h, std::int64_t i);
std::int64_t HistoryDecide(history *h, std::int64_t counted, int *exact);
int HistoryLeftOut(const history *h, const char *path);
void HistoryNote(history *h, const char *path);
void HistoryRecord(history *h);

/* handover.cpp */
int strisprint(const char *c);
void CheckPlayer(const char *player);
dos::FILE *OpenModule(const char *bufstring);
dos::FILE *ShowModule(const char *bufstring);
/* What the key pressed in the countdown asks for, or no key. */
enum { COUNTDOWN_PLAY, COUNTDOWN_SKIP, COUNTDOWN_QUIT };
int Countdown(std::int16_t WAIT);
int PrintPicks(const char *const *paths, std::int64_t n, char end);
char **PlayerArgs(char **params, int length, const char *const *paths, std::int64_t n);
[[noreturn]] void HandOver(const char *player, char **args, dos::FILE *f);

#endif
