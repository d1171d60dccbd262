/*
 * Time: the tick clock of the countdown, counted on the monotonic clock from
 * the program's start, and the real-time clock's view of file times.
 */
#include <time.h>

#include "internal.h"
#include "platform.h"

namespace dos {

static struct timespec started;

/* Nanoseconds on the monotonic clock since startup(). */
long long
nanotime()
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (long long)(now.tv_sec - started.tv_sec) * 1000000000LL +
	    (now.tv_nsec - started.tv_nsec);
}

long long
coarsetime()
{
	struct timespec now;

	/* The coarse clock is read from memory the kernel shares: no system call. */
	clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
	return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

void
clockstart()
{
	clock_gettime(CLOCK_MONOTONIC, &started);
}

long long
timens(const struct timespec *t)
{
	return (long long)t->tv_sec * 1000000000LL + t->tv_nsec;
}

int
settled(long long m, long long c)
{
	struct timespec now;
	long long latest = m > c ? m : c;

	if (clock_gettime(CLOCK_REALTIME, &now) != 0)
		return 0;
	/* A time ahead of the clock is as unsettled as a recent one. */
	return timens(&now) - latest >= SETTLED;
}

std::int32_t
clock()
{
	/* 18.2 ticks a second is 182 ticks in ten seconds. */
	return (std::int32_t)(nanotime() * 182 / 10000000000LL);
}

int
msuntil(std::int32_t until)
{
	long long due, left;

	if (until <= 0)
		return 0;
	/* The first nanosecond at which clock() reads until, rounded up. */
	due = until / 182 * 10000000000LL +
	    ((until % 182) * 10000000000LL + 181) / 182;
	left = due - nanotime();
	if (left <= 0)
		return 0;
	return (int)((left + 999999) / 1000000);
}

} /* namespace dos */
