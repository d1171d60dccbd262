/*
 * Byte maps of a list file's text: one bit a byte for the line feeds, the
 * delimiters and the bytes that the text reading changes, so that entries
 * are cut with a few bit scans.  SSE2 builds them 16 bytes at a time, plain
 * C one byte at a time; both give the same bits.
 */
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "tunepik.h"

constexpr std::size_t WORDBITS = 64;
constexpr char CTRLZ = 0x1A;

/* The classes of a byte, one bit each, in the order of the maps. */
enum { LF = 1, ODD = 2, WORDEND = 4, WEIGHTEND = 8 };
constexpr int BYTES = 256;

struct byteclasses {
	unsigned char of[BYTES];
};

static constexpr byteclasses
MakeClasses()
{
	byteclasses c{};

	for (const char *p = WORDDELIMS; *p != '\0'; p++)
		c.of[(unsigned char)*p] |= WORDEND;
	for (const char *p = WEIGHTDELIMS; *p != '\0'; p++)
		c.of[(unsigned char)*p] |= WEIGHTEND;
	c.of[(unsigned char)'\n'] |= LF;
	c.of[(unsigned char)'\r'] |= ODD;
	c.of[0] |= ODD;
	c.of[(unsigned char)CTRLZ] |= ODD;
	return c;
}

static constexpr byteclasses classes = MakeClasses();

/* Clears the words of the maps that cover n bytes, and the two after them. */
static void
ClearMaps(std::size_t n, bytemaps *m)
{
	std::size_t words = (n + WORDBITS - 1) / WORDBITS + 2;

	std::memset(m->lf, 0, words * sizeof m->lf[0]);
	std::memset(m->odd, 0, words * sizeof m->odd[0]);
	std::memset(m->word, 0, words * sizeof m->word[0]);
	std::memset(m->weight, 0, words * sizeof m->weight[0]);
}

void
MapBytesPlain(const char *s, std::size_t n, bytemaps *m)
{
	ClearMaps(n, m);
	for (std::size_t i = 0; i < n; i++) {
		unsigned c = classes.of[(unsigned char)s[i]];
		std::uint64_t bit = 1ULL << (i % WORDBITS);
		std::size_t w = i / WORDBITS;

		if (c == 0)
			continue;
		m->lf[w] |= c & LF ? bit : 0;
		m->odd[w] |= c & ODD ? bit : 0;
		m->word[w] |= c & WORDEND ? bit : 0;
		m->weight[w] |= c & WEIGHTEND ? bit : 0;
	}
}

#ifdef __SSE2__

/* The delimiters compared below are exactly these. */
static_assert(std::string_view(WORDDELIMS) == " \r\n,;[]/" &&
    std::string_view(WEIGHTDELIMS) == "\r\n,;[]/");

/* Maps the 64 bytes at s into word w of the maps. */
static inline void
MapWord(const char *s, std::size_t w, bytemaps *m)
{
	const __m128i lfc = _mm_set1_epi8('\n'), crc = _mm_set1_epi8('\r'),
	    spc = _mm_set1_epi8(' '), comma = _mm_set1_epi8(','),
	    semi = _mm_set1_epi8(';'), open = _mm_set1_epi8('['),
	    close = _mm_set1_epi8(']'), slash = _mm_set1_epi8('/'),
	    z = _mm_set1_epi8(CTRLZ), nul = _mm_setzero_si128();
	std::uint64_t lf = 0, odd = 0, word = 0, weight = 0;

	for (int k = 0; k < 4; k++) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * k));
		__m128i l = _mm_cmpeq_epi8(v, lfc), r = _mm_cmpeq_epi8(v, crc);
		__m128i p = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma),
		    _mm_cmpeq_epi8(v, semi)), _mm_or_si128(_mm_cmpeq_epi8(v, open),
		    _mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, slash))));
		__m128i we = _mm_or_si128(_mm_or_si128(l, r), p);
		__m128i o = _mm_or_si128(r, _mm_or_si128(_mm_cmpeq_epi8(v, z),
		    _mm_cmpeq_epi8(v, nul)));
		int shift = 16 * k;

		lf |= (std::uint64_t)(unsigned)_mm_movemask_epi8(l) << shift;
		odd |= (std::uint64_t)(unsigned)_mm_movemask_epi8(o) << shift;
		weight |= (std::uint64_t)(unsigned)_mm_movemask_epi8(we) << shift;
		word |= (std::uint64_t)(unsigned)_mm_movemask_epi8(
		    _mm_or_si128(we, _mm_cmpeq_epi8(v, spc))) << shift;
	}
	m->lf[w] = lf;
	m->odd[w] = odd;
	m->word[w] = word;
	m->weight[w] = weight;
}

void
MapBytesSSE2(const char *s, std::size_t n, bytemaps *m)
{
	std::size_t w, full = n / WORDBITS, rest = n % WORDBITS;
	char tail[WORDBITS];
	std::uint64_t keep;

	for (w = 0; w < full; w++)
		MapWord(s + w * WORDBITS, w, m);
	for (std::size_t k = full; k < (n + WORDBITS - 1) / WORDBITS + 2; k++)
		m->lf[k] = m->odd[k] = m->word[k] = m->weight[k] = 0;
	if (rest == 0)
		return;
	/* The last bytes go through a copy, so that nothing past n is read; no bit is set past n. */
	std::memset(tail, 'x', sizeof tail);
	std::memcpy(tail, s + full * WORDBITS, rest);
	MapWord(tail, full, m);
	keep = (1ULL << rest) - 1;
	m->lf[full] &= keep;
	m->odd[full] &= keep;
	m->word[full] &= keep;
	m->weight[full] &= keep;
}

#endif

void
MapBytes(const char *s, std::size_t n, bytemaps *m, int plain)
{
#ifdef __SSE2__
	if (!plain) {
		MapBytesSSE2(s, n, m);
		return;
	}
#endif
	(void)plain;
	MapBytesPlain(s, n, m);
}
