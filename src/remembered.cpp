/*
 * The count's look for remembered picks among the lines of a list that the
 * bulk cutter cut: each path's last 12 bytes checked where they lie against
 * a filter of the history's, then the few that pass its last 16 against
 * another, and only the few that pass both cut and looked up.
 */
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "linecut.h"

static int Maybe(const listreader *r, std::size_t e, const std::uint64_t *filter, int shift);
static std::uint64_t Backslashes(const listreader *r, std::size_t k);
static std::uint64_t Dirty(std::uint64_t stop, std::uint64_t *last);
static std::int64_t Exact(listreader *r, std::size_t e, std::int64_t *less, std::size_t *lf,
    char *line, history *hist);

/*
 * Tells whether the path that ends at byte e of the bytes mapped may be a
 * remembered pick, by the bit of its NameEnd in filter, at shift.  The 16
 * bytes before e hold no word delimiter but before where the path starts
 * (a line feed, or a delimiter before it): the bytes up to that one, or up
 * to the last backslash, are read as 0, as NameEnd reads them.  The caller
 * makes sure that those 16 bytes are mapped and that a line starts after
 * any line feed among them.  Inline: the count asks it of the few lines
 * whose last 12 bytes the filter of tails cannot tell.
 */
static inline int
Maybe(const listreader *r, std::size_t e, const std::uint64_t *filter, int shift)
{
	const std::uint64_t high = 0x8080808080808080u, low = ~high;
	std::uint64_t lo, hi, a, b, key, stop;
	std::size_t n;

	std::memcpy(&lo, r->base + e - 16, 8);
	std::memcpy(&hi, r->base + e - 8, 8);
	/*
	 * A path holds no '/', a word delimiter: its last part starts after
	 * its last '\\' or at its start.  The bytes that are '\\', exactly,
	 * get their high bit, gathered into one bit a byte by the multiply.
	 */
	a = lo ^ 0x5C5C5C5C5C5C5C5Cu;
	b = hi ^ 0x5C5C5C5C5C5C5C5Cu;
	a = ~(((a & low) + low) | a | low);
	b = ~(((b & low) + low) | b | low);
	stop = (Bits(r->maps.word, e - 16) & 0xFFFF) | (a * 0x0002040810204081u) >> 56 |
	    (b * 0x0002040810204081u) >> 56 << 8;
	if (stop != 0) {
		n = 15 - (std::size_t)(63 - __builtin_clzll(stop));
		if (n <= 8) {
			hi = n == 0 ? 0 : hi & ~0ULL << (64 - 8 * n);
			lo = 0;
		} else
			lo &= ~0ULL << (128 - 8 * n);
	}
	if ((key = NameHash(lo, hi)) == 0)
		return 1;
	return FilterHas(filter, key, shift);
}

/*
 * Returns the bits of word k of the maps whose bytes are '\\', among the n
 * bytes mapped.  SSE2 compares 16 at a time; it is every x86-64's.
 */
static inline std::uint64_t
Backslashes(const listreader *r, std::size_t k)
{
	const char *s = r->base + 64 * k;
	std::uint64_t bits = 0;

#ifdef __SSE2__
	if (64 * k + 64 <= r->n) {
		const __m128i bs = _mm_set1_epi8('\\');

		for (int i = 0; i < 4; i++)
			bits |= (std::uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(
			    _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * i)), bs)) << 16 * i;
		return bits;
	}
#endif
	for (std::size_t i = 0; i < 64 && 64 * k + i < r->n; i++)
		bits |= (std::uint64_t)(s[i] == '\\') << i;
	return bits;
}

/*
 * Returns the bits of the bytes of word k whose 12 bytes before them hold a
 * word delimiter or a '\\', stop being those bytes of word k; *last holds
 * the stop of the word before, and takes this one.
 */
