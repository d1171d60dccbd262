/*
 * The number reader, and the draw of a position in the total weight from
 * random numbers given in a file or taken from the kernel.
 */
#include <climits>
#include <string>
#include <vector>

#include "unit.h"

TEST(Atoi, ReadsDecimalTextInto16BitsWrapping)
{
	struct {
		std::string text;
		int value;
	} cases[] = {
		{ "0", 0 },
		{ "12", 12 },
		{ "-2", -2 },
		{ "+4", 4 },
		{ "32767", 32767 },
		{ "32768", -32768 },
		{ "-32768", -32768 },
		{ "-32769", 32767 },
		{ "65535", -1 },
		{ "65536", 0 },
		{ "70000", 4464 },
		{ "40000", -25536 },
		{ "-70000", -4464 },
		{ "+7x", 7 },
		{ " 12", 12 },
		{ " \t\n\v\f\r12", 12 },
		{ "12 34", 12 },
		{ "0012", 12 },
		{ "--5", 0 },
		{ "+-5", 0 },
		{ "- 5", 0 },
		{ "", 0 },
		{ "-", 0 },
		{ "+", 0 },
		{ "abc", 0 },
		{ "x12", 0 },
		{ "\xA0" "12", 0 },       /* only ASCII white space is skipped */
		{ "4294967296", 0 },      /* 2^32 */
		{ "4294967297", 1 },
		{ "-4294967297", -1 },
		{ "18446744073709551617", 1 }, /* 2^64 + 1 */
	};

	for (const auto &c : cases)
		EXPECT_EQ(tunepik::atoi(c.text.c_str()), c.value) << '"' << c.text << '"';
}

/* A digit string far beyond any integer type wraps without overflow (UBSan watches). */
TEST(Atoi, HugeDigitStringsWrapWithoutOverflow)
{
	/* 10^k is a multiple of 65536 from k = 16 on, so 10^10000 - 1 reads -1. */
	std::string nines(10000, '9');

	EXPECT_EQ(tunepik::atoi(nines.c_str()), -1);
	EXPECT_EQ(tunepik::atoi(("-" + nines).c_str()), 1);
	EXPECT_EQ(tunepik::atoi(("1" + std::string(20000, '0') + "7").c_str()), 7);
}

using Draw = InTempDir;

/*
 * Follows the numbers of a draw in its file: the draw must leave it unread.
 * More numbers follow it, so that a draw that takes too many fails here
 * instead of at the end of the file.
 */
constexpr std::uint64_t AFTER = 0x5EC0DD00D5EC0DDu;
constexpr int SPARE = 8;

/*
 * Draws a position of total from the numbers xs, lowest byte first in a
 * file, and tells whether the draw took them all and no more.
 */
static std::int64_t
DrawFrom(std::int64_t total, const std::vector<std::uint64_t> &xs, bool *all)
{
	std::string bytes;
	std::int64_t p;

	for (std::uint64_t x : xs)
		for (int i = 0; i < 8; i++)
			bytes += (char)(x >> 8 * i & 0xFF);
	for (int k = 0; k <= SPARE; k++)
		for (int i = 0; i < 8; i++)
			bytes += (char)((AFTER + (std::uint64_t)k) >> 8 * i & 0xFF);
	WriteFile("src", bytes);
	dos::randomfile("src");
	p = DrawPosition(total);
	*all = dos::random64() == AFTER;
	dos::randomkernel();
	return p;
}

/*
 * Positions worked out by hand.  For a total T of 1 or more, x draws
 * floor(x T / 2^64) + 1, unless x T mod 2^64 is below 2^64 mod T, when the
 * next number decides.  2^64 mod T is 1 for T = 3, 0 for a power of two,
 * 2^62 for 3 * 2^61, 2 for 2^63 - 1 and 2^62 - 3 for 2^62 + 1.  For a
 * total of 0 or below, the top 15 bits r give r T / 32768, truncated
 * toward zero, plus 1.
 */
