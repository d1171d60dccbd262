/*
 * The count's reader of a list's bytes, shared by the bulk line cutter
 * (linecut.cpp) and its look for remembered picks (remembered.cpp).
 */
#ifndef TUNEPIK_LINECUT_H
#define TUNEPIK_LINECUT_H

#include "tunepik.h"

/*
 * The count's reading of a list: the bytes of the stream's buffer mapped
 * from the stream's position on, and where the last entry read started.
 */
struct listreader {
	dos::FILE *f;
	int plain;                      /* map the bytes in plain C */
	int wide;                       /* sum the weights with AVX-512 */
	const char *base;               /* the bytes mapped */
	std::size_t n;                  /* how many */
	std::size_t p;                  /* where the next entry starts among them */
	std::size_t taken;              /* how many the stream has been told are read */
	std::int64_t at;                /* the offset in the file of base[0] */
	std::int64_t start;             /* the offset in the file of the last entry read with fgets */
	int midline;                    /* the next entry starts inside a line */
	bytemaps maps;
	std::uint64_t weights[MAPWORDS];        /* where CutLines found weights start */
	std::uint64_t ends[MAPWORDS];           /* where CutLines found paths end before a delimiter */
};

/*
 * The 64 bits of map from bit from on, as one word.  Two words, shifted in
 * two steps so that no shift goes past 63: a scan then takes no branch that
 * depends on where a word of the map ends.
 */
inline std::uint64_t
Bits(const std::uint64_t *map, std::size_t from)
{
	std::size_t i = from / 64, s = from % 64;

	return map[i] >> s | map[i + 1] << 1 << (63 - s);
}

/*
 * Returns the first bit set in map from bit from on.  The bit after the last
 * byte mapped is set in every map, so there always is one.
 */
inline std::size_t
NextSet(const std::uint64_t *map, std::size_t from)
{
	std::uint64_t w;

	while ((w = Bits(map, from)) == 0)
		from += 64;
	return from + (std::size_t)__builtin_ctzll(w);
}

/*
 * Returns a + b as a word of numbers many words long, with the carry out of
 * its last bit in *carry; b holds the carry into its first.
 */
inline std::uint64_t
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
inline std::int64_t
Popcount(std::uint64_t x)
{
	x -= x >> 1 & 0x5555555555555555ULL;
	x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
	x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
	return (std::int64_t)((x * 0x0101010101010101ULL) >> 56);
}

/* Returns the bits of word k of a map that stand for the bytes before end. */
inline std::uint64_t
Before(std::size_t end, std::size_t k)
{
	return end >= 64 * k + 64 ? ~0ULL : end > 64 * k ? (1ULL << (end - 64 * k)) - 1 : 0;
}

/* Returns the number of line feeds from the next entry up to before. */
std::int64_t LinesBefore(const listreader *r, std::size_t before);
/*
 * Cuts in line (LINESIZE bytes) the usual line of the bytes mapped from
 * from to its line feed at lf as fgets and CutEntry read it; returns its weight.
 */
std::int16_t CutLine(const listreader *r, std::size_t from, std::size_t lf, char *line);
/*
 * Looks among the lines that CutLines cut up to end for the remembered
 * picks (remembered.cpp); see there.
 */
std::int64_t Remembered(listreader *r, std::size_t end, std::int64_t *less, std::size_t *lf,
    char *line, history *hist);

#endif