static inline std::uint64_t
Dirty(std::uint64_t stop, std::uint64_t *last)
{
	std::uint64_t s = stop, t = *last >> 52, before;

	/* The last stop among the word before's last 12 bytes marks this one's up to 12 after it. */
	before = t != 0 ? ~0ULL >> __builtin_clzll(t) : 0;
	*last = stop;
	s |= s << 1;
	s |= s << 2;
	s |= s << 4 | s << 8;
	return s << 1 | before;
}

/*
 * Cuts the line of the path that ends at byte e and looks it up, adding its
 * weight to *less when it is a remembered pick.  Returns -1, or, for one of
 * negative weight, the number of lines before it, with its line feed in
 * *lf; see Remembered.
 */
static std::int64_t
Exact(listreader *r, std::size_t e, std::int64_t *less, std::size_t *lf, char *line,
    history *hist)
{
	std::size_t from;
	std::int16_t weight;

	*lf = NextSet(r->maps.lf, e);
	for (from = e; from > r->p && r->base[from - 1] != '\n'; from--)
		;
	weight = CutLine(r, from, *lf, line);
	if (HistoryCount(hist, line, weight) == weight)
		return -1;
	if (weight < 0)
		return LinesBefore(r, e);
	*less += weight;
	return -1;
}

/*
 * Looks among the lines that CutLines cut up to end for the picks that
 * hist remembers, which HistoryCount then has counted, and adds up their
 * weights in *less.  The end of each path, where CutLines left it in r->ends or at
 * the line feed of a line without a delimiter after its path, is checked
 * where it lies against the filter of name ends, and only the few that
 * pass it are cut in line (LINESIZE bytes).  Returns -1, or, at the first
 * of negative weight, which would raise the tallies after it, the number
 * of lines before it, with its line feed in *lf and *less that of those
 * lines.
 */
std::int64_t
Remembered(listreader *r, std::size_t end, std::int64_t *less, std::size_t *lf, char *line,
    history *hist)
{
	const bytemaps *m = &r->maps;
	std::size_t first = r->p / 64, last = end / 64, e;
	/* Paths that end this far in have their 16 bytes mapped, after a line start. */
	std::size_t sure = r->p + 16;
	std::uint64_t lfs, cuts, ends, dirty, tail, key, carry = 0, spread = ~0ULL;
	const std::uint64_t *filter, *tails;
	const char *w;
	std::uint32_t front;
	std::int64_t before;
	int shift, tailshift, b;

	filter = HistoryFilter(hist, &shift);
	tails = HistoryTails(hist, &tailshift);
	*less = 0;
	if (r->p > 0 && r->base[r->p - 1] == '\n')
		sure = r->p >= 16 ? r->p : 16;
	for (std::size_t k = first; k <= last; k++) {
		lfs = m->lf[k] & ~Before(r->p, k) & Before(end, k);
		cuts = r->ends[k] & ~Before(r->p, k) & Before(end, k);
		/* A cut carries to its line's line feed: the lines left end their paths there. */
		ends = cuts | (lfs & ~AddWords(~lfs, cuts | carry, &carry));
		/*
		 * Where the 12 bytes before a path's end hold no delimiter and
		 * no '\\', they are the end of its last part, whose key in
		 * the filter of tails tells most paths from the remembered.
		 */
		dirty = Dirty(m->word[k] | Backslashes(r, k), &spread) | Before(sure, k);
		w = r->base + 64 * k;
		for (; ends != 0; ends &= ends - 1) {
			b = __builtin_ctzll(ends);
			if (!(dirty >> b & 1)) {
				std::memcpy(&tail, w + b - 8, 8);
				std::memcpy(&front, w + b - 12, 4);
				key = TailKey(front, tail) >> tailshift;
				if (!(tails[key / 64] >> (key % 64) & 1))
					continue;
			}
			e = 64 * k + (std::size_t)b;
			if (e >= sure && !Maybe(r, e, filter, shift))
				continue;
			if ((before = Exact(r, e, less, lf, line, hist)) >= 0)
				return before;
		}
	}
	return -1;
}
