/*
 * The remembered picks: the history file read before the count pass, the
 * picks left out of the draw, and the pick written down at the hand-over.
 */
#include <cstdlib>
#include <cstring>

#include "tunepik.h"

/* Picks remembered by --no-repeat without a number, and the most it takes. */
constexpr std::int64_t DEFAULTREPEAT = 1000;
constexpr std::int64_t MAXREPEAT = 1000000000;
/* Where the history is kept, under the state folder. */
static const char STATEFOLDER[] = "tunepik";
static const char HISTORYFILE[] = "history";
static const char NOREPEAT[] = "--no-repeat";
static const char HISTORYOPTION[] = "--history=";
/* Never less than this part of the total weight is left to draw from. */
constexpr std::int64_t LEFTPART = 5;
/*
 * The end of a name that the filter of names looks at, and its bits for
 * each pick; and the bits of the filter of the last 8 bytes of names.
 */
constexpr std::size_t NAMEEND = 16;
constexpr std::size_t FILTERBITS = 64;
constexpr std::size_t TAILBITS = 32;

/* A remembered path: the weight of the candidates found for it, and whether it is left out. */
struct remembered {
	std::uint64_t hash;             /* 0 in a free slot */
	std::int64_t weight;
	int found, out;
};

static std::uint64_t NameKey(const char *path, std::size_t n);
static int HashOf(const char *path, std::uint64_t *hash, char *full);
static remembered *Slot(std::uint64_t hash);
static int Load(dos::linefile *f);
static int Rewrite(dos::linefile *f);

static std::int64_t keep = -1;          /* picks to remember; -1 when no option asks */
static char *histname;                  /* the file --history named, or null */
static char statefile[BUFSIZE];         /* the state folder's */
static const char *histpath;            /* the file in use */
static int inuse;                       /* the picks are remembered and left out */
static std::uint64_t *picks;            /* their hashes, oldest first */
static std::int64_t npicks;
static remembered *table;               /* the same, found by hash */
static std::size_t slots;               /* a power of 2 */
static std::uint64_t *filter;           /* a bit for the end of each one's name */
static std::size_t filterbits;          /* a power of 2 */
static std::uint64_t *tails;            /* a bit for the last 8 bytes of each long name */
static std::size_t tailbits;            /* a power of 2 */
static std::int64_t leftout;            /* how many of them are left out */
static char pick[BUFSIZE];              /* the pick, as it is written down */
static int picked;

