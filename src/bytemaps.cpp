/*
 * Byte maps of a list file's text: one bit a byte for the line feeds, the
 * delimiters and the bytes that the text reading changes, so that entries
 * are cut with a few bit scans.  AVX-512 builds them 64 bytes at a time and
 * AVX2 32 where the processor has them, SSE2 16 bytes at a time, plain C
 * one byte at a time; all give the same bits.
 *
 * How it works: byte i of the text is bit i % 64 of word i / 64 of each of
 * the four maps.  SSE2 compares 16 bytes with each byte that a map holds
 * and gathers the results with movemask; AVX2 looks up the classes of each
 * half of a byte in a table of 16 (LOWHALF, HIGHHALF), ands the two, and
 * gathers them likewise.  What must stay true, as the cut relies on it:
 * - The maps hold exactly the bytes of WORDDELIMS and WEIGHTDELIMS (the
 *   static_assert below and the half tables spell them out again: change
 *   them together), the line feed, and CR, NUL and Ctrl-Z as odd.
 * - No bit is set past the n bytes, to the end of the two words after
 *   them: the count sets the one after the last byte itself, to end its
 *   cuts, and reads 128 bits from any byte.  Nothing past the n bytes is
 *   read either: the last part word is mapped from a copy (Tail).
 * - All three ways give the same words, which the tests and a fuzz target
 *   compare; a new way must join them there.
 */
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <immintrin.h>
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

/*
 * Copies the bytes of s from the last whole word of the maps on, fewer than
 * a word's, into tail, so that nothing past n is read, and returns it.
 */
static const char *
Tail(const char *s, std::size_t n, char *tail)
{
	std::memset(tail, 'x', WORDBITS);
	std::memcpy(tail, s + n / WORDBITS * WORDBITS, n % WORDBITS);
	return tail;
}

/* Clears the bits past n that mapping whole words set, and the two words after the bytes'. */
static void
EndMaps(std::size_t n, bytemaps *m)
{
	std::size_t w = n / WORDBITS;
	std::uint64_t keep = (1ULL << n % WORDBITS) - 1;

	m->lf[w] &= keep;
	m->odd[w] &= keep;
	m->word[w] &= keep;
	m->weight[w] &= keep;
	for (std::size_t k = w + 1; k < (n + WORDBITS - 1) / WORDBITS + 2; k++)
		m->lf[k] = m->odd[k] = m->word[k] = m->weight[k] = 0;
}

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
	std::size_t w, full = n / WORDBITS;
	char tail[WORDBITS];

	for (w = 0; w < full; w++)
		MapWord(s + w * WORDBITS, w, m);
	if (n % WORDBITS != 0)
		MapWord(Tail(s, n, tail), full, m);
	EndMaps(n, m);
}

#endif

#ifdef TUNEPIK_AVX2

/*
 * The classes of a byte as the processor's table look-up finds them: the
 * bits that its low half gives, anded with those that its high half gives.
 * Each class is the bytes whose halves are in two small sets, and only the
 * bytes of the classes have a bit in both.
 */
enum {
	C_LF = 0x01,            /* 0x0A */
	C_CR = 0x02,            /* 0x0D */
	C_SPACE = 0x04,         /* 0x20 */
	C_COMMA = 0x08,         /* ',' 0x2C, '/' 0x2F */
	C_SEMI = 0x10,          /* ';' 0x3B, '[' 0x5B */
	C_CLOSE = 0x20,         /* ']' 0x5D */
	C_NUL = 0x40,           /* 0x00 */
	C_CTRLZ = 0x80,         /* 0x1A */
	C_ODD = C_CR | C_NUL | C_CTRLZ,
	C_WEIGHT = C_LF | C_CR | C_COMMA | C_SEMI | C_CLOSE,
	C_WORD = C_WEIGHT | C_SPACE,
};

/* Returns the 32 bits of the bytes of c that have a class of cls. */
__attribute__((target("avx2"))) static inline std::uint64_t
ClassBits(__m256i c, int cls)
{
	/* A byte of 1 to 255 goes to 128 or more; a byte of 0 stays below. */
	return (unsigned)_mm256_movemask_epi8(_mm256_adds_epu8(_mm256_and_si256(c,
	    _mm256_set1_epi8((char)cls)), _mm256_set1_epi8(0x7F)));
}

/* The classes that each value of a byte's low half, and of its high half, allows. */
static constexpr unsigned char LOWHALF[16] = { C_SPACE | C_NUL, 0, 0, 0, 0, 0, 0, 0,
	0, 0, C_LF | C_CTRLZ, C_SEMI, C_COMMA, C_CR | C_CLOSE, 0, C_COMMA };
