/*
 * Reading keys: DOS kbhit/getch over a terminal, one byte at a time, so that
 * nothing beyond the one key is taken from whoever reads next.  The terminal
 * is standard input when that is one, else the controlling terminal; an
 * input that is no terminal is a script's, and is never read.
 *
 * The key timing.  On a terminal, the bytes of one key are told from keys
 * typed apart by when they arrived, not by how they lie in the queue: a byte
 * that came more than ESCWAIT_NS after the one before it begins a new key.
 * Nothing is read ahead to learn when a byte came.  A look (note) asks how
 * many bytes wait (FIONREAD); when more have come than it knew of, it
 * records that every byte up to the new total had arrived by now.  The
 * program has one thread, so the looks come from its own work: the search
 * at every name (by the coarse clock) and the text reading at every refill
 * call kblook, which looks at most every LOOK_NS by the monotonic clock, and in
 * passing makes a stop that waits (tty.cpp) and takes the terminal when the
 * program finds itself in the foreground (a shell's fg brings a running job
 * forward without a SIGCONT); during the countdown, the wait for a key looks
 * as soon as a byte or a stop comes.  What must stay true:
 *
 * - Only readone reads the terminal (but kbunread, at the end, to type the
 *   queue back), and consumed counts what it read, so consumed plus
 *   FIONREAD is the number of bytes that have arrived.
 * - arrivals[] rises in both fields.  A byte arrived by the time of the first
 *   entry whose count lies beyond it: never before it came, and at most one
 *   look late, while the table has room.  Once ARRIVALS entries wait unread,
 *   the last one takes in the bytes that come after, at its own time: those
 *   are dated early, and keys typed apart among them may read as one.  The
 *   times are as good as the looks are frequent, so a look must stay cheap
 *   enough to come often, and a long system call in the work (one slow
 *   folder) makes the bytes typed meanwhile one key.
 * - What was noted belongs to one taking of the terminal (notedtake): while
 *   it was away, its queue was another program's.
 * - held[] keeps the bytes read for no key with their own times, so that the
 *   next key starts with them and they keep their place in time.
 * - A look never reads the terminal and never waits, but for a stop, and
 *   none runs in a signal handler: the handlers take and give back the
 *   terminal (tty.cpp) and at the end type held bytes back (kbunread), but
 *   never touch the arrivals; held[] shifts with the signals held off.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "platform.h"

namespace dos {

/* How long a lone Esc waits for the rest of a sequence, as vim does. */
constexpr long long ESCWAIT_NS = 100 * 1000000LL;
/*
 * How often the work looks at the terminal at most, and how often the
 * search looks at the precise clock, which may cost a system call: its
 * names look at the coarse one, which never does.
 */
constexpr long long LOOK_NS = 10 * 1000000LL;
constexpr long long NAMELOOK_NS = 5 * 1000000LL;
constexpr unsigned CLOCKNAMES = 8;
/* How often a countdown in the background looks whether it is in the foreground now. */
constexpr int FGLOOK_MS = 50;
/* Arrivals noted and not yet read; later ones share the last. */
constexpr std::size_t ARRIVALS = 64;
/* The most a terminal queues, drained and typed back behind a key given back. */
constexpr std::size_t TTYQUEUE = 4096;

struct arrival {
	unsigned long long upto;        /* the bytes before this count had arrived */
	long long at;                   /* by this time, in nanotime() */
};

static int keysready();
static void note();
static long long arrived();
static int takebyte(long long deadline, long long *at);
static int readone();
static int pushok();
static void holdsignals(sigset_t *old);

static int kbfd = -1;           /* the terminal, or -1: no keys */
static int kbeof;               /* the terminal has ended: no key, ever */
static int pending = -1;        /* the scan code after an extended key's 0 */

/* Bytes read that belong to the next key, oldest first, with their arrivals. */
static unsigned char held[KEYMAX];
static long long heldat[KEYMAX];
static std::size_t heldn;

static unsigned long long consumed;     /* bytes read from the terminal */
static arrival arrivals[ARRIVALS];
static std::size_t narrivals;
static int notedtake;                   /* the taking of the terminal they belong to */

static long long lastlook;              /* in nanotime() */
static long long namelook;              /* the search's next look, in coarsetime() */
static unsigned names;                  /* read by the search, for CLOCKNAMES */

/*
 * Tells whether the terminal can give keys now: only while the program has
 * it in the foreground (a read in the background would stop the program),
 * and until it ends.
 */
static int
keysready()
{
	return kbfd >= 0 && !kbeof && ttytake();
}

/*
 * Notes the time at which the terminal's queue was seen to grow.  What was
 * noted before the terminal was last taken is forgotten: while it was away,
 * its queue was another program's.
 */
