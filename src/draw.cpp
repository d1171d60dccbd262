/*
 * The random generator, its seed from the time of day, and the draw of a
 * position in the total weight; above 32767, a draw of its own seeded from
 * the clock's nanoseconds.
 */
#include "tunepik.h"

std::int64_t weighted = 0;
const std::int16_t MASKWEIGHT = 1;

__extension__ typedef unsigned __int128 wide;

static std::uint64_t SplitMix(std::uint64_t *mix);

static std::uint32_t state;

void
tunepik::srand(std::uint16_t seed)
{
	state = seed;
}

int
tunepik::rand()
{
	state = state * 22695477u + 1u;
	return (int)(state >> 16 & 0x7FFF);
}

std::int64_t
tunepik::random(std::int64_t n)
{
	std::int64_t r = rand();

	/* The quotient truncates toward zero, for negative n as well. */
	return r * n / 32768;
}

/* Returns the hundredths of a second since midnight, modulo 65536. */
std::uint16_t
SeedFromTime(const dos::time *t)
{
	return (std::uint16_t)(((t->ti_hour * 60u + t->ti_min) * 60u +
	    t->ti_sec) * 100u + t->ti_hund);
}

/*
 * Returns the next value of a splitmix64 sequence and advances *mix.  Its
 * mixing makes neighbouring states, such as clock readings a nanosecond
 * apart, give unrelated values.
 */
static std::uint64_t
SplitMix(std::uint64_t *mix)
{
	std::uint64_t z = *mix += 0x9E3779B97F4A7C15u;

	z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9u;
	z = (z ^ z >> 27) * 0x94D049BB133111EBu;
	return z ^ z >> 31;
}

/*
 * Returns a position from 1 to total, total at least 1, each equally likely,
 * from the sequence that seed starts.  A 64-bit value times total, in 128
 * bits, gives the position in its upper half; the values whose lower half
 * falls below 2^64 mod total would favour some positions and are drawn
 * again (Lemire's method).
 */
std::int64_t
WideDraw(std::int64_t total, std::uint64_t seed)
{
	std::uint64_t n = (std::uint64_t)total, mix = seed, low, threshold;
	wide m;

	m = (wide)SplitMix(&mix) * n;
	low = (std::uint64_t)m;
	if (low < n) {
		threshold = (0 - n) % n;
		while (low < threshold) {
			m = (wide)SplitMix(&mix) * n;
			low = (std::uint64_t)m;
		}
	}
	return (std::int64_t)(m >> 64) + 1;
}

/*
 * Returns a position from 1 to total.  A total that fits in 15 bits takes
 * one generator value, scaled, as it always has; a total of 0 or below gives
 * 1 or less the same way.  A larger one is drawn afresh from the real-time
 * clock's nanoseconds, since a 16-bit seed could reach only some of its
 * positions.
 */
std::int64_t
DrawPosition(std::int64_t total)
{
	if (total <= 32767)
		return tunepik::random(total) + 1;
	return WideDraw(total, dos::gettimens());
}
