/*
 * The number reader, the random generator with its scaling and seed, and the
 * draw of a position in the total weight.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tunepik.h"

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

TEST(Generator, KnownValuesAfterSeeding)
{
	tunepik::srand(1);
	EXPECT_EQ(tunepik::rand(), 346);
	EXPECT_EQ(tunepik::rand(), 130);
	EXPECT_EQ(tunepik::rand(), 10982);

	tunepik::srand(0);
	EXPECT_EQ(tunepik::rand(), 0);
	EXPECT_EQ(tunepik::rand(), 346);
	EXPECT_EQ(tunepik::rand(), 130);

	/* srand starts afresh: no state from before survives it. */
	tunepik::srand(1);
	EXPECT_EQ(tunepik::rand(), 346);
}

TEST(Generator, ValuesStayIn15Bits)
{
	int lo = 32767, hi = 0;

	tunepik::srand(65535);
	for (int i = 0; i < 200000; i++) {
		int r = tunepik::rand();

		ASSERT_GE(r, 0);
		ASSERT_LE(r, 32767);
		lo = r < lo ? r : lo;
		hi = r > hi ? r : hi;
	}
	EXPECT_LT(lo, 10);
	EXPECT_GT(hi, 32757);
}

TEST(SeedFromTime, HundredthsSinceMidnightModulo65536)
{
	struct {
		int hour, min, sec, hund;
		unsigned seed;
	} cases[] = {
		{ 12, 34, 56, 78, 7694 },
		{ 0, 0, 0, 0, 0 },
		{ 0, 0, 0, 1, 1 },
		{ 0, 10, 55, 35, 65535 },
		{ 0, 10, 55, 36, 0 },     /* the seed repeats every 65536 hundredths */
		{ 23, 59, 59, 99, 54783 },
	};

	for (const auto &c : cases) {
		dos::time t = { .ti_min = (unsigned char)c.min,
			.ti_hour = (unsigned char)c.hour,
			.ti_hund = (unsigned char)c.hund,
			.ti_sec = (unsigned char)c.sec };

		EXPECT_EQ(SeedFromTime(&t), c.seed) << c.hour << ':' << c.min
		    << ':' << c.sec << '.' << c.hund;
	}
}

TEST(Random, ScalesOneValueTruncatingTowardZero)
{
	/* After srand(7694) the first value is 10266; after srand(1) it is 346. */
	struct {
		unsigned seed;
		std::int64_t n, result;
	} cases[] = {
		{ 7694, 10, 3 },
		{ 7694, -10, -3 },        /* truncated, not floored to -4 */
		{ 7694, 0, 0 },
		{ 7694, 1, 0 },
		{ 7694, -1, 0 },
		{ 7694, 32767, 10265 },
		{ 7694, -32768, -10266 },
		{ 1, 32767, 345 },
		{ 1, 100, 1 },
		{ 1, -100, -1 },
		{ 0, 32767, 0 },
		{ 0, -32768, 0 },
	};

	for (const auto &c : cases) {
		tunepik::srand((std::uint16_t)c.seed);
		EXPECT_EQ(tunepik::random(c.n), c.result) << "seed " << c.seed
		    << ", n " << c.n;
	}
}

TEST(DrawPosition, TheWorkedExampleAt12h34m56s78)
{
	dos::time t = { .ti_min = 34, .ti_hour = 12, .ti_hund = 78, .ti_sec = 56 };

	ASSERT_EQ(SeedFromTime(&t), 7694);
	tunepik::srand(SeedFromTime(&t));
	EXPECT_EQ(tunepik::rand(), 10266);
	tunepik::srand(SeedFromTime(&t));
	EXPECT_EQ(DrawPosition(10), 4);
}

/*
 * Positions worked out by hand from the generator's first value r after the
 * seed: a total up to 32767 gives r * total / 32768 truncated toward zero,
 * plus 1.  The first values are 346 after srand(1), 10266 after srand(7694),
 * 692 after srand(2), 19674 after srand(65535), 24123 after srand(40000),
 * 0 after srand(0).
 */
