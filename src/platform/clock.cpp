/*
 * Time: the local time of day and the real-time clock's nanoseconds for the
 * seeds, and the tick clock of the countdown, counted on the monotonic clock
 * from the program's start.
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

void
clockstart()
{
	clock_gettime(CLOCK_MONOTONIC, &started);
}

void
gettime(time *t)
{
	struct timespec now;
	struct tm tm;

	clock_gettime(CLOCK_REALTIME, &now);
	localtime_r(&now.tv_sec, &tm);
	t->ti_hour = (unsigned char)tm.tm_hour;
	t->ti_min = (unsigned char)tm.tm_min;
	/* A leap second reads as the last ordinary one. */
	t->ti_sec = (unsigned char)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
	t->ti_hund = (unsigned char)(now.tv_nsec / 10000000L);
}

std::uint64_t
gettimens()
{
	struct timespec now;

	clock_gettime(CLOCK_REALTIME, &now);
	return (std::uint64_t)now.tv_sec * 1000000000u + (std::uint64_t)now.tv_nsec;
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