TEST_F(Draw, NumbersGiveTheirPositions)
{
	const std::uint64_t TOP = ~(std::uint64_t)0, HALF = (std::uint64_t)1 << 63;
	const std::int64_t P62 = (std::int64_t)1 << 62, P61X3 = (std::int64_t)3 << 61;
	const std::int64_t MAX = INT64_MAX;
	struct {
		std::int64_t total;
		std::vector<std::uint64_t> xs;
		std::int64_t position;
	} cases[] = {
		{ 1, { 0 }, 1 },
		{ 1, { TOP }, 1 },
		{ 2, { HALF - 1 }, 1 },
		{ 2, { HALF }, 2 },
		{ 3, { 0, HALF }, 2 },          /* 0 * 3 is below 1: the next decides */
		{ 3, { TOP }, 3 },
		{ 32768, { 0 }, 1 },            /* nothing is rejected for a power of two */
		{ 32768, { (std::uint64_t)1 << 49 }, 2 },
		{ 32768, { TOP }, 32768 },
		{ P62, { 3 }, 1 },
		{ P62, { 4 }, 2 },
		{ P62, { (std::uint64_t)P62 }, ((std::int64_t)1 << 60) + 1 },
		{ P62, { TOP }, P62 },
		/* x T mod 2^64 is (3x mod 8) 2^61: rejected when 3x mod 8 is 0 or 1. */
		{ P61X3, { 2 }, 1 },
		{ P61X3, { 0, HALF, 1 }, 1 },
		{ P61X3, { 3, 11, 5 }, 2 },
		{ P61X3, { HALF + 1 }, ((std::int64_t)3 << 60) + 1 },
		{ P61X3, { TOP }, P61X3 },
		/* (2^63 - 1)^2 mod 2^64 is 1: rejected, as 0 is. */
		{ MAX, { 0, HALF - 1, 2 }, 1 },
		{ MAX, { HALF + 1 }, P62 },
		{ MAX, { TOP }, MAX },
		/* 4 (2^62 + 1) mod 2^64 is 4, below 2^62 - 3. */
		{ P62 + 1, { 1 }, 1 },
		{ P62 + 1, { 4, 5 }, 2 },
		{ P62 + 1, { TOP }, P62 + 1 },
		/* Totals of 0 and below, with r = 10266, 346, 19674, 24123, 0 and 32767. */
		{ 0, { (std::uint64_t)10266 << 49 }, 1 },
		{ -1, { (std::uint64_t)10266 << 49 | (((std::uint64_t)1 << 49) - 1) }, 1 },
		{ -10, { (std::uint64_t)10266 << 49 }, -2 },    /* -3.13 truncates to -3 */
		{ -32768, { (std::uint64_t)10266 << 49 }, -10265 },
		{ -32768, { (std::uint64_t)346 << 49 }, -345 },
		{ -3, { (std::uint64_t)19674 << 49 }, 0 },
		{ -40000, { (std::uint64_t)19674 << 49 }, -24015 },
		{ -3, { (std::uint64_t)24123 << 49 }, -1 },
		{ -32768, { 0 }, 1 },           /* never rejected, even 0 */
		{ -10, { TOP }, -8 },
		{ -32768, { TOP }, -32766 },
	};

	for (const auto &c : cases) {
		bool all = false;

		EXPECT_EQ(DrawFrom(c.total, c.xs, &all), c.position) << "total " << c.total
		    << ", first number " << c.xs[0];
		EXPECT_TRUE(all) << "total " << c.total << ": not every number taken, or more";
	}
}

/*
 * With the kernel's numbers, 20,000 draws over 20 positions come up evenly:
 * chi-square with 19 degrees of freedom exceeds 62 about once in 540,000
 * runs of the test; a position never drawn gives over 1,000.
 */
TEST(DrawKernel, TwentyPositionsComeUpEvenly)
{
	constexpr int DRAWS = 20000, TOTAL = 20;
	constexpr double CHI2_LIMIT = 62;
	double count[TOTAL] = {}, chi2 = 0, even = (double)DRAWS / TOTAL;

	for (int i = 0; i < DRAWS; i++) {
		std::int64_t p = DrawPosition(TOTAL);

		ASSERT_GE(p, 1);
		ASSERT_LE(p, TOTAL);
		count[p - 1]++;
	}
	for (double n : count)
		chi2 += (n - even) * (n - even) / even;
	EXPECT_LT(chi2, CHI2_LIMIT);
}

/* Whatever the kernel gives, a position stays within 1 and the total. */
TEST(DrawKernel, LargeTotalsStayInRange)
{
	for (std::int64_t total : { (std::int64_t)1, (std::int64_t)32768,
	    (std::int64_t)5000000000, (std::int64_t)INT64_MAX }) {
		for (int i = 0; i < 1000; i++) {
			std::int64_t p = DrawPosition(total);

			ASSERT_GE(p, 1) << total;
			ASSERT_LE(p, total) << total;
		}
	}
}
