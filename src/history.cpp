/*
 * The remembered picks: the history file read before the count pass, the
 * picks left out of the draw, and the picks of the run written down after
 * the countdown.  All of it is kept in the history that main owns.
 */
#include <cstdio>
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
/* The first line of the history, which makes it a playlist whatever its name. */
static const char PLAYLISTHEAD[] = "#EXTM3U";
/* Never less than this part of the total weight is left to draw from. */
constexpr std::int64_t LEFTPART = 5;
/*
 * The end of a name that the filter of names looks at, and its bits for
 * each pick; and the bits of the filter of the last 12 bytes of names.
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
static remembered *Slot(const history *h, std::uint64_t hash);
static int NextPick(dos::linefile *f, char *line);
static int Load(history *h, dos::linefile *f);
static int Rewrite(const history *h, dos::linefile *f);

/* Tells whether arg is one of the options of the history, its value good or not. */
int
IsHistoryOption(const char *arg)
{
	std::size_t n = sizeof NOREPEAT - 1;

	return (std::strncmp(arg, NOREPEAT, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) ||
	    std::strncmp(arg, HISTORYOPTION, sizeof HISTORYOPTION - 1) == 0;
}

/*
 * Takes an option that IsHistoryOption told into h: --no-repeat[=N] and
 * --history=FILE, which implies --no-repeat.  Returns 1, or 0 when its
 * value is not a number from 0 to MAXREPEAT or not a file name.
 */
int
TakeHistoryOption(history *h, const char *arg)
{
	const char *v;
	std::int64_t n = 0;

	if (std::strncmp(arg, HISTORYOPTION, sizeof HISTORYOPTION - 1) == 0) {
		v = arg + sizeof HISTORYOPTION - 1;
		if (*v == '\0')
			return 0;
		std::free(h->name);
		h->name = CopyString(v);
		if (!h->asked)
			h->keep = DEFAULTREPEAT;
		h->asked = 1;
		return 1;
	}
	v = arg + sizeof NOREPEAT - 1;
	if (*v == '\0') {
		h->keep = DEFAULTREPEAT;
		h->asked = 1;
		return 1;
	}
	if (*++v == '\0')
		return 0;
	for (; *v >= '0' && *v <= '9'; v++)
		if ((n = n * 10 + (*v - '0')) > MAXREPEAT)
			return 0;
	if (*v != '\0')
		return 0;
	h->keep = n;
	h->asked = 1;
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
 * may be a pick that h remembers: always when they do not say.  Most
 * candidates are not, and the end of their name tells so at a small part
 * of the cost of making the path absolute.
 */
int
HistoryMaybe(const history *h, const char *path, std::size_t n)
{
	std::uint64_t key;

	if (!HistoryOn(h))
		return 0;
	if ((key = NameKey(path, n)) == 0)
		return 1;
	return FilterHas(h->filter, key, 64 - __builtin_ctzll(h->filterbits));
}

/*
 * Returns the filter of name ends that HistoryMaybe reads, with the shift
 * that takes a NameEnd to its bit in *shift; null when h remembers no pick.
 */
const std::uint64_t *
HistoryFilter(const history *h, int *shift)
{
	if (!HistoryOn(h))
		return nullptr;
	*shift = 64 - __builtin_ctzll(h->filterbits);
	return h->filter;
}

/*
 * Returns the filter of the last 12 bytes of the names of the picks that h
 * remembers that are 12 bytes long or more, a bit for the top bits of the
 * TailKey of each, with the shift that takes a key to its bit in *shift;
 * null when h remembers no pick.
 */
const std::uint64_t *
HistoryTails(const history *h, int *shift)
{
	if (!HistoryOn(h))
		return nullptr;
	*shift = 64 - __builtin_ctzll(h->tailbits);
	return h->tails;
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

/* Returns the slot of hash in the table of h: its own, or the free one where it would go. */
static remembered *
Slot(const history *h, std::uint64_t hash)
{
	std::size_t i = (std::size_t)hash & (h->slots - 1);

	while (h->table[i].hash != 0 && h->table[i].hash != hash)
		i = (i + 1) & (h->slots - 1);
	return &h->table[i];
}

/*
 * Reads the next pick of the history open as f into line (BUFSIZE bytes),
 * passing over the lines of a playlist that are no path.  Returns what
 * linenext returns.
 */
static int
NextPick(dos::linefile *f, char *line)
{
	int got;

	while ((got = dos::linenext(f, line, BUFSIZE)) > 0 && line[0] == '#')
		;
	return got;
}

/*
 * Reads the last keep picks of the history open as f into the picks of h
 * and its table.  Returns 1, or 0 on a read error.
 */
static int
Load(history *h, dos::linefile *f)
{
	char line[BUFSIZE], full[BUFSIZE];
	std::int64_t lines = 0, skip;
	std::uint64_t hash, tail, key;
	std::uint32_t front;
	std::size_t n;
	int got;

	while ((got = NextPick(f, line)) > 0)
		lines++;
	if (got < 0)
		return 0;
	h->npicks = lines < h->keep ? lines : h->keep;
	skip = lines - h->npicks;
	if (h->npicks == 0)
		return 1;
	h->picks = static_cast<std::uint64_t *>(CheckedAlloc((std::size_t)h->npicks *
	    sizeof *h->picks));
	for (h->slots = 2; h->slots < 2 * (std::size_t)h->npicks; h->slots *= 2)
		;
	h->table = static_cast<remembered *>(CheckedAlloc(h->slots * sizeof *h->table));
	std::memset(h->table, 0, h->slots * sizeof *h->table);
	for (h->filterbits = 64; h->filterbits < FILTERBITS * (std::size_t)h->npicks;
	    h->filterbits *= 2)
		;
	h->filter = static_cast<std::uint64_t *>(CheckedAlloc(h->filterbits / 8));
	std::memset(h->filter, 0, h->filterbits / 8);
	for (h->tailbits = 64; h->tailbits < TAILBITS * (std::size_t)h->npicks; h->tailbits *= 2)
		;
	h->tails = static_cast<std::uint64_t *>(CheckedAlloc(h->tailbits / 8));
	std::memset(h->tails, 0, h->tailbits / 8);
	if (dos::linerewind(f) != 0)
		return 0;
	for (std::int64_t i = 0; i < lines; i++) {
		if ((got = NextPick(f, line)) <= 0)
			return 0;
		if (i < skip)
			continue;
		/* A line that is no path is remembered as one that nothing finds. */
		if (!HashOf(line, &hash, full))
			hash = 1;
		else {
			n = std::strlen(full);
			FilterAdd(h->filter, NameKey(full, n), 64 - __builtin_ctzll(h->filterbits));
			/* A full path has its last part after its last '/'. */
			if (n >= 12 && std::memchr(full + n - 12, '/', 12) == nullptr) {
				std::memcpy(&tail, full + n - 8, 8);
				std::memcpy(&front, full + n - 12, 4);
				key = TailKey(front, tail) >> (64 - __builtin_ctzll(h->tailbits));
				h->tails[key / 64] |= 1ULL << (key % 64);
			}
		}
		h->picks[i - skip] = hash;
		Slot(h, hash)->hash = hash;
	}
	return 1;
}

/*
 * Reads the history into h, when an option asked for it, before the count
 * pass.  A history that cannot be read is told of on standard error, and
 * the run goes on as without it.
 */
void
HistoryLoad(history *h)
{
	dos::linefile *f;
	int absent;

	if (h->keep <= 0)
		return;
	if (h->name != nullptr)
		h->path = h->name;
	else if (dos::statepath(STATEFOLDER, HISTORYFILE, h->statefile, sizeof h->statefile))
		h->path = h->statefile;
	else {
		dos::warning("history", "~/.local/state/tunepik/history");
		return;
	}
	f = dos::lineopen(h->path, 0, &absent);
	if (f == nullptr && !absent) {
		dos::warning("history", h->path);
		return;
	}
	if (f != nullptr && !Load(h, f)) {
		dos::warning("history", h->path);
		dos::lineclose(f, 0);
		h->npicks = 0;
		return;
	}
	if (f != nullptr)
		dos::lineclose(f, 0);
	h->inuse = 1;
}

/* Tells whether the picks that h remembers, when it is given, are looked for among the candidates. */
int
HistoryOn(const history *h)
{
	return h != nullptr && h->inuse && h->npicks > 0;
}

/*
 * Returns the weight that the count pass gives a candidate of weight at
 * path: 0 when it is a pick that h remembers, whose weight then grows by
 * weight.
 */
std::int64_t
HistoryCount(history *h, const char *path, std::int64_t weight)
{
	char full[BUFSIZE];
	std::uint64_t hash;
	remembered *r;

	if (!HistoryOn(h) || !HistoryMaybe(h, path, std::strlen(path)) ||
	    !HashOf(path, &hash, full))
		return weight;
	r = Slot(h, hash);
	if (r->hash == 0)
		return weight;
	r->weight += weight;
	r->found = 1;
	return 0;
}

/*
 * Returns the number of the pick that h remembers which the candidate at
 * path is, from 0, or -1 when it is none.  A number stands for one path
 * however many candidates name it.
 */
std::int64_t
HistoryWhich(const history *h, const char *path)
{
	char full[BUFSIZE];
	std::uint64_t hash;
	const remembered *r;

	if (!HistoryOn(h) || !HistoryMaybe(h, path, std::strlen(path)) ||
	    !HashOf(path, &hash, full))
		return -1;
	r = Slot(h, hash);
	return r->hash != 0 ? r - h->table : -1;
}

/* Tells whether HistoryDecide left out the remembered pick of number i. */
int
HistoryOut(const history *h, std::int64_t i)
{
	return h->table[i].out;
}

/*
 * After the count pass, whose tally counted was of the candidates that h
 * does not remember: leaves out the most recent picks, as many as leave at
 * least a fifth of the total weight, and brings the older back.  Returns
 * the weight to draw from; *exact tells whether the tallies of the count
 * pass are those of the walk, which they are not when a pick that was found
 * comes back.
 */
std::int64_t
HistoryDecide(history *h, std::int64_t counted, int *exact)
{
	std::int64_t total = counted, out = 0;
	remembered *r;

	*exact = 1;
	if (!HistoryOn(h))
		return counted;
	for (std::size_t i = 0; i < h->slots; i++)
		total += h->table[i].weight;
	for (std::int64_t i = h->npicks - 1; i >= 0 && total > 0; i--) {
		r = Slot(h, h->picks[i]);
		if (r->out)
			continue;
		if (LEFTPART * (total - out - r->weight) < total)
			break;
		r->out = 1;
		out += r->weight;
		h->leftout++;
	}
	for (std::size_t i = 0; i < h->slots; i++)
		if (h->table[i].found && !h->table[i].out)
			*exact = 0;
	return total - out;
}

/* Tells whether the walk passes over the candidate at path, a pick that h leaves out. */
int
HistoryLeftOut(const history *h, const char *path)
{
	char full[BUFSIZE];
	std::uint64_t hash;

	if (h == nullptr || h->leftout == 0 || !HistoryMaybe(h, path, std::strlen(path)) ||
	    !HashOf(path, &hash, full))
		return 0;
	return Slot(h, hash)->out;
}

/*
 * Adds the pick announced to those of the run that HistoryRecord writes
 * down after the others noted, in the form the history writes it.
 */
void
HistoryNote(history *h, const char *path)
{
	char full[BUFSIZE], why[BUFSIZE + 64];
	std::uint64_t hash;
	char **grown;

	if (!h->inuse || !HashOf(path, &hash, full))
		return;
	/* Such a name would read back as two picks, or as another. */
	if (std::strpbrk(full, "\r\n") != nullptr) {
		std::snprintf(why, sizeof why, "not recorded: %s: its name holds a line break",
		    full);
		dos::warnwhy("history", h->path, why);
		return;
	}
	if (h->nnoted == h->noteroom) {
		h->noteroom = h->noteroom > 0 ? 2 * h->noteroom : 1;
		grown = static_cast<char **>(std::realloc(h->noted,
		    (std::size_t)h->noteroom * sizeof *grown));
		if (grown == nullptr)
			MemError();
		h->noted = grown;
	}
	h->noted[h->nnoted++] = CopyString(full);
}

/*
 * Writes the history of f again, in a new file put in its place: the line
 * that makes it a playlist, the last of its picks, as many as the most of
 * keep and DEFAULTREPEAT with those noted, and the picks noted after them.
 * Returns 1, or 0 on an error.
 */
static int
Rewrite(const history *h, dos::linefile *f)
{
	char line[BUFSIZE];
	std::int64_t lines = 0, skip;
	int got;

	while ((got = NextPick(f, line)) > 0)
		lines++;
	if (got < 0 || dos::linerewind(f) != 0)
		return 0;
	/* A run that remembers few picks leaves the others' for the runs that remember more. */
	skip = lines + h->nnoted - (h->keep > DEFAULTREPEAT ? h->keep : DEFAULTREPEAT);
	if (dos::lineput(f, PLAYLISTHEAD) != 0)
		return 0;
	for (std::int64_t i = 0; i < lines; i++) {
		if (NextPick(f, line) <= 0)
			return 0;
		if (i >= skip && dos::lineput(f, line) != 0)
			return 0;
	}
	for (std::int64_t i = 0; i < h->nnoted; i++)
		if (lines + i >= skip && dos::lineput(f, h->noted[i]) != 0)
			return 0;
	return 1;
}

/*
 * Adds the picks that HistoryNote noted to the history, under its lock, and
 * keeps the last picks that it remembers; they are then no longer noted.
 * A failure is told of on standard error and changes nothing.
 */
void
HistoryRecord(history *h)
{
	dos::linefile *f;
	int absent;

	if (h->nnoted == 0)
		return;
	f = dos::lineopen(h->path, 1, &absent);
	if (f == nullptr)
		dos::warning("history", h->path);
	else if (!Rewrite(h, f)) {
		dos::warning("history", h->path);
		dos::lineclose(f, 0);
	} else if (dos::lineclose(f, 1) != 0)
		dos::warning("history", h->path);
	for (std::int64_t i = 0; i < h->nnoted; i++)
		std::free(h->noted[i]);
	h->nnoted = 0;
}