static constexpr unsigned char HIGHHALF[16] = { C_LF | C_CR | C_NUL, C_CTRLZ,
	C_SPACE | C_COMMA, C_SEMI, 0, C_SEMI | C_CLOSE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

/* Maps the 64 bytes at s into word w of the maps, 32 at a time. */
__attribute__((target("avx2"))) static inline void
MapWordAVX2(const char *s, std::size_t w, bytemaps *m)
{
	const __m256i low = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128(reinterpret_cast<const __m128i *>(LOWHALF)));
	const __m256i high = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128(reinterpret_cast<const __m128i *>(HIGHHALF)));
	const __m256i nibble = _mm256_set1_epi8(0x0F);
	std::uint64_t lf = 0, odd = 0, word = 0, weight = 0;

	for (int k = 0; k < 2; k++) {
		__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32 * k));
		__m256i c = _mm256_and_si256(
		    _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
		    _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
		int shift = 32 * k;

		lf |= ClassBits(c, C_LF) << shift;
		odd |= ClassBits(c, C_ODD) << shift;
		word |= ClassBits(c, C_WORD) << shift;
		weight |= ClassBits(c, C_WEIGHT) << shift;
	}
	m->lf[w] = lf;
	m->odd[w] = odd;
	m->word[w] = word;
	m->weight[w] = weight;
}

int
HasAVX2()
{
	return (dos::vectorways() & dos::VEC_AVX2) != 0;
}

int
HasAVX512()
{
	return (dos::vectorways() & dos::VEC_AVX512) != 0;
}

/* A table of 16 in each of the four lanes of 16 bytes, as AVX-512's look-up takes them. */
struct lanes4 {
	unsigned char of[64];
};

static constexpr lanes4
Lanes4(const unsigned char *table)
{
	lanes4 l{};

	for (int i = 0; i < 64; i++)
		l.of[i] = table[i % 16];
	return l;
}

alignas(64) static constexpr lanes4 LOWHALF4 = Lanes4(LOWHALF), HIGHHALF4 = Lanes4(HIGHHALF);

/*
 * Maps the 64 bytes at s into word w of the maps at once: the same look-up
 * as AVX2's, and the processor's tests of the classes give the words.
 */
__attribute__((target("avx512f,avx512bw"))) static inline void
MapWordAVX512(const char *s, std::size_t w, bytemaps *m)
{
	const __m512i low = _mm512_loadu_si512(LOWHALF4.of);
	const __m512i high = _mm512_loadu_si512(HIGHHALF4.of);
	const __m512i nibble = _mm512_set1_epi8(0x0F);
	__m512i v = _mm512_loadu_si512(s);
	__m512i c = _mm512_and_si512(_mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble)),
	    _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));

	m->lf[w] = _mm512_test_epi8_mask(c, _mm512_set1_epi8(C_LF));
	m->odd[w] = _mm512_test_epi8_mask(c, _mm512_set1_epi8((char)C_ODD));
	m->word[w] = _mm512_test_epi8_mask(c, _mm512_set1_epi8(C_WORD));
	m->weight[w] = _mm512_test_epi8_mask(c, _mm512_set1_epi8(C_WEIGHT));
}

__attribute__((target("avx512f,avx512bw"))) void
MapBytesAVX512(const char *s, std::size_t n, bytemaps *m)
{
	std::size_t w, full = n / WORDBITS;
	char tail[WORDBITS];

	for (w = 0; w < full; w++)
		MapWordAVX512(s + w * WORDBITS, w, m);
	if (n % WORDBITS != 0)
		MapWordAVX512(Tail(s, n, tail), full, m);
	EndMaps(n, m);
}

__attribute__((target("avx2"))) void
MapBytesAVX2(const char *s, std::size_t n, bytemaps *m)
{
	std::size_t w, full = n / WORDBITS;
	char tail[WORDBITS];

	for (w = 0; w < full; w++)
		MapWordAVX2(s + w * WORDBITS, w, m);
	if (n % WORDBITS != 0)
		MapWordAVX2(Tail(s, n, tail), full, m);
	EndMaps(n, m);
}

#endif

void
MapBytes(const char *s, std::size_t n, bytemaps *m, int plain)
{
#ifdef TUNEPIK_AVX2
	if (!plain && HasAVX512()) {
		MapBytesAVX512(s, n, m);
		return;
	}
	if (!plain && HasAVX2()) {
		MapBytesAVX2(s, n, m);
		return;
	}
#endif
#ifdef __SSE2__
	if (!plain) {
		MapBytesSSE2(s, n, m);
		return;
	}
#endif
	(void)plain;
	MapBytesPlain(s, n, m);
}
