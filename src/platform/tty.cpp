/*
 * The keyboard's terminal: taking it into key-at-a-time mode while the
 * program owns it, and the signals that give it back on every way out.
 *
 * It is standard input when that is a terminal, else the controlling
 * terminal opened as /dev/tty, so that keys come from a keyboard and never
 * from a script's input.
 *
 * Whenever the program finds itself in the foreground (at each look at the
 * keyboard, at the looks its work makes now and then, and on SIGCONT) it
 * takes a fresh snapshot of the modes and clears ICANON, so each key is
 * readable as it is typed, and ECHO, so it is not shown; VMIN 1 and VTIME 0
 * make a read wait for one byte.  Every other flag is left as it was, ISIG
 * among them, so Ctrl-C and Ctrl-Z still work.  The snapshot comes back with
 * TCSANOW (keys typed ahead stay queued) when the program stops, and for
 * good at the hand-over and at every end: dos::exit and each signal whose
 * default ends the program.  A signal that the caller ignored stays ignored.
 *
 * A stop (SIGTSTP) is held off while the program runs, and made where it
 * looks at the keyboard (ttystop): the status line is erased, the terminal
 * given back, and the stop let in, which the kernel then makes, unless a
 * SIGCONT has come since the stop was sent and dropped it.  The stop is
 * never taken by a handler and made again later, so no SIGCONT can come in
 * between and be lost.  A wait that cannot poll for a stop (a pipe, a lock)
 * runs between ttywait(1) and ttywait(0): meanwhile a timer's signal, every
 * STOPTICK_NS, makes a stop that waits from its handler, which lets the
 * wait's system call go on (SA_RESTART) once the program is continued.  The
 * mask is the caller's again from the hand-over on, so the player inherits
 * it and the dispositions as the program found them.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"

namespace dos {

/* How often a wait that cannot poll looks for a stop: a stop is made this soon. */
constexpr long STOPTICK_NS = 10 * 1000000L;

static int endsdefault(int sig);
static int foreground();
static void giveback();
static void catchsig(int sig, void (*handler)(int), int flags);
static void onsignal(int sig);
static void oncont(int sig);
static void ontick(int sig, siginfo_t *info, void *);
static void tickstart(const sigset_t *mask);

/*
 * The program has one thread.  The signal handlers take and give back too,
 * so the flags are what a handler may set, and a take or a give-back holds
 * every signal off while it runs.
 */
static struct termios saved;
static volatile sig_atomic_t modeset;   /* the terminal is in key-at-a-time mode */
static volatile sig_atomic_t given;     /* given back for good: never taken again */
static volatile sig_atomic_t takes;     /* how many times it has been taken */
static volatile sig_atomic_t away;      /* lent to a reading of lines: not taken meanwhile */
/* SIGTSTP is held off until the hand-over; stopfd is readable while one waits. */
static int stopheld;
static int stopfd = -1;
static int ttyfd = -1;          /* the terminal, from ttystart on */
/* The timer of the waits, and its signal: a real-time one the caller left alone, or 0. */
static volatile sig_atomic_t ticksig;
static timer_t ticker;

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
	return tcgetpgrp(ttyfd) == getpgrp();
}

