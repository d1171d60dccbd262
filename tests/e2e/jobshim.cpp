/*
 * Preloaded into the launcher: SLOWSEARCH_MS holds the first directory search
 * up for that many milliseconds, so that keys can be typed while it runs, and
 * STOPATEXEC stops the program (SIGTSTP, as Ctrl-Z would) at the hand-over,
 * after the terminal has been given back and before the player starts, and
 * SLOWSTOP_MS holds each stop the program raises up for that long, between
 * the give-back and the stop itself.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

typedef DIR *(*fdopendirfn)(int);
typedef int (*execvfn)(const char *, char *const[]);
typedef int (*raisefn)(int);

/* The search reads every directory through fdopendir. */
extern "C" DIR *
fdopendir(int fd)
{
	static fdopendirfn real;
	static int held;
	const char *ms = std::getenv("SLOWSEARCH_MS");

	if (real == nullptr)
		real = (fdopendirfn)dlsym(RTLD_NEXT, "fdopendir");
	if (ms != nullptr && !held) {
		held = 1;
		usleep((useconds_t)std::atoi(ms) * 1000);
	}
	return real(fd);
}

extern "C" int
execv(const char *path, char *const argv[])
{
	static execvfn real;
	static int stopped;

	if (real == nullptr)
		real = (execvfn)dlsym(RTLD_NEXT, "execv");
	if (std::getenv("STOPATEXEC") != nullptr && !stopped) {
		stopped = 1;
		raise(SIGTSTP);
	}
	return real(path, argv);
}

extern "C" int
raise(int sig)
{
	static raisefn real;
	const char *ms = std::getenv("SLOWSTOP_MS");

	if (real == nullptr)
		real = (raisefn)dlsym(RTLD_NEXT, "raise");
	if (ms != nullptr && sig == SIGTSTP)
		usleep((useconds_t)std::atoi(ms) * 1000);
	return real(sig);
}
