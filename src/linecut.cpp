/*
 * The count pass over a list file: the usual lines are cut where they lie in
 * the stream's buffer, many of a 64-byte word of the byte maps at once in a
 * few bit operations, and only the others are read with fgets.
 */
#include <cstring>
#include <initializer_list>

/* As tunepik.h tells TUNEPIK_AVX2. */
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "linecut.h"

static void Take(listreader *r);
static void StartReader(listreader *r, dos::FILE *f, int plain);
static std::size_t Remap(listreader *r, int more);
static int IsBlank(char c);
static std::int16_t WeightAt(const listreader *r, std::size_t at);
static void DropWeights(listreader *r, std::size_t end, std::size_t last);
static std::size_t CutLinesIn(listreader *r, std::int64_t limit, std::int64_t *lines);
#ifdef TUNEPIK_AVX2
static std::size_t CutLinesWide(listreader *r, std::int64_t limit, std::int64_t *lines);
#endif
static std::size_t CutLines(listreader *r, std::int64_t limit, std::int64_t *lines);
static std::size_t FirstLines(listreader *r, std::size_t end, std::int64_t lines);
static std::int64_t OtherWeight(const listreader *r, std::size_t y, checkpoints *marks,
    std::int64_t extra);
static std::int64_t TakeWord(const listreader *r, std::size_t k, std::uint64_t weights,
    checkpoints *marks, std::int64_t extra);
#ifdef TUNEPIK_AVX2
static std::int64_t WeightsWide(const listreader *r, std::size_t end, checkpoints *marks);
#endif
static void TakeLines(listreader *r, std::size_t end, std::int64_t lines, std::int64_t less,
    checkpoints *marks, std::int64_t *sum);
static int TakeMarked(listreader *r, checkpoints *marks, std::int64_t *sum, char *line,
    history *hist);
static int SlowEntry(listreader *r, char *line, std::int16_t *weight, std::uint64_t *check);
static std::int64_t LineWeight(const listreader *r, std::size_t at);
static std::int64_t Count(const std::uint64_t *map, std::size_t lo, std::size_t hi);
static std::int64_t Positive(const listreader *r, std::size_t from, std::size_t lo,
    std::size_t hi);
static std::int64_t WordPositive(const listreader *r, std::size_t k, std::uint64_t weights);
static std::int64_t BatchWeight(const listreader *r, std::size_t end, std::int64_t lines);
static std::size_t Reach(const listreader *r, std::size_t from, std::size_t end,
    std::int64_t room, std::int64_t *sum);
static std::size_t OfferLines(listreader *r, std::size_t from, std::size_t end, char *line,
    history *hist);
static void SampleLines(listreader *r, std::size_t end, std::int64_t lines, char *line,
    history *hist);

/* Tells the stream that the bytes before the next entry are read. */
static void
Take(listreader *r)
{
	if (r->p > r->taken) {
		dos::fskip(r->f, r->p - r->taken);
		r->taken = r->p;
	}
}

