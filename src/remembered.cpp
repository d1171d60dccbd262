/*
 * The count's look for remembered picks among the lines of a list that the
 * bulk cutter cut: each path's end checked where it lies against the
 * history's filter, and only the few that pass it cut and looked up.
 */
#include <cstring>

#include "linecut.h"

static int Maybe(const listreader *r, std::size_t e, const history *hist,
    const std::uint64_t *filter, int shift);

/*
 * Tells whether the path that ends at byte e of the bytes mapped may be a
 * pick that hist remembers, by the bit of its NameEnd in filter, at shift;
 * r->paths holds where the paths start.  Inline: the count asks it of
 * every line.
 */
static inline int
Maybe(const listreader *r, std::size_t e, const history *hist,
    const std::uint64_t *filter, int shift)
{
	std::uint64_t lo, hi, key, near;
	std::size_t n, s;

	if (e < 16) {
		for (s = e; s > r->p && !(r->paths[s / 64] >> s % 64 & 1); s--)
			;
		return HistoryMaybe(hist, r->base + s, e - s);
	}
	std::memcpy(&lo, r->base + e - 16, 8);
	std::memcpy(&hi, r->base + e - 8, 8);
	/* A path shorter than 16 bytes starts among them; the bytes before it are read as 0. */
	if ((near = Bits(r->paths, e - 16) & 0xFFFF) != 0) {
		n = 16 - (std::size_t)(63 - __builtin_clzll(near));
		if (n <= 8) {
			hi &= ~0ULL << (64 - 8 * n);
			lo = 0;
		} else
			lo &= ~0ULL << (128 - 8 * n);
	}
	if ((key = NameEnd(lo, hi)) == 0)
		return 1;
	key >>= shift;
	return (int)(filter[key / 64] >> (key % 64) & 1);
}

/*
 * Looks among the lines that CutLines cut up to end for the picks that
 * hist remembers, which HistoryCount then has counted, and adds up their weights in
 * *less.  The end of each path is checked where it lies against the filter
 * of name ends, and only the few that pass it are cut in line (LINESIZE
 * bytes).  Returns -1, or, at the first of negative weight, which would
 * raise the tallies after it, the number of lines before it, with its line
 * feed in *lf and *less that of those lines.
 */
std::int64_t
Remembered(listreader *r, std::size_t end, std::int64_t *less, std::size_t *lf, char *line,
    history *hist)
{
	const bytemaps *m = &r->maps;
	std::size_t first = r->p / 64, last = end / 64, e, from;
	std::uint64_t lfs, skip, at, cut, atin = 1ULL << r->p % 64, cutin = 0, w;
	std::uint64_t pathin = 0, endin = 0;
	const std::uint64_t *filter;
	std::int16_t weight;
	int shift;

	filter = HistoryFilter(hist, &shift);
	/*
	 * Where the paths start and end, found as CutLines finds them: a path
	 * ends at the delimiter after it, or at its line feed when there is
	 * none.  A carry from a start or an end over the bytes that are no
	 * line feed finds the line feeds of the lines that have one.
	 */
	if (first > 0)
		r->paths[first - 1] = 0;
	for (std::size_t k = first; k <= last; k++) {
		lfs = m->lf[k] & ~Before(r->p, k) & Before(end, k);
		skip = m->word[k] & ~lfs;
		at = AddWords(skip, lfs << 1 | atin, &atin) & ~skip & Before(end, k);
		atin |= lfs >> 63;
		/* A line without a path has its start at its line feed. */
		r->paths[k] = at & ~lfs;
		cut = AddWords(~m->word[k], at | cutin, &cutin) & m->word[k] & ~lfs;
		r->ends[k] = cut | (AddWords(~lfs, r->paths[k] | pathin, &pathin) & lfs &
		    ~AddWords(~lfs, cut | endin, &endin));
	}
	*less = 0;
	for (std::size_t k = first; k <= last; k++)
		for (w = r->ends[k]; w != 0; w &= w - 1) {
			e = 64 * k + (std::size_t)__builtin_ctzll(w);
			if (!Maybe(r, e, hist, filter, shift))
				continue;
			*lf = NextSet(m->lf, e);
			for (from = e; from > r->p && r->base[from - 1] != '\n'; from--)
				;
			weight = CutLine(r, from, *lf, line);
			if (HistoryCount(hist, line, weight) == weight)
				continue;
			if (weight < 0)
				return LinesBefore(r, e);
			*less += weight;
		}
	return -1;
}
