/*
 * The list file as a catalogue: one module a line with an optional weight.
 * The count pass sums the weights; the walk pass reads again to the entry
 * that covers the drawn position.  Both cut the entries where they lie in
 * the stream's buffer, the count the usual lines many at a time, and read
 * with fgets only those that need the text reading's rules.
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

/*
 * The reading of a list: the bytes of the stream's buffer mapped from the
 * stream's position on, and the last entry read.
 */
struct listreader {
	dos::FILE *f;
	int plain;                      /* map the bytes in plain C, cut one entry at a time */
	const char *base;               /* the bytes mapped */
	std::size_t n;                  /* how many */
	std::size_t p;                  /* where the next entry starts among them */
	std::size_t taken;              /* how many the stream has been told are read */
	std::size_t odd;                /* the first odd byte at or after p, once p passes the last */
	std::int64_t at;                /* the offset in the file of base[0] */
	bytemaps maps;
	std::uint64_t weights[MAPWORDS];        /* where CutLines found weights start */
	std::int64_t start;             /* the offset in the file of the last entry */
	const char *entry;              /* that entry in place, line end left out, or null */
	std::size_t len;                /* its length */
};

/* What FastEntry found at the next entry. */
enum { TAKEN, AWKWARD, UNENDED };

/*
 * The 64 bits of map from bit from on, as one word.  Two words, shifted in
 * two steps so that no shift goes past 63: a scan then takes no branch that
 * depends on where a word of the map ends.
 */
static inline std::uint64_t
Bits(const std::uint64_t *map, std::size_t from)
{
	std::size_t i = from / 64, s = from % 64;

	return map[i] >> s | map[i + 1] << 1 << (63 - s);
}

/*
 * Returns the first bit set in map from bit from on.  The bit after the last
 * byte mapped is set in every map, so there always is one.
 */
static inline std::size_t
NextSet(const std::uint64_t *map, std::size_t from)
{
	std::uint64_t w;

	while ((w = Bits(map, from)) == 0)
		from += 64;
	return from + (std::size_t)__builtin_ctzll(w);
}

/*
 * Returns the first bit clear in map from bit from on, or limit when there
 * is none before it.  The words past the last byte are clear, so there is
 * one.
 */
static inline std::size_t
NextClear(const std::uint64_t *map, std::size_t from, std::size_t limit)
{
	std::uint64_t w;

	while ((w = ~Bits(map, from)) == 0)
		from += 64;
	from += (std::size_t)__builtin_ctzll(w);
	return from < limit ? from : limit;
}

/* Tells the stream that the bytes before the next entry are read. */
static void
Take(listreader *r)
{
	if (r->p > r->taken) {
		dos::fskip(r->f, r->p - r->taken);
		r->taken = r->p;
	}
}

/*
 * Maps the bytes from the stream's position on, with more read after those
 * in the stream's buffer when more is set.  Returns how many there are: 0
 * at the end.
 */
static std::size_t
Remap(listreader *r, int more)
{
	std::size_t n;

	Take(r);
	r->base = more ? dos::fpeekmore(r->f, &n) : dos::fpeek(r->f, &n);
	r->at = dos::ftell(r->f);
	r->n = n < MAPSIZE ? n : MAPSIZE;
	r->p = r->taken = r->odd = 0;
	MapBytes(r->base, r->n, &r->maps, r->plain);
	/* The bit after the last byte ends every scan. */
	r->maps.lf[r->n / 64] |= 1ULL << r->n % 64;
	r->maps.odd[r->n / 64] |= 1ULL << r->n % 64;
	r->maps.word[r->n / 64] |= 1ULL << r->n % 64;
	r->maps.weight[r->n / 64] |= 1ULL << r->n % 64;
	r->odd = NextSet(r->maps.odd, 0);
	return r->n;
}