static void
note()
{
	unsigned long long total, last;
	int q;

	if (notedtake != ttytakes()) {
		narrivals = 0;
		notedtake = ttytakes();
	}
	if (ioctl(kbfd, FIONREAD, &q) != 0 || q <= 0)
		return;
	total = consumed + (unsigned)q;
	last = narrivals > 0 ? arrivals[narrivals - 1].upto : consumed;
	if (total <= last)
		return;
	if (narrivals == ARRIVALS)
		arrivals[narrivals - 1].upto = total;
	else
		arrivals[narrivals++] = { total, nanotime() };
}

/* Returns when the next unread byte of the terminal arrived, or -1 when it has not. */
static long long
arrived()
{
	note();
	for (std::size_t i = 0; i < narrivals; i++)
		if (arrivals[i].upto > consumed)
			return arrivals[i].at;
	return -1;
}

/* Reads one byte that is there to read.  Returns it, or -1 at the end of the terminal's input. */
static int
readone()
{
	struct pollfd p = { kbfd, POLLIN, 0 };
	unsigned char b;
	ssize_t n;
	std::size_t i, gone;

	/* A non-blocking terminal whose byte another reader took waits for the next. */
	while ((n = read(kbfd, &b, 1)) < 0 && (errno == EINTR || errno == EAGAIN))
		if (errno == EAGAIN)
			poll(&p, 1, -1);
	if (n != 1) {
		kbeof = 1;
		return -1;
	}
	consumed++;
	for (gone = 0; gone < narrivals && arrivals[gone].upto <= consumed; gone++)
		;
	for (i = gone; i < narrivals; i++)
		arrivals[i - gone] = arrivals[i];
	narrivals -= gone;
	return b;
}

/*
 * Takes the next byte if it arrives by deadline (in nanotime(); -1: waits
 * as long as it takes), and notes in *at when it arrived.  A byte that
 * arrived later is left unread.  Returns the byte, or -1 when none came in
 * time, the input has ended, or the terminal is not the program's.
 */
static int
takebyte(long long deadline, long long *at)
{
	struct pollfd p[2] = { { kbfd, POLLIN, 0 }, { -1, POLLIN, 0 } };
	sigset_t old;
	long long t;
	int ms, r, c;

	/* A handler only ever empties held[]: what it holds is looked at again with the signals off. */
	if (heldn > 0) {
		holdsignals(&old);
		c = heldn == 0 || (deadline >= 0 && heldat[0] > deadline) ? -1 : held[0];
		if (c >= 0) {
			*at = heldat[0];
			heldn--;
			for (std::size_t i = 0; i < heldn; i++) {
				held[i] = held[i + 1];
				heldat[i] = heldat[i + 1];
			}
		}
		sigprocmask(SIG_SETMASK, &old, nullptr);
		if (c >= 0 || heldn > 0)
			return c;
	}
	for (;;) {
		if (!keysready())
			return -1;
		if ((t = arrived()) >= 0) {
			if (deadline >= 0 && t > deadline)
				return -1;
			*at = t;
			return readone();
		}
		ms = -1;
		if (deadline >= 0) {
			t = deadline - nanotime();
			if (t <= 0)
				return -1;
			ms = (int)((t + 999999) / 1000000);
		}
		p[1].fd = ttystopfd();
		r = poll(p, 2, ms);
		if (r < 0 && errno == EINTR)
			continue;       /* a signal, say: is the terminal still ours? */
		if (r > 0 && p[1].revents != 0) {
			ttystop();
			continue;
		}
		if (r == 0)
			return -1;
		if (r < 0 || (p[0].revents & POLLNVAL)) {
			kbfd = -1;
			return -1;
		}
		if (p[0].revents & (POLLHUP | POLLERR)) {
			kbeof = 1;      /* hung up: it says POLLIN too, and has nothing */
			return -1;
		}
	}
}

void
kbstart()
{
	int fd = STDIN_FILENO;

	/* A terminal on standard input that is not the controlling one gives no keys, as it never did. */
	if (!isatty(fd) && (fd = ttyopen()) < 0)
		return;
	if (ttystart(fd))
		kbfd = fd;
	else if (fd != STDIN_FILENO)
		close(fd);
}

void
kbname()
{
	long long now;

	/*
	 * The clock only every few names, which a folder read at its full
	 * speed goes through in well under a millisecond: a slow folder still
	 * makes its stop within a few names of the one in progress.
	 */
	if (++names % CLOCKNAMES != 0)
		return;
	now = coarsetime();
	if (now >= namelook) {
		namelook = now + NAMELOOK_NS;
		kblook();
	}
}

