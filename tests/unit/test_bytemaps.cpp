/*
 * The byte maps of a list's text: AVX-512, AVX2, SSE2 and plain C set the
 * same bits, and the bits are those of the delimiters and the bytes the text
 * reading changes.
 */
#include <string>

#include "unit.h"

/* Tells whether bit i of map is set. */
static bool
Bit(const std::uint64_t *map, std::size_t i)
{
	return map[i / 64] >> i % 64 & 1;
}

/*
 * Every byte value at every place of a map, over lengths that end inside a
 * word, on one, and at the largest: the bits are what each byte is, with
 * nothing set past the length, and every way gives the same words.
 */
TEST(ByteMaps, BitsAreTheBytesClassesAndAllWaysAgree)
{
	static bytemaps plain, sse2, avx2, avx512;
	std::string s(MAPSIZE, 'a');
	unsigned r = 1;

	for (std::size_t n : { (std::size_t)0, (std::size_t)1, (std::size_t)15, (std::size_t)63,
	    (std::size_t)64, (std::size_t)65, (std::size_t)200, MAPSIZE - 1, MAPSIZE }) {
		for (int round = 0; round < 8; round++) {
			for (std::size_t i = 0; i < MAPSIZE; i++) {
				r = r * 1103515245u + 12345u;
				/* Mostly the bytes that matter, and any byte now and then. */
				s[i] = r >> 28 ? " \r\n,;[]/\x1A\t.aZ"[(r >> 16) % 14] :
				    (char)(r >> 8);
				if (i % 256 == (std::size_t)round)
					s[i] = (char)i;
			}
			std::memset(&plain, 0x5A, sizeof plain);
			std::memset(&sse2, 0xA5, sizeof sse2);
			MapBytesPlain(s.data(), n, &plain);
#ifdef __SSE2__
			MapBytesSSE2(s.data(), n, &sse2);
#else
			MapBytesPlain(s.data(), n, &sse2);
#endif
			std::memset(&avx2, 0xC3, sizeof avx2);
#ifdef TUNEPIK_AVX2
			if (HasAVX2())
				MapBytesAVX2(s.data(), n, &avx2);
			else
#endif
				MapBytesPlain(s.data(), n, &avx2);
			std::memset(&avx512, 0x3C, sizeof avx512);
#ifdef TUNEPIK_AVX2
			if (HasAVX512())
				MapBytesAVX512(s.data(), n, &avx512);
			else
#endif
				MapBytesPlain(s.data(), n, &avx512);
			for (std::size_t i = 0; i < n + 128 && i < MAPWORDS * 64; i++) {
				unsigned char c = i < n ? (unsigned char)s[i] : 0;
				bool in = i < n;

				ASSERT_EQ(Bit(plain.lf, i), in && c == '\n') << n << " " << i;
				ASSERT_EQ(Bit(plain.odd, i), in && (c == '\r' || c == 0 ||
				    c == 0x1A)) << n << " " << i;
				ASSERT_EQ(Bit(plain.word, i), in && c != 0 &&
				    std::strchr(" \r\n,;[]/", c) != nullptr) << n << " " << i;
				ASSERT_EQ(Bit(plain.weight, i), in && c != 0 &&
				    std::strchr("\r\n,;[]/", c) != nullptr) << n << " " << i;
			}
			for (const bytemaps *fast : { &sse2, &avx2, &avx512 }) {
				const char *way = fast == &sse2 ? "SSE2 " : fast == &avx2 ? "AVX2 " :
				    "AVX-512 ";

				for (std::size_t w = 0; w < (n + 63) / 64 + 2 && w < MAPWORDS; w++) {
					ASSERT_EQ(plain.lf[w], fast->lf[w]) << way << n << " " << w;
					ASSERT_EQ(plain.odd[w], fast->odd[w]) << way << n << " " << w;
					ASSERT_EQ(plain.word[w], fast->word[w]) << way << n << " " << w;
					ASSERT_EQ(plain.weight[w], fast->weight[w]) << way << n << " " << w;
				}
			}
		}
	}
}

#ifdef TUNEPIK_AVX2
/*
 * The launcher asks the processor itself which vector ways it may take:
 * the compiler's own test of the processor and the system must agree, or
 * a way could run where it faults, or never run where it could.
 */
TEST(ByteMaps, VectorWaysAreThoseTheCompilerFinds)
{
	__builtin_cpu_init();
	EXPECT_EQ(HasAVX2() != 0, __builtin_cpu_supports("avx2") != 0);
	EXPECT_EQ(HasAVX512() != 0,
	    __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0);
}
#endif