TEST(DrawPosition, KnownSeedsAndTotalsGiveKnownPositions)
{
	struct {
		unsigned seed;
		std::int64_t total, position;
	} cases[] = {
		{ 7694, 10, 4 },          /* 102660 / 32768 is 3.13 */
		{ 7694, 5, 2 },
		{ 7694, 100, 32 },
		{ 7694, 32767, 10266 },   /* the largest total that takes one value */
		{ 7694, 1, 1 },
		{ 7694, 0, 1 },
		{ 7694, -1, 1 },
		{ 7694, -10, -2 },        /* -3.13 truncates to -3, not to -4 */
		{ 7694, -32768, -10265 },
		{ 1, 10, 1 },
		{ 1, 100, 2 },
		{ 1, 32767, 346 },
		{ 1, -32768, -345 },
		{ 2, 100, 3 },
		{ 2, 32767, 692 },
		{ 65535, 2, 2 },
		{ 65535, 10, 7 },
		{ 65535, -3, 0 },
		{ 65535, -40000, -24015 },
		{ 40000, 3, 3 },
		{ 40000, 1, 1 },
		{ 40000, -3, -1 },
		{ 0, 32767, 1 },
		{ 0, -32768, 1 },
	};

	for (const auto &c : cases) {
		tunepik::srand((std::uint16_t)c.seed);
		EXPECT_EQ(DrawPosition(c.total), c.position) << "seed " << c.seed
		    << ", total " << c.total;
	}
	/* A seed of 0 draws position 1 whatever the total. */
	for (std::int64_t total : { 1, 2, 10, 32767 }) {
		tunepik::srand(0);
		EXPECT_EQ(DrawPosition(total), 1) << total;
	}
}

/* A total of 0 or below gives a position from total + 1 to 1. */
TEST(DrawPosition, TotalsOfZeroAndBelowStayBetweenTotalPlusOneAndOne)
{
	for (unsigned seed : { 0u, 1u, 7694u, 12345u, 54783u }) {
		for (std::int64_t total : { 0, -1, -3, -5, -32768, -40000 }) {
			tunepik::srand((std::uint16_t)seed);
			std::int64_t got = DrawPosition(total);

			EXPECT_LE(got, 1) << "seed " << seed << ", total " << total;
			EXPECT_GE(got, total + 1) << "seed " << seed << ", total " << total;
		}
		tunepik::srand((std::uint16_t)seed);
		EXPECT_EQ(DrawPosition(0), 1);
	}
}

/* Above 32767 the draw takes the clock's nanoseconds; it must stay in the range. */
TEST(DrawPosition, LargeTotalsStayInRange)
{
	for (std::int64_t total : { (std::int64_t)32768, (std::int64_t)40000,
	    (std::int64_t)5000000000, (std::int64_t)INT64_MAX }) {
		std::int64_t p = DrawPosition(total);

		EXPECT_GE(p, 1) << total;
		EXPECT_LE(p, total) << total;
	}
}

/* Nanoseconds since the epoch at the start of 2026, where the clock's seeds lie. */
constexpr std::uint64_t SEED0 = 1767225600000000000ULL;

TEST(WideDraw, StaysInTheRange)
{
	for (std::int64_t total : { (std::int64_t)32768, (std::int64_t)40000,
	    (std::int64_t)1 << 20, (std::int64_t)5000000000,
	    (std::int64_t)INT64_MAX / 2 + 2, (std::int64_t)INT64_MAX }) {
		for (std::uint64_t seed : { (std::uint64_t)0, SEED0, ~(std::uint64_t)0 }) {
			for (std::uint64_t i = 0; i < 10000; i++) {
				std::int64_t p = WideDraw(total, seed + i * 7);

				ASSERT_GE(p, 1) << "seed " << seed + i * 7 << ", total " << total;
				ASSERT_LE(p, total) << "seed " << seed + i * 7 << ", total " << total;
			}
		}
	}
}

/*
 * Guards against a draw whose seed has 16 bits: above a total of 32767 most
 * positions could never come up.  Over 10^6 consecutive nanosecond seeds the
 * positions drawn cover at least 99% of what a uniform draw would cover, and
 * fall evenly into 16 bins.
 */
