/*
 * The terminal on standard input: taking it into key-at-a-time mode while
 * the program owns it, and the signals that give it back on every way out.
 *
 * Whenever the program finds itself in the foreground (at each look at the
 * keyboard, at each look of the key watch, and on SIGCONT) it takes a fresh
 * snapshot of the modes and clears ICANON, so each key is readable as it is
 * typed, and ECHO, so it is not shown; VMIN 1 and VTIME 0 make a read wait
 * for one byte.  Every other flag is left as it was, ISIG among them, so
 * Ctrl-C and Ctrl-Z still work.  The snapshot comes back with TCSANOW (keys
 * typed ahead stay queued) when the program stops, and for good at the
 * hand-over and at every end: dos::exit and each signal whose default ends
 * the program.  A signal that the caller ignored stays ignored, and nothing
 * here changes the signal mask for longer than a call, so the player
 * inherits both as the program found them.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "internal.h"

namespace dos {

static int endsdefault(int sig);
static int foreground();
static void giveback();
static void catchsig(int sig, void (*handler)(int), int flags);
static void onsignal(int sig);
static void onstop(int sig);
static void oncont(int sig);

static struct termios saved;
/* Lock-free atomics, as the signal handlers and the key watch read them too. */
static std::atomic<int> modeset;        /* the terminal is in key-at-a-time mode */
static std::atomic<int> given;          /* given back for good: never taken again */
static std::atomic<int> takes;          /* how many times it has been taken */
static std::atomic<int> taking;         /* a take is under way, in the key watch or here */
static std::atomic<int> stopping;       /* given back for a stop: not taken until it is over */

/* Tells whether the default action of sig ends the program.  SIGKILL cannot be caught. */
static int
endsdefault(int sig)
{
	switch (sig) {
	case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
	case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH:
		return 0;
	}
	return 1;
}

static int
foreground()
{
	return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

int
ttytake()
{
	struct termios now, raw;
	sigset_t hold, old;

	if (modeset || given)
		return modeset;
	/*
	 * A signal in the middle would stop the program or give back a
	 * snapshot not yet taken; a take already under way in the other
	 * thread is left to finish.
	 */
	sigfillset(&hold);
	pthread_sigmask(SIG_BLOCK, &hold, &old);
	if (taking.exchange(1) == 0) {
		if (!modeset && !given && !stopping && foreground() &&
		    tcgetattr(STDIN_FILENO, &now) == 0) {
			raw = now;
			raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
			raw.c_cc[VMIN] = 1;
			raw.c_cc[VTIME] = 0;
			if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
				saved = now;
				takes++;
				modeset = 1;
			}
		}
		taking = 0;
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	return modeset;
}

/*
 * Puts the snapshot back.  SIGTTOU is held off meanwhile, so that a program
 * that has just lost the foreground is not stopped by its own restore.  A
 * take under way can only be the key watch's, since a take here holds every
 * signal off: it ends in a moment, and what it took is given back.
 */
static void
giveback()
{
	sigset_t hold, old;

	while (taking)
		;
	if (!modeset)
		return;
	sigemptyset(&hold);
	sigaddset(&hold, SIGTTOU);
	pthread_sigmask(SIG_BLOCK, &hold, &old);
	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	modeset = 0;
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void
ttyrestore()
{
	given = 1;
	if (modeset)
		kbunread();
	giveback();
}

int
ttytakes()
{
	return takes;
}

static void
catchsig(int sig, void (*handler)(int), int flags)
{
	struct sigaction sa = {};

	sa.sa_handler = handler;
	sa.sa_flags = flags;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
}

/* Hands the terminal back, then ends by the same signal. */
static void
onsignal(int sig)
{
	ttyrestore();
	catchsig(sig, SIG_DFL, 0);
	raise(sig);
}

/*
 * Hands the terminal back while stopped, and takes it again on the way
 * back unless it has been given back for good meanwhile.  Unblocked within
 * the handler, so that its own raise stops the program at once.
 */
static void
onstop(int sig)
{
	int saverr = errno;

	/* Before the give-back, so that the key watch does not take it again first. */
	stopping = 1;
	giveback();
	catchsig(sig, SIG_DFL, 0);
	raise(sig);
	catchsig(sig, onstop, SA_NODEFER | SA_RESTART);
	stopping = 0;
	ttytake();
	errno = saverr;
}

/* Back in the foreground after a stop, or brought there from the background. */
static void
oncont(int)
{
	int saverr = errno;

	ttytake();
	errno = saverr;
}

int
ttystart()
{
	struct sigaction old;

	/* Only the controlling terminal: a job in the background takes it once it is brought forward. */
	if (tcgetpgrp(STDIN_FILENO) == -1)
		return 0;
	for (int sig = 1; sig < NSIG; sig++) {
		if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
		    (old.sa_flags & SA_SIGINFO))
			continue;       /* ignored by the caller, or not ours to have */
		if (sig == SIGTSTP)
			catchsig(sig, onstop, SA_NODEFER | SA_RESTART);
		else if (sig == SIGCONT)
			catchsig(sig, oncont, SA_RESTART);
		else if (endsdefault(sig))
			catchsig(sig, onsignal, SA_NODEFER | SA_RESETHAND);
	}
	ttytake();
	return 1;
}

} /* namespace dos */