/* Tells whether atoi skips c as leading white space. */
static inline int
IsBlank(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * Returns the weight text from byte at to the next weight delimiter, as atoi
 * reads it.  atoi stops at the delimiter, which is no digit; only leading
 * white space could take it past, into the next line.
 */
static inline std::int16_t
WeightAt(const listreader *r, std::size_t at)
{
	const char *s = r->base + at, *end;
	std::uint16_t v = 0;

	/* The usual weight, digits alone, read as atoi reads them but with less to test. */
	if ((unsigned char)(*s - '0') < 10) {
		do
			v = (std::uint16_t)(v * 10u + (unsigned)(*s++ - '0'));
		while ((unsigned char)(*s - '0') < 10);
		return (std::int16_t)v;
	}
	if (!IsBlank(*s))
		return tunepik::atoi(s);
	end = r->base + NextSet(r->maps.weight, at);
	while (s < end && IsBlank(*s))
		s++;
	return s < end ? tunepik::atoi(s) : 0;
}

/*
 * Cuts the next entry where it lies, as CutEntry would cut it as fgets reads
 * it: possible when it is a whole line in the mapped bytes, short enough,
 * with no CR but one before its line feed, no NUL and no Ctrl-Z.  The line
 * feed ends a path and a weight as the end of the entry does, so the cut
 * stops at it.  Returns TAKEN with the weight in *weight, AWKWARD when the
 * entry needs the text reading, UNENDED when its line runs past the bytes.
 */
static inline int
FastEntry(listreader *r, std::int16_t *weight)
{
	const bytemaps *m = &r->maps;
	std::size_t p = r->p, lf, end, word, cut;

	lf = NextSet(m->lf, p);
	if (lf == r->n)
		return UNENDED;
	end = lf;
	if (r->odd < p)
		r->odd = NextSet(m->odd, p);
	if (r->odd < lf) {
		if (r->odd != lf - 1 || r->base[r->odd] != '\r')
			return AWKWARD;
		end = lf - 1;
	}
	/* The text reading takes at most LINESIZE - 1 bytes, the line feed among them. */
	if (end - p > (std::size_t)LINESIZE - 2)
		return AWKWARD;
	r->start = r->at + (std::int64_t)p;
	r->entry = r->base + p;
	r->len = end - p;
	r->p = lf + 1;
	*weight = 1;
	/*
	 * The usual line lies in one word of each map from p on, and the cut
	 * takes a few operations on them.  The bits from end on are set, as
	 * the CR or LF there is a delimiter of both kinds.
	 */
	if (end - p < 63) {
		std::uint64_t past = ~0ULL << (end - p), ends, starts;

		ends = Bits(m->word, p) | past;
		if (~ends == 0)
			return TAKEN;
		cut = (std::size_t)__builtin_ctzll(ends &
		    ~0ULL << __builtin_ctzll(~ends));
		if (cut == end - p)
			return TAKEN;
		starts = ~(Bits(m->weight, p) | past) & ~0ULL << (cut + 1);
		if (starts != 0)
			*weight = WeightAt(r, p + (std::size_t)__builtin_ctzll(starts));
		return TAKEN;
	}
	/* A longer one takes scans; the CR or LF at end ends them. */
	word = NextClear(m->word, p, end);
	if (word == end)
		return TAKEN;
	cut = NextSet(m->word, word);
	if (cut == end)
		return TAKEN;
	word = NextClear(m->weight, cut + 1, end);
	if (word != end)
		*weight = WeightAt(r, word);
	return TAKEN;
}

/*
 * Reads the next entry into line (LINESIZE bytes) with fgets and cuts it.
 * Returns 1 with its weight in *weight, or 0 at the end of the file.
 */
static int
SlowEntry(listreader *r, char *line, std::int16_t *weight)
{
	std::int64_t now;

	Take(r);
	r->start = dos::ftell(r->f);
	r->entry = nullptr;
	if (dos::fgets(line, LINESIZE, r->f) == nullptr)
		return 0;
	*weight = CutEntry(line);
	/* Unless fgets went past them, the bytes mapped are still those of the stream. */
	now = dos::ftell(r->f);
	if (now - r->at < (std::int64_t)r->n)
		r->p = r->taken = (std::size_t)(now - r->at);
	else
		Remap(r, 0);
	return 1;
}

/* Starts reading entries from the stream's position on. */
static void
StartReading(listreader *r, dos::FILE *f, int plain)
{
	r->f = f;
	r->plain = plain;
	r->p = r->taken = 0;
	Remap(r, 0);
}

/*
 * Reads the next entry: in place when it can, else into line (LINESIZE
 * bytes).  Returns 1 with its weight in *weight, its offset in r->start and,
 * when it was cut in place, its bytes in r->entry; 0 at the end of the file.
 */
static inline int
NextEntry(listreader *r, char *line, std::int16_t *weight)
{
	std::size_t n;

	for (;;) {
		int got = r->p < r->n ? FastEntry(r, weight) : UNENDED;

		if (got == TAKEN)
			return 1;
		/*
		 * A line that runs past the bytes mapped: map again from its
		 * start, reading more when they are all the stream holds.
		 */
		if (got == UNENDED && (r->p > 0 ? Remap(r, 0) > 0 :
		    (n = r->n) < MAPSIZE && Remap(r, 1) > n))
			continue;
		return SlowEntry(r, line, weight);
	}
}

/*
 * Returns the path of the entry last read, as the walk hands it on: cut in
 * line (LINESIZE bytes at least) when it was read in place.
 */
static char *
EntryPath(const listreader *r, char *line)
{
	/* The entry as fgets reads it: CRs dropped, the line feed kept. */
	if (r->entry != nullptr) {
		std::memcpy(line, r->entry, r->len);
		line[r->len] = '\n';
		line[r->len + 1] = '\0';
		CutEntry(line);
	}
	return line;
}

/*
 * Returns the weight that the count gives the entry last read, of weight:
 * none when it is a remembered pick.  The path of an entry read in place is
 * cut only when the end of its name may be a remembered one's.
 */
static std::int64_t
EntryWeight(const listreader *r, char *line, std::int16_t weight)
{
	std::size_t p, end, word;

	if (r->entry != nullptr) {
		p = (std::size_t)(r->entry - r->base);
		end = p + r->len;
		/* The CR or LF at end is a delimiter, and stops the scan. */
		word = NextClear(r->maps.word, p, end);
		/* An entry without a word is handed on whole, its line feed too. */
		if (word < end && !HistoryMaybe(r->entry, NextSet(r->maps.word, word) - p))
			return weight;
	}
	return HistoryCount(EntryPath(r, line), weight);
}

/*
 * Returns a + b as a word of numbers many words long, with the carry out of
 * its last bit in *carry; b holds the carry into its first.
 */
static inline std::uint64_t
AddWords(std::uint64_t a, std::uint64_t b, std::uint64_t *carry)
{
	std::uint64_t s;

	*carry = __builtin_add_overflow(a, b, &s);
	return s;
}

/*
 * Returns the number of bits set in x.  The build targets every x86-64, so
 * g++ makes __builtin_popcountll a library call; these few adds inline.
 */
static inline std::int64_t
Popcount(std::uint64_t x)
{
	x -= x >> 1 & 0x5555555555555555ULL;
	x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
	x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
	return (std::int64_t)((x * 0x0101010101010101ULL) >> 56);
}

/* Returns the bits of word k of a map that stand for the bytes before end. */
static inline std::uint64_t
Before(std::size_t end, std::size_t k)
{
	return end >= 64 * k + 64 ? ~0ULL : end > 64 * k ? (1ULL << (end - 64 * k)) - 1 : 0;
}

/* Clears the weights that CutLines left from end up to the word of last. */
static void
DropWeights(listreader *r, std::size_t end, std::size_t last)
{
	for (std::size_t k = end / 64; k <= last / 64; k++)
		r->weights[k] &= Before(end, k);
}

/*
 * Cuts at once the lines from the next entry on that FastEntry would take
 * as they are, up to the first it would not, the end of the bytes mapped or
 * the word of the maps in which there are limit of them.  Each step of the
 * cut is an addition over the words of the maps: a line's start bit added
 * to a run of set bits that begins there carries to the run's end, every
 * line at once, and no run goes past its line's line feed, so that a carry
 * into a word never meets a start bit.  Leaves a bit at the first byte of
 * each weight in r->weights and the number of lines in *lines, and returns
 * where they end: r->p when there are none.
 */
static std::size_t
CutLines(listreader *r, std::int64_t limit, std::int64_t *lines)
{
	const bytemaps *m = &r->maps;
	std::size_t k = r->p / 64, end = r->p, first;
	std::uint64_t from = ~0ULL << r->p % 64, atin = 1ULL << r->p % 64;
	std::uint64_t lf, word, weight, skip, at, cut, trouble, cutin = 0, weightin = 0;
	std::int64_t n = 0;

	for (;; k++) {
		lf = m->lf[k] & from;
		word = m->word[k];
		weight = m->weight[k];
		/*
		 * A CR just before a line feed is dropped; any other odd byte
		 * stops the cut, as does a line too long to take whole.  The bit
		 * after the bytes is odd, so the cut always stops.
		 */
		trouble = m->odd[k] & from & ~(weight & (lf >> 1 | m->lf[k + 1] << 63));
		if (lf != 0) {
			first = 64 * k + (std::size_t)__builtin_ctzll(lf);
			if (first - end > (std::size_t)LINESIZE - 2)
				trouble |= lf & (0 - lf);
		}
		lf &= (trouble & (0 - trouble)) - 1;
		n += Popcount(lf);
		/* The path starts past the delimiters at the line's start... */
		skip = word & ~lf;
		at = AddWords(skip, lf << 1 | atin, &atin) & ~skip;
		atin |= lf >> 63;
		/* ... and ends at the next one, or at the line end, where there is no weight... */
		cut = AddWords(~word, at | cutin, &cutin) & word & ~lf;
		/* ... which starts past the weight delimiters after it. */
		skip = weight & ~lf;
		r->weights[k] = AddWords(skip, cut << 1 | weightin, &weightin) & ~skip & ~lf;
		weightin |= cut >> 63;
		if (lf != 0)
			end = 64 * k + 64 - (std::size_t)__builtin_clzll(lf);
		if (trouble != 0 || n >= limit)
			break;
		from = ~0ULL;
	}
	/* The weights of the line that stopped the cut are not its own. */
	DropWeights(r, end, 64 * k);
	*lines = n;
	return end;
}

/*
 * Shortens the lines that CutLines cut up to end to the first lines of
 * them: returns where these end.
 */
static std::size_t
FirstLines(listreader *r, std::size_t end, std::int64_t lines)
{
	std::size_t k = r->p / 64, stop = r->p;
	std::uint64_t lf;
	std::int64_t n;

	for (; lines > 0; k++) {
		lf = r->maps.lf[k] & ~Before(stop, k) & Before(end, k);
		for (n = Popcount(lf); n > lines; n--)
			lf &= ~(1ULL << (63 - __builtin_clzll(lf)));
		if (lf != 0)
			stop = 64 * k + 64 - (std::size_t)__builtin_clzll(lf);
		lines -= n;
	}
	DropWeights(r, stop, end);
	return stop;
}

/* Returns the number of line feeds from the next entry up to before. */
static std::int64_t
LinesBefore(const listreader *r, std::size_t before)
{
	std::int64_t n = 0;

	for (std::size_t k = r->p / 64; 64 * k < before; k++)
		n += Popcount(r->maps.lf[k] & ~Before(r->p, k) & Before(before, k));
	return n;
}

/*
 * Returns the weight that starts at byte y of the lines that TakeLines
 * takes, less 1: one that is not a single digit, which is rare.  Before a
 * negative one, the tally, extra more than that of marks and the lines
 * before y, was at a peak.
 */
[[gnu::cold]] static std::int64_t
OtherWeight(const listreader *r, std::size_t y, checkpoints *marks, std::int64_t extra)
{
	std::int16_t w = WeightAt(r, y);
	std::int64_t before;

	if (w < 0 && (before = LinesBefore(r, y)) > 0 &&
	    marks->tally + before + extra > marks->peak)
		marks->peak = marks->tally + before + extra;
	return w - 1;
}

/*
 * Takes the lines that CutLines cut up to end, lines of them, as entries:
 * adds their weights to *sum and to the tally of marks.
 */
static void
TakeLines(listreader *r, std::size_t end, std::int64_t lines, checkpoints *marks,
    std::int64_t *sum)
{
	const char *base = r->base, *text;
	std::int64_t extra = 0;
	std::uint64_t weights;
	unsigned d;

	for (std::size_t k = r->p / 64; 64 * k < end; k++)
		for (weights = r->weights[k]; weights != 0; weights &= weights - 1) {
			text = base + 64 * k + __builtin_ctzll(weights);
			/* The usual weight is one digit; a weight is never the last byte of its line. */
			d = (unsigned char)(text[0] - '0');
			if (d < 10 && (unsigned char)(text[1] - '0') >= 10)
				extra += (std::int64_t)d - 1;
			else
				extra += OtherWeight(r, (std::size_t)(text - base), marks, extra);
		}
	r->p = end;
	marks->left -= lines;
	marks->tally += lines + extra;
	if (marks->tally > marks->peak)
		marks->peak = marks->tally;
	*sum += lines + extra;
}

std::int64_t
CountEntries(dos::FILE *f, int plain, checkpoints *marks)
{
	listreader r;
	char line[LINESIZE];
	std::int64_t num = 0, sum = 0, lines;
	std::int64_t weight;
	std::int16_t cut;
	std::size_t end;
	/* The bulk cut does not look at paths, which the remembered picks need. */
	int remember = HistoryOn(), each = plain || remember;

	StartReading(&r, f, plain);
	for (;;) {
		/* The usual lines all at once, up to one that takes a checkpoint; the others one by one. */
		if (!each && r.p < r.n && marks->left > 1 &&
		    (end = CutLines(&r, marks->left, &lines)) > r.p) {
			if (lines >= marks->left) {
				lines = marks->left - 1;
				end = FirstLines(&r, end, lines);
			}
			TakeLines(&r, end, lines, marks, &sum);
			num += lines;
			continue;
		}
		if (!NextEntry(&r, line, &cut))
			break;
		weight = remember ? EntryWeight(&r, line, cut) : cut;
		MarkEntry(marks, r.start, 0, weight);
		sum += weight;
		num++;
	}
	weighted += sum;
	return num;
}

int
WalkEntries(dos::FILE *f, int plain, char *string)
{
	listreader r;
	std::int16_t weight;

	StartReading(&r, f, plain);
	while (NextEntry(&r, string, &weight)) {
		/* A pick left out weighs nothing and ends no walk. */
		if (HistoryOn() && HistoryLeftOut(EntryPath(&r, string)))
			continue;
		weighted -= weight;
		if (weighted > 0)
			continue;
		EntryPath(&r, string);
		return 1;
	}
	return 0;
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
	dos::FILE *f;
	std::int64_t num;

	f = dos::fopen(filename, "r");
	if (f == nullptr)
		OpenFailed(filename);
	StartMarks(f, marks);
	dos::printf("Reading in list-file %s.\n", filename);
	num = IsPlaylist(filename) ? CountPlaylist(f, filename, marks) :
	    CountEntries(f, 0, marks);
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
	if (IsPlaylist(filename) ? WalkPlaylist(f, filename, string) :
	    WalkEntries(f, 0, string))
		return;
	dos::printf("The list-file %s seems to have spontaneously shortened.\n"
	    "What gives?\n", filename);
	dos::exit(1);
}