TEST(WideDraw, CoversTheRangeAndFallsEvenlyIntoBins)
{
	constexpr int SEEDS = 1000000, BINS = 16;
	/* Chi-square with 15 degrees of freedom exceeds this once in 1000. */
	constexpr double CHI2_LIMIT = 37.70;
	std::vector<std::int64_t> drawn(SEEDS);

	for (std::int64_t total : { 32768, 65536, 100000, 1000000000 }) {
		double bins[BINS] = {}, chi2 = 0, expected, even = (double)SEEDS / BINS;
		std::size_t distinct;

		for (int i = 0; i < SEEDS; i++) {
			std::int64_t p = WideDraw(total, SEED0 + (std::uint64_t)i);

			ASSERT_GE(p, 1);
			ASSERT_LE(p, total);
			drawn[(std::size_t)i] = p;
			bins[(p - 1) * BINS / total]++;
		}
		std::sort(drawn.begin(), drawn.end());
		distinct = (std::size_t)(std::unique(drawn.begin(), drawn.end()) - drawn.begin());
		/* A uniform draw leaves each position out with the chance (1 - 1/total)^SEEDS. */
		expected = -(double)total * std::expm1(SEEDS * std::log1p(-1.0 / (double)total));
		EXPECT_GE((double)distinct, 0.99 * expected) << "total " << total;
		for (double b : bins)
			chi2 += (b - even) * (b - even) / even;
		EXPECT_LT(chi2, CHI2_LIMIT) << "total " << total;
	}
}

/*
 * Guards against a seed that changes only every hundredth of a second: runs a
 * millisecond apart drew the same position.
 */
TEST(WideDraw, SeedsAMillisecondApartDrawDifferently)
{
	constexpr std::uint64_t MS = 1000000;
	int same[2] = {}, k = 0;

	for (std::int64_t total : { 32768, 1000000000 }) {
		for (std::uint64_t i = 0; i < 1000; i++) {
			std::uint64_t s = SEED0 + i * 7919;

			same[k] += WideDraw(total, s) == WideDraw(total, s + MS);
		}
		k++;
	}
	/* Two independent draws from 32768 meet once in 32768; from 10^9 all but never. */
	EXPECT_LE(same[0], 3);
	EXPECT_EQ(same[1], 0);
}

/*
 * Guards against the 16-bit tally of old: two entries of 20000 made a total
 * of -25536 and only the first could ever be drawn.  Over many seeds each
 * half of 40000 comes up about half the time.
 */
TEST(WideDraw, BothHalvesOf40000ComeUpAboutEqually)
{
	int first = 0;

	for (std::uint64_t i = 0; i < 65536; i++)
		if (WideDraw(40000, SEED0 + i) <= 20000)
			first++;
	EXPECT_GT(first, 65536 * 45 / 100);
	EXPECT_LT(first, 65536 * 55 / 100);
}

/*
 * One 15-bit value scaled to a large total reaches only 32768 positions and
 * leaves gaps; the draw must reach all of them, and the top of 5e9, which
 * does not fit in 32 bits.
 */
TEST(WideDraw, LargeTotalsReachEveryPartOfTheRange)
{
	const std::int64_t total = (std::int64_t)1 << 20;
	std::vector<bool> seen(total + 1);
	std::int64_t distinct = 0, lo = total, hi = 0, big = 0;

	for (std::uint64_t i = 0; i < 65536; i++) {
		std::int64_t p = WideDraw(total, SEED0 + i);

		if (!seen[p]) {
			seen[p] = true;
			distinct++;
		}
		lo = p < lo ? p : lo;
		hi = p > hi ? p : hi;
		p = WideDraw(5000000000, SEED0 + i);
		big = p > big ? p : big;
	}
	EXPECT_GT(distinct, 60000);
	EXPECT_LT(lo, total / 100);
	EXPECT_GT(hi, total - total / 100);
	EXPECT_GT(big, (std::int64_t)4900000000);
}

/*
 * Guards against a draw that keeps every 64-bit value: for a total of
 * 3 * 2^61 each run of 8 values would give positions 0, 1 and 2 (mod 3)
 * three, three and two times, and the third would come up a quarter of the
 * time instead of a third.
 */
TEST(WideDraw, RejectsTheValuesThatWouldFavourSomePositions)
{
	constexpr int SEEDS = 300000;
	const std::int64_t total = (std::int64_t)3 << 61;
	int third = 0;

	for (std::uint64_t i = 0; i < SEEDS; i++)
		third += (WideDraw(total, SEED0 + i) - 1) % 3 == 2;
	EXPECT_NEAR((double)third / SEEDS, 1.0 / 3, 0.01);
}