void
kblook()
{
	long long now;

	if (kbfd < 0 && !counting())
		return;
	now = nanotime();
	if (now - lastlook < LOOK_NS)
		return;
	lastlook = now;
	countlook(now);
	if (kbfd < 0)
		return;
	ttystop();
	if (!kbeof && ttytake())
		note();
}

int
kbhit()
{
	if (pending >= 0 || heldn > 0)
		return 1;
	return keysready() && arrived() >= 0;
}

int
getch()
{
	unsigned char buf[KEYMAX];
	long long at[KEYMAX];
	std::size_t n = 0, keep, i;
	int c, code, more = 0;
	sigset_t old;

	if (pending >= 0) {
		c = pending;
		pending = -1;
		return c;
	}
	c = takebyte(-1, &at[0]);
	if (c < 0) {
		pending = SCAN_UNKNOWN;
		return 0;
	}
	buf[n++] = (unsigned char)c;
	while (n < KEYMAX && (more = keymore(buf, n)) > 0) {
		c = takebyte(at[n - 1] + ESCWAIT_NS, &at[n]);
		if (c < 0)
			break;
		buf[n++] = (unsigned char)c;
	}
	if (more < 0)
		keep = n - (std::size_t)-more;
	else if (more > 0)
		keep = keycut(buf, n);
	else
		keep = n;
	/* What the key did not take comes first in the next one. */
	if (keep < n) {
		holdsignals(&old);
		for (i = heldn; i-- > 0;) {
			held[i + n - keep] = held[i];
			heldat[i + n - keep] = heldat[i];
		}
		for (i = keep; i < n; i++) {
			held[i - keep] = buf[i];
			heldat[i - keep] = at[i];
		}
		heldn += n - keep;
		sigprocmask(SIG_SETMASK, &old, nullptr);
	}
	code = keycode(buf, keep);
	if (code > 0)
		return code;
	pending = -code;
	return 0;
}

void
kbwait(std::int32_t until)
{
	struct pollfd p[2] = { { -1, POLLIN, 0 }, { -1, POLLIN, 0 } };
	int ms, live, r;

	while ((ms = msuntil(until)) > 0) {
		if (pending >= 0 || heldn > 0)
			return;
		/* With no keyboard left, this is a plain sleep. */
		live = keysready();
		if (live && arrived() >= 0)
			return;
		/* A shell's fg gives a job that runs the terminal without a SIGCONT. */
		if (!live && kbfd >= 0 && !kbeof && ms > FGLOOK_MS)
			ms = FGLOOK_MS;
		p[0].fd = live ? kbfd : -1;
		p[1].fd = ttystopfd();
		r = poll(p, 2, ms);
		if (r < 0 && errno == EINTR)
			continue;
		if (r > 0 && p[1].revents != 0) {
			ttystop();
			continue;
		}
		if (r > 0 && p[0].revents != 0) {
			if (p[0].revents & (POLLHUP | POLLERR))
				kbeof = 1;      /* hung up: it says POLLIN too, and has nothing */
			else
				note();
		}
		if (r != 0)
			return;
	}
}

/*
 * Holds every signal off, the mask before in *old, while held[] shifts: a
 * handler that types it back (kbunread) then finds it whole.
 */
static void
holdsignals(sigset_t *old)
{
	sigset_t all;

	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, old);
}

/*
 * Tells whether the system lets a program type into its own terminal:
 * Linux forbids it when legacy_tiocsti is 0, to all but root.
 */
static int
pushok()
{
	char c = '1';
	int fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);

	if (fd >= 0) {
		if (read(fd, &c, 1) != 1)
			c = '1';
		close(fd);
	}
	return c != '0' || geteuid() == 0;
}

/*
 * Types the bytes read for a key that never took them back into the
 * terminal, ahead of whatever is queued behind them, for whoever reads
 * next.  Called while the terminal is still in key-at-a-time mode, so that
 * nothing is echoed; a signal handler may call it.
 */
void
kbunread()
{
	unsigned char queue[TTYQUEUE];
	std::size_t i, n = 0;
	ssize_t got;
	int q;

	if (kbfd < 0 || heldn == 0)
		return;
	if (ioctl(kbfd, FIONREAD, &q) == 0 && q > 0 &&
	    (std::size_t)q <= sizeof queue && pushok()) {
		got = read(kbfd, queue, (std::size_t)q);
		n = got > 0 ? (std::size_t)got : 0;
	}
	for (i = 0; i < heldn; i++)
		ioctl(kbfd, TIOCSTI, &held[i]);
	for (i = 0; i < n; i++)
		ioctl(kbfd, TIOCSTI, &queue[i]);
	heldn = 0;
}

} /* namespace dos */
