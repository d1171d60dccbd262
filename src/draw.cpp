/*
 * The draw of a position in the total weight, from the platform's random
 * numbers, every position equally likely.
 */
#include "tunepik.h"

std::int64_t weighted = 0;
const std::int16_t MASKWEIGHT = 1;

/*
 * The numbers one draw may pass over before it gives up.  Fewer than half
 * of all numbers are ever passed over, so the kernel's come to this many in
 * a row less than once in 2^64 draws; a file of zeros comes to it at once.
 */
constexpr int MAXREJECTED = 64;

__extension__ typedef unsigned __int128 wide;

/*
 * Returns a position from 1 to total, each equally likely, for a total of
 * 1 or more.  A random number times total, in 128 bits, holds the position
 * in its upper half; when the lower half falls below 2^64 mod total, the
 * number is one of those that would favour some positions, and the next
 * one is taken instead (Lemire's method).  A total of 0 or below takes the
 * top 15 bits r of one number and gives r * total / 32768, truncated
 * toward zero, plus 1: from total + 1 to 1, as the draw always gave.
 * After MAXREJECTED numbers passed over, as a file of zeros gives, ends the
 * program with status 1 and "too many numbers rejected".
 */
std::int64_t
DrawPosition(std::int64_t total)
{
	std::uint64_t n = (std::uint64_t)total, threshold;
	wide m;
	int rejected = 0;

	if (total <= 0)
		return (std::int64_t)(dos::random64() >> 49) * total / 32768 + 1;
	threshold = (0 - n) % n;
	for (;;) {
		m = (wide)dos::random64() * n;
		if ((std::uint64_t)m >= threshold)
			break;
		if (++rejected == MAXREJECTED)
			dos::randomfail("too many numbers rejected");
	}
	return (std::int64_t)(m >> 64) + 1;
}