int
ttytake()
{
	struct termios now, raw;
	sigset_t hold, old;

	if (modeset || given || away)
		return modeset;
	/*
	 * A signal in the middle would stop the program or give back a
	 * snapshot not yet taken.  One that came before the hold may have
	 * taken it or given it back for good: hence the second look.
	 */
	sigfillset(&hold);
	sigprocmask(SIG_BLOCK, &hold, &old);
	if (!modeset && !given && foreground() && tcgetattr(ttyfd, &now) == 0) {
		raw = now;
		raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
		raw.c_cc[VMIN] = 1;
		raw.c_cc[VTIME] = 0;
		if (tcsetattr(ttyfd, TCSANOW, &raw) == 0) {
			saved = now;
			takes = takes + 1;
			modeset = 1;
		}
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
	return modeset;
}

/*
 * Puts the snapshot back, with every signal held off: SIGTTOU, so that a
 * program that has just lost the foreground is not stopped by its own
 * restore, and the others, so that no handler takes or gives back meanwhile.
 */
static void
giveback()
{
	sigset_t hold, old;

	if (!modeset)
		return;
	sigfillset(&hold);
	sigprocmask(SIG_BLOCK, &hold, &old);
	if (modeset) {
		tcsetattr(ttyfd, TCSANOW, &saved);
		modeset = 0;
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void
ttylend(int lend)
{
	away = lend;
	if (lend)
		giveback();
	else
		ttytake();
}

void
ttyrestore()
{
	sigset_t tstp;

	given = 1;
	if (ticksig != 0) {
		ttywait(0);
		/* Ignored, a tick that waits is dropped; the player finds the default. */
		catchsig(ticksig, SIG_IGN, 0);
		catchsig(ticksig, SIG_DFL, 0);
		ticksig = 0;
	}
	statuserase();
	if (modeset)
		kbunread();
	giveback();
	if (stopheld) {
		/* A stop that waits is made here, with the terminal given back. */
		stopheld = 0;
		sigemptyset(&tstp);
		sigaddset(&tstp, SIGTSTP);
		sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
	}
}

void
ttystop()
{
	sigset_t tstp, cont, waiting;

	if (!stopheld || sigpending(&waiting) != 0 || !sigismember(&waiting, SIGTSTP))
		return;
	statuserase();
	giveback();
	sigemptyset(&tstp);
	sigaddset(&tstp, SIGTSTP);
	sigemptyset(&cont);
	sigaddset(&cont, SIGCONT);
	/*
	 * Let in, the stop stops the program in this call.  SIGCONT waits
	 * meanwhile, so that the terminal is taken again only once a second
	 * stop is held off too.
	 */
	sigprocmask(SIG_BLOCK, &cont, nullptr);
	sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
	sigprocmask(SIG_BLOCK, &tstp, nullptr);
	sigprocmask(SIG_UNBLOCK, &cont, nullptr);
	ttytake();
}

void
ttywait(int on)
{
	struct itimerspec t = {};

	if (ticksig == 0)
		return;
	if (on && !given) {
		ttystop();
		t.it_value.tv_nsec = STOPTICK_NS;
		t.it_interval.tv_nsec = STOPTICK_NS;
	}
	timer_settime(ticker, 0, &t, nullptr);
}

int
ttystopfd()
{
	return stopheld ? stopfd : -1;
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
 * A tick of a wait that cannot poll: a stop that waits is made here.  The
 * same signal sent by anyone else ends the program, as its default does.
 */
static void
ontick(int sig, siginfo_t *info, void *)
{
	int saverr = errno;

	if (info->si_code != SI_TIMER) {
		/* Sent again and held off in here, the signal ends the program as this returns. */
		onsignal(sig);
		return;
	}
	ttystop();
	errno = saverr;
}

/*
 * Takes the highest real-time signal that the caller left to its default
 * and let in (mask) for the ticks of the waits, in place of the handler
 * that gives the terminal back for it.  Without one, or without a timer,
 * waits are not looked at.
 */
static void
tickstart(const sigset_t *mask)
{
	struct sigevent ev = {};
	struct sigaction now, act;

	for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
		if (sigismember(mask, sig) || sigaction(sig, nullptr, &now) != 0 ||
		    now.sa_handler != onsignal)
			continue;
		ev.sigev_notify = SIGEV_SIGNAL;
		ev.sigev_signo = sig;
		if (timer_create(CLOCK_MONOTONIC, &ev, &ticker) != 0)
			return;
		std::memset(&act, 0, sizeof act);
		act.sa_sigaction = ontick;
		act.sa_flags = SA_SIGINFO | SA_RESTART;
		sigemptyset(&act.sa_mask);
		sigaction(sig, &act, nullptr);
		ticksig = sig;
		return;
	}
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
ttyopen()
{
	int fd, high;

	fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	/* A closed standard descriptor must stay closed: it is not the terminal's to fill. */
	high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	close(fd);
	return high;
}

int
ttystart(int fd)
{
	struct sigaction old;
	sigset_t mask, tstp;

	/* Only the controlling terminal: a job in the background takes it once it is brought forward. */
	if (tcgetpgrp(fd) == -1)
		return 0;
	ttyfd = fd;
	sigprocmask(SIG_BLOCK, nullptr, &mask);
	for (int sig = 1; sig < NSIG; sig++) {
		if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
		    (old.sa_flags & SA_SIGINFO))
			continue;       /* ignored by the caller, or not ours to have */
		if (sig == SIGTSTP)
			stopheld = !sigismember(&mask, sig);    /* a caller that blocked it keeps it so */
		else if (sig == SIGCONT)
			catchsig(sig, oncont, SA_RESTART);
		else if (endsdefault(sig))
			catchsig(sig, onsignal, SA_NODEFER | SA_RESETHAND);
	}
	if (stopheld) {
		sigemptyset(&tstp);
		sigaddset(&tstp, SIGTSTP);
		sigprocmask(SIG_BLOCK, &tstp, nullptr);
		stopfd = signalfd(-1, &tstp, SFD_CLOEXEC | SFD_NONBLOCK);
		tickstart(&mask);
	}
	ttytake();
	return 1;
}

} /* namespace dos */
