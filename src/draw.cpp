/*
 * The random generator, its seed from the time of day, and the draw of a
 * position in the total weight.
 */
#include "tunepik.h"

/* Generator values of 15 bits each; enough of them leave a bias below 2^-30. */
constexpr int RANDBITS = 15;
constexpr int SPAREBITS = 30;

std::int64_t weighted = 0;
const std::int16_t MASKWEIGHT = 1;

__extension__ typedef unsigned __int128 wide;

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
 * Returns a position from 1 to total.  A total that fits in 15 bits takes
 * one generator value, scaled; a larger one takes as many values as keep
 * every position's chance within 2^-30 of the others.  A total of 0 or
 * below gives 1 or less, as one value scaled to it does.
 */
std::int64_t
DrawPosition(std::int64_t total)
{
	wide r = 0;
	int bits = 0, need = SPAREBITS;

	if (total <= 32767)
		return tunepik::random(total) + 1;
	for (std::int64_t t = total; t > 0; t >>= 1)
		need++;
	while (bits < need) {
		r = r << RANDBITS | (unsigned)tunepik::rand();
		bits += RANDBITS;
	}
	return (std::int64_t)(r % (wide)total) + 1;
}
