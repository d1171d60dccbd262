/*
 * The terminal on standard input: taking it into key-at-a-time mode while
 * the program owns it, and the signals that give it back on every way out.
 *
 * On a terminal that the program owns (it runs in the foreground), start-up
 * clears ICANON, so each key is readable as it is typed, and ECHO, so it is
 * not shown; VMIN 1 and VTIME 0 make a read wait for one byte.  Every other
 * flag is left as it was, ISIG among them, so Ctrl-C and Ctrl-Z still work.
 * The saved modes come back with TCSANOW (keys typed ahead stay queued) on
 * every way out: dos::exit, the hand-over, and SIGINT, SIGTERM, SIGHUP,
 * SIGQUIT, SIGPIPE and SIGTSTP.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "internal.h"

namespace dos {

static void rawmode();
static void onsignal(int sig);
static void onstop(int sig);
static void catchstop();

static struct termios saved;
/* Lock-free atomics, as the signal handlers and the key watch read them too. */
static std::atomic<int> modeset;        /* the terminal is in key-at-a-time mode */
static std::atomic<int> takes;          /* how many times it has been taken */

/* SIGPIPE too: output into a closed pipe must not leave the terminal without echo. */
static const int endsignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

/* Puts the terminal into key-at-a-time mode, when the program is in the foreground. */
static void
rawmode()
{
	struct termios raw;

	if (tcgetpgrp(STDIN_FILENO) != getpgrp())
		return;
	raw = saved;
	raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
		takes++;
		modeset = 1;
	}
}

void
ttyrestore()
{
	if (modeset) {
		kbunread();
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
		modeset = 0;
	}
}

int
ttyowned()
{
	return modeset;
}

int
ttytakes()
{
	return takes;
}

/* Hands the terminal back, then ends by the same signal. */
static void
onsignal(int sig)
{
	ttyrestore();
	signal(sig, SIG_DFL);
	raise(sig);
}

/* Hands the terminal back while stopped, and takes it again on the way back. */
static void
onstop(int sig)
{
	int saverr = errno;

	ttyrestore();
	signal(sig, SIG_DFL);
	raise(sig);
	catchstop();
	rawmode();
	errno = saverr;
}

/* Unblocked within the handler, so that its own raise stops the program at once. */
static void
catchstop()
{
	struct sigaction sa = {};

	sa.sa_handler = onstop;
	sa.sa_flags = SA_NODEFER | SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGTSTP, &sa, nullptr);
}

int
ttystart()
{
	struct sigaction sa = {};

	/* A background run reads no keys: touching the terminal would stop it. */
	if (tcgetpgrp(STDIN_FILENO) != getpgrp() ||
	    tcgetattr(STDIN_FILENO, &saved) != 0)
		return 0;
	sa.sa_handler = onsignal;
	sa.sa_flags = SA_NODEFER | SA_RESETHAND;
	sigemptyset(&sa.sa_mask);
	for (int sig : endsignals)
		sigaction(sig, &sa, nullptr);
	catchstop();
	rawmode();
	return 1;
}

} /* namespace dos */
