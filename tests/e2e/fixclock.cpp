/*
 * Preloaded into the launcher: the real-time clock reads FIXCLOCK_NS
 * nanoseconds after the epoch, so that a run draws the position a test chose.
 */
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

typedef int (*gettimefn)(clockid_t, struct timespec *);

extern "C" int
clock_gettime(clockid_t clk, struct timespec *ts)
{
	static gettimefn real;
	const char *fixed = std::getenv("FIXCLOCK_NS");

	if (real == nullptr)
		real = (gettimefn)dlsym(RTLD_NEXT, "clock_gettime");
	if (clk != CLOCK_REALTIME || fixed == nullptr)
		return real(clk, ts);
	long long ns = std::atoll(fixed);
	ts->tv_sec = (time_t)(ns / 1000000000LL);
	ts->tv_nsec = (long)(ns % 1000000000LL);
	return 0;
}
