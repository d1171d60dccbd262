/*
 * Reading keys: DOS kbhit/getch over standard input, one byte at a time, so
 * that nothing beyond the one key is taken from whoever reads next.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "platform.h"

namespace dos {

/* How long a lone Esc waits for the rest of a sequence, as vim does. */
constexpr int ESCWAIT_MS = 100;
/* The most a terminal queues, drained and typed back behind a key given back. */
constexpr std::size_t TTYQUEUE = 4096;

enum { KB_NONE, KB_TTY, KB_STREAM };

static int readbyte(int timeout);
static int keysready();
static int pushok();

static int kbkind = KB_NONE;
static int kbeof;               /* standard input has ended: no key, ever */
static int pending = -1;        /* the scan code after an extended key's 0 */

/* Bytes read that belong to the next key, oldest first: kbhit's, or a key's that did not take them. */
static unsigned char held[KEYMAX];
static std::size_t heldn;

/*
 * Tells whether standard input can give keys now: a terminal only while
 * the program has it in the foreground (a read in the background would
 * stop the program), any other input until it ends.
 */
static int
keysready()
{
	if (kbeof)
		return 0;
	return kbkind == KB_STREAM || (kbkind == KB_TTY && ttyowned());
}

void
kbstart()
{
	if (fcntl(STDIN_FILENO, F_GETFD) == -1)
		return;
	if (!isatty(STDIN_FILENO))
		kbkind = KB_STREAM;
	else if (ttystart())
		kbkind = KB_TTY;
}

/*
 * Reads one byte, waiting at most timeout milliseconds (-1: for ever).
 * Returns it, or -1 when none came or the input has ended.
 */
static int
readbyte(int timeout)
{
	struct pollfd p = { STDIN_FILENO, POLLIN, 0 };
	unsigned char b;
	ssize_t n;
	int c;

	if (heldn > 0) {
		c = held[0];
		heldn--;
		for (std::size_t i = 0; i < heldn; i++)
			held[i] = held[i + 1];
		return c;
	}
	if (!keysready())
		return -1;
	for (;;) {
		n = poll(&p, 1, timeout);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return -1;
		if (p.revents & POLLNVAL) {
			kbkind = KB_NONE;
			return -1;
		}
		n = read(STDIN_FILENO, &b, 1);
		if (n == 1)
			return b;
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		kbeof = 1;
		return -1;
	}
}

int
kbhit()
{
	int c;

	if (pending >= 0 || heldn > 0)
		return 1;
	if ((c = readbyte(0)) < 0)
		return 0;
	held[0] = (unsigned char)c;
	heldn = 1;
	return 1;
}

int
getch()
{
	unsigned char buf[KEYMAX];
	std::size_t n = 0, keep, i;
	int c, code, more = 0;

	if (pending >= 0) {
		c = pending;
		pending = -1;
		return c;
	}
	c = readbyte(-1);
	if (c < 0) {
		pending = SCAN_UNKNOWN;
		return 0;
	}
	buf[n++] = (unsigned char)c;
	while (n < KEYMAX && (more = keymore(buf, n)) > 0) {
		c = readbyte(ESCWAIT_MS);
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
		for (i = heldn; i-- > 0;)
			held[i + n - keep] = held[i];
		for (i = keep; i < n; i++)
			held[i - keep] = buf[i];
		heldn += n - keep;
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
	struct pollfd p = { STDIN_FILENO, POLLIN, 0 };
	int ms, live, r;

	while ((ms = msuntil(until)) > 0) {
		if (pending >= 0 || heldn > 0)
			return;
		/* With no keyboard left, this is a plain sleep. */
		live = keysready();
		r = poll(&p, live ? 1 : 0, ms);
		if (r < 0 && errno == EINTR)
			continue;
		if (r != 0)
			return;
	}
}

/* Tells whether the system lets a program type into its own terminal. */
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

	if (kbkind != KB_TTY || heldn == 0)
		return;
	if (ioctl(STDIN_FILENO, FIONREAD, &q) == 0 && q > 0 &&
	    (std::size_t)q <= sizeof queue && pushok()) {
		got = read(STDIN_FILENO, queue, (std::size_t)q);
		n = got > 0 ? (std::size_t)got : 0;
	}
	for (i = 0; i < heldn; i++)
		ioctl(STDIN_FILENO, TIOCSTI, &held[i]);
	for (i = 0; i < n; i++)
		ioctl(STDIN_FILENO, TIOCSTI, &queue[i]);
	heldn = 0;
}

} /* namespace dos */