/* Tells whether arg is one of the options of the history, its value good or not. */
int
IsHistoryOption(const char *arg)
{
	std::size_t n = sizeof NOREPEAT - 1;

	return (std::strncmp(arg, NOREPEAT, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) ||
	    std::strncmp(arg, HISTORYOPTION, sizeof HISTORYOPTION - 1) == 0;
}

/*
 * Takes an option that IsHistoryOption told: --no-repeat[=N] and
 * --history=FILE, which implies --no-repeat.  Returns 1, or 0 when its
 * value is not a number from 0 to MAXREPEAT or not a file name.
 */
int
TakeHistoryOption(const char *arg)
{
	const char *v;
	std::int64_t n = 0;

	if (std::strncmp(arg, HISTORYOPTION, sizeof HISTORYOPTION - 1) == 0) {
		v = arg + sizeof HISTORYOPTION - 1;
		if (*v == '\0')
			return 0;
		std::free(histname);
		histname = CopyString(v);
		if (keep < 0)
			keep = DEFAULTREPEAT;
		return 1;
	}
	v = arg + sizeof NOREPEAT - 1;
	if (*v == '\0') {
		keep = DEFAULTREPEAT;
		return 1;
	}
	if (*++v == '\0')
		return 0;
	for (; *v >= '0' && *v <= '9'; v++)
		if ((n = n * 10 + (*v - '0')) > MAXREPEAT)
			return 0;
	if (*v != '\0')
		return 0;
	keep = n;
	return 1;
}

/*
 * Returns NameEnd of the n bytes of path, read as the last two words, a
 * short path put at the end of them.
 */
static std::uint64_t
NameKey(const char *path, std::size_t n)
{
	unsigned char tail[NAMEEND] = {};
	std::uint64_t lo, hi;

	if (n >= NAMEEND) {
		std::memcpy(&lo, path + n - NAMEEND, 8);
		std::memcpy(&hi, path + n - 8, 8);
	} else {
		for (std::size_t i = 0; i < n; i++)
			tail[NAMEEND - n + i] = (unsigned char)path[i];
		std::memcpy(&lo, tail, 8);
		std::memcpy(&hi, tail + 8, 8);
	}
	return NameEnd(lo, hi);
}

/*
 * Tells whether the n bytes of path, as the launcher writes a candidate,
 * may be a remembered pick: always when they do not say.  Most candidates
 * are not, and the end of their name tells so at a small part of the cost
 * of making the path absolute.
 */
int
HistoryMaybe(const char *path, std::size_t n)
{
	std::uint64_t key;

	if (!HistoryOn())
		return 0;
	if ((key = NameKey(path, n)) == 0)
		return 1;
	return FilterHas(filter, key, 64 - __builtin_ctzll(filterbits));
}

/*
 * Returns the filter of name ends that HistoryMaybe reads, with the shift
 * that takes a NameEnd to its bit in *shift; null when no pick is remembered.
 */
const std::uint64_t *
HistoryFilter(int *shift)
{
	if (!HistoryOn())
		return nullptr;
	*shift = 64 - __builtin_ctzll(filterbits);
	return filter;
}

/*
 * Returns the filter of the last 8 bytes of the remembered picks' names
 * that are 8 bytes long or more, a bit for the top bits of the TailKey of
 * each, with the shift that takes a key to its bit in *shift; null when no
 * pick is remembered.
 */
const std::uint64_t *
HistoryTails(int *shift)
{
	if (!HistoryOn())
		return nullptr;
	*shift = 64 - __builtin_ctzll(tailbits);
	return tails;
}

/*
 * Puts in *hash the hash of path as the player is handed it, made absolute
 * and lexically normal, and that path in full (BUFSIZE bytes).  Returns 1,
 * or 0 when it has no such form.
 */
static int
HashOf(const char *path, std::uint64_t *hash, char *full)
{
	char native[BUFSIZE + 2];

	if (!dos::nativepath(native, sizeof native, path) ||
	    !dos::fullpath(native, full, BUFSIZE))
		return 0;
	*hash = MarkCheck(full, std::strlen(full));
	return 1;
}

/* Returns the slot of hash in the table: its own, or the free one where it would go. */
static remembered *
Slot(std::uint64_t hash)
{
	std::size_t i = (std::size_t)hash & (slots - 1);

	while (table[i].hash != 0 && table[i].hash != hash)
		i = (i + 1) & (slots - 1);
	return &table[i];
}

/*
 * Reads the last keep picks of the history open as f into picks and the
 * table.  Returns 1, or 0 on a read error.
 */
static int
Load(dos::linefile *f)
{
	char line[BUFSIZE], full[BUFSIZE];
	std::int64_t lines = 0, skip;
	std::uint64_t hash, tail, key;
	std::size_t n;
	remembered *r;
	int got;

	while ((got = dos::linenext(f, line, sizeof line)) > 0)
		lines++;
	if (got < 0)
		return 0;
	npicks = lines < keep ? lines : keep;
	skip = lines - npicks;
	if (npicks == 0)
		return 1;
	picks = static_cast<std::uint64_t *>(CheckedAlloc((std::size_t)npicks * sizeof *picks));
	for (slots = 2; slots < 2 * (std::size_t)npicks; slots *= 2)
		;
	table = static_cast<remembered *>(CheckedAlloc(slots * sizeof *table));
	std::memset(table, 0, slots * sizeof *table);
	for (filterbits = 64; filterbits < FILTERBITS * (std::size_t)npicks; filterbits *= 2)
		;
	filter = static_cast<std::uint64_t *>(CheckedAlloc(filterbits / 8));
	std::memset(filter, 0, filterbits / 8);
	for (tailbits = 64; tailbits < TAILBITS * (std::size_t)npicks; tailbits *= 2)
		;
	tails = static_cast<std::uint64_t *>(CheckedAlloc(tailbits / 8));
	std::memset(tails, 0, tailbits / 8);
	if (dos::linerewind(f) != 0)
		return 0;
	for (std::int64_t i = 0; i < lines; i++) {
		if ((got = dos::linenext(f, line, sizeof line)) <= 0)
			return 0;
		if (i < skip)
			continue;
		/* A line that is no path is remembered as one that nothing finds. */
		if (!HashOf(line, &hash, full))
			hash = 1;
		else {
			n = std::strlen(full);
			FilterAdd(filter, NameKey(full, n), 64 - __builtin_ctzll(filterbits));
			/* A full path has its last part after its last '/'. */
			if (n >= 8 && std::memchr(full + n - 8, '/', 8) == nullptr) {
				std::memcpy(&tail, full + n - 8, 8);
				key = TailKey(tail) >> (64 - __builtin_ctzll(tailbits));
				tails[key / 64] |= 1ULL << (key % 64);
			}
		}
		picks[i - skip] = hash;
		r = Slot(hash);
		r->hash = hash;
	}
	return 1;
}

/*
 * Reads the history, when an option asks for it, before the count pass.  A
 * history that cannot be read is told of on standard error, and the run
 * goes on as without it.
 */
void
HistoryLoad()
{
	dos::linefile *f;
	int absent;

	if (keep <= 0)
		return;
	if (histname != nullptr)
		histpath = histname;
	else if (dos::statepath(STATEFOLDER, HISTORYFILE, statefile, sizeof statefile))
		histpath = statefile;
	else {
		dos::warning("history", "~/.local/state/tunepik/history");
		return;
	}
	f = dos::lineopen(histpath, 0, &absent);
	if (f == nullptr && !absent) {
		dos::warning("history", histpath);
		return;
	}
	if (f != nullptr && !Load(f)) {
		dos::warning("history", histpath);
		dos::lineclose(f, 0);
		npicks = 0;
		return;
	}
	if (f != nullptr)
		dos::lineclose(f, 0);
	inuse = 1;
}

/* Tells whether remembered picks are looked for among the candidates. */
int
HistoryOn()
{
	return inuse && npicks > 0;
}

/*
 * Returns the weight that the count pass gives a candidate of weight at
 * path: 0 when it is a remembered pick, whose weight then grows by weight.
 */
std::int64_t
HistoryCount(const char *path, std::int64_t weight)
{
	char full[BUFSIZE];
	std::uint64_t hash;
	remembered *r;

	if (!HistoryOn() || !HistoryMaybe(path, std::strlen(path)) || !HashOf(path, &hash, full))
		return weight;
	r = Slot(hash);
	if (r->hash == 0)
		return weight;
	r->weight += weight;
	r->found = 1;
	return 0;
}

/*
 * After the count pass, whose tally counted was of the candidates that are
 * not remembered: leaves out the most recent picks, as many as leave at
 * least a fifth of the total weight, and brings the older back.  Returns
 * the weight to draw from; *exact tells whether the tallies of the count
 * pass are those of the walk, which they are not when a pick that was found
 * comes back.
 */
std::int64_t
HistoryDecide(std::int64_t counted, int *exact)
{
	std::int64_t total = counted, out = 0;
	remembered *r;

	*exact = 1;
	if (!HistoryOn())
		return counted;
	for (std::size_t i = 0; i < slots; i++)
		total += table[i].weight;
	for (std::int64_t i = npicks - 1; i >= 0 && total > 0; i--) {
		r = Slot(picks[i]);
		if (r->out)
			continue;
		if (LEFTPART * (total - out - r->weight) < total)
			break;
		r->out = 1;
		out += r->weight;
		leftout++;
	}
	for (std::size_t i = 0; i < slots; i++)
		if (table[i].found && !table[i].out)
			*exact = 0;
	return total - out;
}

/* Tells whether the walk passes over the candidate at path, a pick left out. */
int
HistoryLeftOut(const char *path)
{
	char full[BUFSIZE];
	std::uint64_t hash;

	if (leftout == 0 || !HistoryMaybe(path, std::strlen(path)) || !HashOf(path, &hash, full))
		return 0;
	return Slot(hash)->out;
}

/* Notes the pick announced, as the history writes it, for HistoryRecord. */
void
HistoryNote(const char *path)
{
	std::uint64_t hash;

	picked = inuse && HashOf(path, &hash, pick);
}

/*
 * Writes the history of f again, its last picks but one and the pick after
 * them, in a new file put in its place.  Returns 1, or 0 on an error.
 */
static int
Rewrite(dos::linefile *f)
{
	char line[BUFSIZE];
	std::int64_t lines = 0, skip;
	int got;

	while ((got = dos::linenext(f, line, sizeof line)) > 0)
		lines++;
	if (got < 0 || dos::linerewind(f) != 0)
		return 0;
	skip = lines - (keep - 1);
	for (std::int64_t i = 0; i < lines; i++) {
		if (dos::linenext(f, line, sizeof line) <= 0)
			return 0;
		if (i >= skip && dos::lineput(f, line) != 0)
			return 0;
	}
	return dos::lineput(f, pick) == 0;
}

/*
 * Adds the pick that HistoryNote noted to the history, under its lock, and
 * keeps the last picks that it remembers.  A failure is told of on
 * standard error and changes nothing.
 */
void
HistoryRecord()
{
	dos::linefile *f;
	int absent;

	if (!picked)
		return;
	picked = 0;
	f = dos::lineopen(histpath, 1, &absent);
	if (f == nullptr) {
		dos::warning("history", histpath);
		return;
	}
	if (!Rewrite(f)) {
		dos::warning("history", histpath);
		dos::lineclose(f, 0);
		return;
	}
	if (dos::lineclose(f, 1) != 0)
		dos::warning("history", histpath);
}