/* Starts the reading of the list open as f from the stream's position on. */
static void
StartReader(listreader *r, dos::FILE *f, int plain)
{
	r->f = f;
	r->plain = plain;
	r->wide = 0;
#ifdef TUNEPIK_AVX2
	r->wide = !plain && HasAVX512();
#endif
	r->p = r->taken = 0;
	r->midline = 0;
	Remap(r, 0);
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
	r->p = r->taken = 0;
	MapBytes(r->base, r->n, &r->maps, r->plain);
	/* The bit after the last byte ends every scan, and every cut. */
	for (std::uint64_t *map : { r->maps.lf, r->maps.odd, r->maps.word, r->maps.weight })
		map[r->n / 64] |= 1ULL << r->n % 64;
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

/* Clears the weights that CutLines left from end up to the word of last. */
static void
DropWeights(listreader *r, std::size_t end, std::size_t last)
{
	for (std::size_t k = end / 64; k <= last / 64; k++)
		r->weights[k] &= Before(end, k);
}

/*
 * The cut of "a 3\nb 5\n", the maps drawn with byte 0 on the left, so that
 * a carry runs to the right:
 *
 *	bytes                 a ' '  3 \n  b ' '  5 \n
 *	lf                    0  0  0  1  0  0  0  1
 *	word  (" \r\n,;[]/")  0  1  0  1  0  1  0  1
 *	weight ("\r\n,;[]/")  0  0  0  1  0  0  0  1
 *	lf << 1 | atin        1  0  0  0  1  0  0  0    a line starts after each line feed
 *	skip = word & ~lf     0  1  0  0  0  1  0  0
 *	at                    1  0  0  0  1  0  0  0    (skip + starts) & ~skip: no delimiter to pass
 *	cut                   0  1  0  0  0  1  0  0    (~word + at) & word & ~lf: the path ends
 *	weights               0  0  1  0  0  0  1  0    (weight & ~lf) + (cut << 1), less the delimiters
 *
 * With " a", skip would hold byte 0 and the start bit added there would carry
 * to byte 1, the path's start; with "ab", ~word holds bytes 0 and 1 and at
 * carries through both to the delimiter after them.  TakeLines then reads the
 * weights 3 and 5 at bytes 2 and 6.
 */

/*
 * Cuts at once the usual lines from the next entry on, those that fgets and
 * CutEntry would read as they are (at most LINESIZE - 2 bytes, a line feed,
 * no CR but one before it, no NUL, no Ctrl-Z), up to the first other one,
 * the end of the bytes mapped or the word of the maps in which there are
 * limit of them.  Each step of the cut is an addition over the words of the
 * maps: a line's start bit added to a run of set bits that begins there
 * carries to the run's end, every line at once, and no run goes past its
 * line's line feed, so that a carry into a word never meets a start bit.
 * Leaves a bit at the first byte of each weight in r->weights and the number
 * of lines in *lines, and returns where they end: r->p when there are none.
 */
[[gnu::always_inline]] static inline std::size_t
CutLinesIn(listreader *r, std::int64_t limit, std::int64_t *lines)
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
		r->ends[k] = cut;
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

#ifdef TUNEPIK_AVX2
/* The same cut, built for the processors of AVX-512, which count bits in one instruction. */
__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2,lzcnt"))) static std::size_t
CutLinesWide(listreader *r, std::int64_t limit, std::int64_t *lines)
{
	return CutLinesIn(r, limit, lines);
}
#endif

static std::size_t
CutLines(listreader *r, std::int64_t limit, std::int64_t *lines)
{
#ifdef TUNEPIK_AVX2
	if (r->wide)
		return CutLinesWide(r, limit, lines);
#endif
	return CutLinesIn(r, limit, lines);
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
std::int64_t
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
 * Returns extra, the weights less 1 each of the lines that TakeLines takes
 * before word k, with those that start at the bits weights of word k added
 * in the same way.  Inline: TakeLines reads every weight through here.
 */
static inline std::int64_t
TakeWord(const listreader *r, std::size_t k, std::uint64_t weights, checkpoints *marks,
    std::int64_t extra)
{
	const char *text;
	unsigned d;

	for (; weights != 0; weights &= weights - 1) {
		text = r->base + 64 * k + __builtin_ctzll(weights);
		/* The usual weight is one digit; a weight is never the last byte of its line. */
		d = (unsigned char)(text[0] - '0');
		if (d < 10 && (unsigned char)(text[1] - '0') >= 10)
			extra += (std::int64_t)d - 1;
		else
			extra += OtherWeight(r, (std::size_t)(text - r->base), marks, extra);
	}
	return extra;
}

#ifdef TUNEPIK_AVX2

/* Returns the sum of the eight 64-bit numbers of v. */
__attribute__((target("avx512f"))) static inline std::int64_t
Lanes(__m512i v)
{
	alignas(64) std::int64_t lane[8];
	std::int64_t sum = 0;

	_mm512_store_si512(lane, v);
	for (std::int64_t x : lane)
		sum += x;
	return sum;
}

/*
 * The weights of TakeLines, less 1 each, summed 64 bytes at a time where
 * every weight of a word is one digit followed by none: the digits'
 * values, picked by the weights' bits, summed by the processor's sums of
 * absolute differences.  A word with any other weight goes through
 * TakeWord, whose order the tallies before a negative one need; with
 * marks null, for the draw of several picks, through WordPositive, the
 * weights below 0 taken as 0.
 */
__attribute__((target("avx512f,avx512bw,popcnt"))) static std::int64_t
WeightsWide(const listreader *r, std::size_t end, checkpoints *marks)
{
	const __m512i zero = _mm512_setzero_si512(), ten = _mm512_set1_epi8(10);
	const __m512i digit0 = _mm512_set1_epi8('0');
	__m512i sums = zero, d;
	std::uint64_t weights, digits, single;
	std::int64_t extra = 0, singles = 0;

	for (std::size_t k = r->p / 64; 64 * k < end; k++) {
		if ((weights = r->weights[k]) == 0)
			continue;
		/* Only the bytes mapped are read; the others are 0, no digit. */
		d = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(Before(r->n, k), r->base + 64 * k), digit0);
		digits = _mm512_cmplt_epu8_mask(d, ten);
		/* A digit before the next word's first byte is left to TakeWord. */
		single = weights & digits & ~(digits >> 1) & ~(1ULL << 63);
		if (single != weights && marks == nullptr) {
			extra += WordPositive(r, k, weights);
			continue;
		}
		if (single != weights) {
			extra = TakeWord(r, k, weights, marks, extra + Lanes(sums) - singles);
			sums = zero;
			singles = 0;
			continue;
		}
		sums = _mm512_add_epi64(sums, _mm512_sad_epu8(_mm512_maskz_mov_epi8(single, d), zero));
		singles += __builtin_popcountll(single);
	}
	return extra + Lanes(sums) - singles;
}

#endif

/*
 * Takes the lines that CutLines cut up to end, lines of them, as entries:
 * adds their weights, less the remembered picks' less, to *sum and to the
 * tally of marks.  The peaks before negative weights take no account of
 * less, so that they are only ever too high, which sends a walk to an
 * earlier checkpoint.
 */
static void
TakeLines(listreader *r, std::size_t end, std::int64_t lines, std::int64_t less,
    checkpoints *marks, std::int64_t *sum)
{
	std::int64_t extra = 0;

#ifdef TUNEPIK_AVX2
	if (r->wide)
		extra = WeightsWide(r, end, marks);
	else
#endif
		for (std::size_t k = r->p / 64; 64 * k < end; k++)
			extra = TakeWord(r, k, r->weights[k], marks, extra);
	r->p = end;
	r->midline = 0;
	marks->left -= lines;
	marks->tally += lines + extra - less;
	if (marks->tally > marks->peak)
		marks->peak = marks->tally;
	*sum += lines + extra - less;
}

/*
 * Cuts in line (LINESIZE bytes) the usual line of the bytes mapped from
 * from to its line feed at lf as fgets and CutEntry read it: CR dropped,
 * line feed kept.  Returns its weight.
 */
std::int16_t
CutLine(const listreader *r, std::size_t from, std::size_t lf, char *line)
{
	std::size_t len = lf - from;

	if (len > 0 && r->base[lf - 1] == '\r')
		len--;
	std::memcpy(line, r->base + from, len);
	line[len] = '\n';
	line[len + 1] = '\0';
	return CutEntry(line);
}

/*
 * Takes the next entry, at which a checkpoint is due, when CutLines cuts it:
 * records the checkpoint with the check of its text, line end left out, and
 * adds its weight, none when it is a pick that hist remembers, to *sum and
 * to the tally of marks.  line (LINESIZE bytes) is for its path.  Returns
 * 1, or 0.
 */
static int
TakeMarked(listreader *r, checkpoints *marks, std::int64_t *sum, char *line,
    history *hist)
{
	std::size_t end, len;
	std::int64_t lines, weight = 1;
	std::uint64_t w;

	if (r->p >= r->n || (end = CutLines(r, 1, &lines)) == r->p)
		return 0;
	end = FirstLines(r, end, 1);
	len = end - 1 - r->p;
	if (len > 0 && r->base[r->p + len - 1] == '\r')
		len--;
	for (std::size_t k = r->p / 64; 64 * k < end; k++)
		if ((w = r->weights[k]) != 0) {
			weight = WeightAt(r, 64 * k + (std::size_t)__builtin_ctzll(w));
			break;
		}
	if (HistoryOn(hist))
		weight = HistoryCount(hist, line, CutLine(r, r->p, end - 1, line));
	MarkEntry(marks, r->at + (std::int64_t)r->p, MarkCheck(r->base + r->p, len), weight);
	r->p = end;
	r->midline = 0;
	*sum += weight;
	return 1;
}

/*
 * Reads the next entry with ReadEntry into line (LINESIZE bytes), its offset
 * in r->start; returns what ReadEntry returns, but 1 for 2.
 */
static int
SlowEntry(listreader *r, char *line, std::int16_t *weight, std::uint64_t *check)
{
	std::int64_t now;
	int got;

	Take(r);
	r->start = dos::ftell(r->f);
	if ((got = ReadEntry(r->f, line, weight, check)) == 0)
		return 0;
	r->midline = got == 2;
	/* Unless fgets went past them, the bytes mapped are still those of the stream. */
	now = dos::ftell(r->f);
	if (now - r->at < (std::int64_t)r->n)
		r->p = r->taken = (std::size_t)(now - r->at);
	else
		Remap(r, 0);
	return 1;
}

std::int64_t
CountEntries(dos::FILE *f, int plain, checkpoints *marks, history *hist)
{
	listreader r;
	char line[LINESIZE];
	std::int64_t num = 0, sum = 0, lines, before, weight, less;
	std::int16_t cut;
	std::uint64_t check;
	std::size_t end, n, lf;
	int remember = HistoryOn(hist);

	StartReader(&r, f, plain);
	for (;;) {
		/* A checkpoint stands where a line starts; one due inside a line waits for the next entry. */
		if (marks->left == 1 && r.midline)
			marks->left = 2;
		/* The usual lines all at once up to one that takes a checkpoint, and that one alone. */
		if (r.p < r.n && marks->left > 1 && (end = CutLines(&r, marks->left, &lines)) > r.p) {
			if (lines >= marks->left) {
				lines = marks->left - 1;
				end = FirstLines(&r, end, lines);
			}
			less = 0;
			if (remember && (before = Remembered(&r, end, &less, &lf, line, hist)) >= 0) {
				/* The lines before a remembered pick, and the pick with no weight. */
				TakeLines(&r, FirstLines(&r, end, before), before, less, marks, &sum);
				MarkEntry(marks, r.at + (std::int64_t)r.p, 0, 0);
				r.p = lf + 1;
				num += before + 1;
				continue;
			}
			TakeLines(&r, end, lines, less, marks, &sum);
			num += lines;
			continue;
		}
		if (marks->left == 1 && TakeMarked(&r, marks, &sum, line, hist)) {
			num++;
			continue;
		}
		/* A line past the bytes mapped: map from its start, reading more if they were all. */
		if ((r.p >= r.n || NextSet(r.maps.lf, r.p) == r.n) &&
		    (r.p > 0 ? Remap(&r, 0) > 0 : (n = r.n) < MAPSIZE && Remap(&r, 1) > n))
			continue;
		/* The others, and the last line when it has no line feed. */
		check = 0;
		if (!SlowEntry(&r, line, &cut, marks->left == 1 ? &check : nullptr))
			break;
		weight = remember ? HistoryCount(hist, line, cut) : cut;
		MarkEntry(marks, r.start, check, weight);
		sum += weight;
		num++;
	}
	weighted += sum;
	return num;
}

/*
 * The weight of the line whose weight starts at byte at, as TakeLines reads
 * it: the usual one digit, or any other.
 */
static inline std::int64_t
LineWeight(const listreader *r, std::size_t at)
{
	const char *text = r->base + at;
	unsigned d = (unsigned char)(text[0] - '0');

	if (d < 10 && (unsigned char)(text[1] - '0') >= 10)
		return d;
	return WeightAt(r, at);
}

/* Returns the number of bits of map set from bit lo up to before hi. */
static std::int64_t
Count(const std::uint64_t *map, std::size_t lo, std::size_t hi)
{
	std::int64_t n = 0;

	for (std::size_t k = lo / 64; 64 * k < hi; k++)
		n += Popcount(map[k] & ~Before(lo, k) & Before(hi, k));
	return n;
}

/*
 * Returns the weight, the weights below 0 taken as 0, that the lines which
 * CutLines cut from the start of a line at from on have from byte lo up to
 * before hi: each line weighs 1 where it starts, and its own weight, less
 * that 1, where the weight starts.  So the weight up to any byte is never
 * less than that of the whole lines before it.
 */
static std::int64_t
Positive(const listreader *r, std::size_t from, std::size_t lo, std::size_t hi)
{
	std::int64_t sum, weight;
	std::uint64_t weights;

	/* A line starts at from, and after each line feed. */
	sum = lo <= from && from < hi;
	if (hi > from + 1)
		sum += Count(r->maps.lf, (lo > from + 1 ? lo : from + 1) - 1, hi - 1);
	for (std::size_t k = lo / 64; 64 * k < hi; k++)
		for (weights = r->weights[k] & ~Before(lo, k) & Before(hi, k); weights != 0;
		    weights &= weights - 1) {
			weight = LineWeight(r, 64 * k + (std::size_t)__builtin_ctzll(weights));
			sum += (weight > 0 ? weight : 0) - 1;
		}
	return sum;
}

/*
 * Returns the weights, less 1 each and those below 0 taken as 0, that start
 * at the bits of weights in word k of the maps.
 */
static std::int64_t
WordPositive(const listreader *r, std::size_t k, std::uint64_t weights)
{
	const char *text;
	std::int64_t sum = 0, weight;
	unsigned d;

	for (; weights != 0; weights &= weights - 1) {
		text = r->base + 64 * k + __builtin_ctzll(weights);
		/* The usual weight is one digit; a weight is never the last byte of its line. */
		d = (unsigned char)(text[0] - '0');
		if (d < 10 && (unsigned char)(text[1] - '0') >= 10)
			sum += (std::int64_t)d - 1;
		else {
			weight = WeightAt(r, (std::size_t)(text - r->base));
			sum += (weight > 0 ? weight : 0) - 1;
		}
	}
	return sum;
}

/*
 * Returns the weight, the weights below 0 taken as 0, of all the lines that
 * CutLines cut up to end, lines of them, as TakeLines adds them up.
 */
static std::int64_t
BatchWeight(const listreader *r, std::size_t end, std::int64_t lines)
{
	std::int64_t sum = lines;

#ifdef TUNEPIK_AVX2
	if (r->wide)
		return sum + WeightsWide(r, end, nullptr);
#endif
	for (std::size_t k = r->p / 64; 64 * k < end; k++)
		sum += WordPositive(r, k, r->weights[k]);
	return sum;
}

/*
 * Returns the start of the line, of those that CutLines cut from the start
 * of a line at from up to end, at or before the one whose weight brings the
 * sum of the weights above 0 from from on to room or more, found a word of
 * the maps at a time, with the weight of the lines before it in *sum; or
 * end, with the weight of them all, when they never come to room.
 */
static std::size_t
Reach(const listreader *r, std::size_t from, std::size_t end, std::int64_t room,
    std::int64_t *sum)
{
	std::size_t lo = from, hi, start;
	std::int64_t upto = 0, before;

	for (;; lo = hi) {
		if (lo >= end) {
			*sum = upto;
			return end;
		}
		hi = (lo / 64 + 1) * 64 < end ? (lo / 64 + 1) * 64 : end;
		before = upto;
		upto += Positive(r, from, lo, hi);
		if (upto >= room)
			break;
	}
	/* The word that comes to room begins inside the line after the last line feed before it. */
	start = from;
	for (std::size_t k = lo / 64 + 1; k-- > from / 64;) {
		std::uint64_t lfs = r->maps.lf[k] & ~Before(from, k) & Before(lo, k);

		if (lfs != 0) {
			start = 64 * k + 64 - (std::size_t)__builtin_clzll(lfs);
			break;
		}
	}
	*sum = before - Positive(r, from, start, lo);
	return start;
}

/*
 * Offers the lines that CutLines cut, from the start of a line at from up
 * to end, to the draw of several picks one by one, up to the first that it
 * takes: each is cut in line (LINESIZE bytes) only when it is taken, or to
 * be looked up among the picks that hist remembers.  Returns where the
 * line after the one taken starts, or end.
 */
static std::size_t
OfferLines(listreader *r, std::size_t from, std::size_t end, char *line, history *hist)
{
	std::size_t lf, at;
	std::int64_t weight;
	int remember = HistoryOn(hist);

	for (; from < end; from = lf + 1) {
		lf = NextSet(r->maps.lf, from);
		/* A line has at most one weight, which starts before its line feed. */
		for (at = from; at < lf && !(Bits(r->weights, at) & (lf - at < 64 ?
		    (1ULL << (lf - at)) - 1 : ~0ULL)); at += 64)
			;
		if (at < lf)
			at += (std::size_t)__builtin_ctzll(Bits(r->weights, at));
		weight = at < lf ? LineWeight(r, at) : 1;
		if (remember) {
			CutLine(r, from, lf, line);
			SampleOffer(hist, line, weight);
		} else if (SampleWants(weight)) {
			CutLine(r, from, lf, line);
			SampleTake(line);
			return lf + 1;
		}
	}
	return end;
}

/*
 * Passes the lines that CutLines cut up to end, lines of them, to the draw
 * of several picks: a run of them at once when their weights above 0 add up to less
 * than the draw lets pass unseen, as they mostly do; else all those before
 * the word of the maps where the sum comes to that, then one by one up to
 * the one the draw takes, and the rest again.  line (LINESIZE bytes) is for
 * the path of one.
 */
static void
SampleLines(listreader *r, std::size_t end, std::int64_t lines, char *line, history *hist)
{
	std::size_t from = r->p;
	std::int64_t sum, room;

	while (from < end) {
		if (!HistoryOn(hist)) {
			sum = from == r->p ? BatchWeight(r, end, lines) : Positive(r, from, from, end);
			if (sum == 0)
				break;
			/* A candidate of weight above 0 comes next, which SampleRoom asks. */
			if (sum < (room = SampleRoom())) {
				SamplePass(sum);
				break;
			}
			if (room > 0) {
				from = Reach(r, from, end, room, &sum);
				SamplePass(sum);
			}
		}
		from = OfferLines(r, from, end, line, hist);
	}
	r->p = end;
	r->midline = 0;
}

std::int64_t
SampleEntries(dos::FILE *f, int plain, history *hist)
{
	listreader r;
	char line[LINESIZE];
	std::int64_t num = 0, lines;
	std::int16_t cut;
	std::size_t end, n;

	StartReader(&r, f, plain);
	for (;;) {
		if (r.p < r.n && (end = CutLines(&r, INT64_MAX, &lines)) > r.p) {
			SampleLines(&r, end, lines, line, hist);
			num += lines;
			continue;
		}
		if ((r.p >= r.n || NextSet(r.maps.lf, r.p) == r.n) &&
		    (r.p > 0 ? Remap(&r, 0) > 0 : (n = r.n) < MAPSIZE && Remap(&r, 1) > n))
			continue;
		if (!SlowEntry(&r, line, &cut, nullptr))
			break;
		SampleOffer(hist, line, cut);
		num++;
	}
	return num;
}
