/*
 * The table of checkpoints: where a walk may start, however many entries
 * the source has, and only while the source is unchanged.
 */
#include <vector>

#include "unit.h"

static const dos::filestamp STAMP = { 8, 12345, 999, 1700000000000000000LL,
    1700000000000000001LL };

/*
 * Over sources of many lengths with weights of both signs, the checkpoint
 * found for each remaining weight lies at or before the entry where a walk
 * from the start stops, less than one spacing before it, and carries the
 * tally of the entries before it.
 */
TEST(Checkpoints, FoundPointLiesWithinOneSpacingBeforeTheStop)
{
	for (int count : { 0, 1, 2, 255, 256, 257, 511, 512, 1000, 70000 }) {
		static checkpoints c;
		std::vector<std::int64_t> sums = { 0 };
		std::int64_t peak = INT64_MIN;
		unsigned s = (unsigned)count;

		MarkStart(&c, &STAMP);
		for (int i = 0; i < count; i++) {
			s = s * 1103515245u + 12345u;
			std::int64_t w = (std::int64_t)(s >> 16 & 15) - 4;

			MarkEntry(&c, 1000 + i, 0, w);
			sums.push_back(sums.back() + w);
			peak = std::max(peak, sums.back());
		}
		ASSERT_LE(c.n, MAXMARKS);
		EXPECT_GE(c.n, count < MAXMARKS / 2 ? count : MAXMARKS / 2) << count;
		for (std::int64_t r = -20; r <= peak + 2; r += 1 + count / 500) {
			std::int64_t stop = 0;
			const checkpoint *p;

			/* The walk stops at the first entry after which the sum reaches r. */
			while (stop < count && sums[(std::size_t)stop + 1] < r)
				stop++;
			p = MarkFind(&c, &STAMP, r);
			ASSERT_NE(p, nullptr) << count;
			if (count == 0) {
				EXPECT_EQ(c.n, 0);
				continue;
			}
			std::int64_t at = p->where - 1000;
			ASSERT_GE(at, 0) << count << " " << r;
			EXPECT_LE(at, stop) << count << " " << r;
			/* At most one spacing of entries is read, the stop included. */
			EXPECT_LT(std::min(stop, (std::int64_t)count - 1) - at, c.every)
			    << count << " " << r;
			EXPECT_EQ(p->tally, sums[(std::size_t)at]) << count << " " << r;
		}
	}
}

/* No checkpoints for a source without a stamp, or when the stamp differs in any part. */
TEST(Checkpoints, OnlyTheSameStampFindsThem)
{
	static checkpoints c;
	dos::filestamp other;

	MarkStart(&c, nullptr);
	for (int i = 0; i < 10; i++)
		MarkEntry(&c, i, 0, 1);
	EXPECT_EQ(c.n, 0);
	EXPECT_EQ(MarkFind(&c, &STAMP, 5), nullptr);

	MarkStart(&c, &STAMP);
	for (int i = 0; i < 10; i++)
		MarkEntry(&c, i, 0, 1);
	ASSERT_NE(MarkFind(&c, &STAMP, 5), nullptr);
	EXPECT_EQ(MarkFind(&c, &STAMP, 5)->where, 4);
	for (int part = 0; part < 5; part++) {
		other = STAMP;
		switch (part) {
		case 0: other.dev++; break;
		case 1: other.ino++; break;
		case 2: other.size++; break;
		case 3: other.mtime++; break;
		default: other.ctime++; break;
		}
		EXPECT_EQ(MarkFind(&c, &other, 5), nullptr) << part;
	}
}
