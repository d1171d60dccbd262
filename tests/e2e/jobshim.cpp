/*
 * Preloaded into the launcher: SLOWSEARCH_MS holds the first directory search
 * up for that many milliseconds, so that keys can be typed while it runs, and
 * STOPATEXEC stops the program (SIGTSTP, as Ctrl-Z would) at the hand-over,
 * after the terminal has been given back and before the player starts.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

typedef DIR *(*fdopendirfn)(int);
typedef int (*execvfn)(const char *, char *const[]);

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
