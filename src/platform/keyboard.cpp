/*
 * Reading keys: DOS kbhit/getch over standard input, one byte at a time, so
 * that nothing beyond the one key is taken from whoever reads next.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "platform.h"

namespace dos {

/* How long a lone Esc waits for the rest of a sequence, as vim does. */
constexpr int ESCWAIT_MS = 100;

enum { KB_NONE, KB_TTY, KB_STREAM };

static int readbyte(int timeout);
static int keysready();

static int kbkind = KB_NONE;
static int kbeof;               /* standard input has ended: no key, ever */
static int ahead = -1;          /* a byte that kbhit took to see it */
static int pending = -1;        /* the scan code after an extended key's 0 */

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

	if (ahead >= 0) {
		c = ahead;
		ahead = -1;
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
	if (pending >= 0 || ahead >= 0)
		return 1;
	ahead = readbyte(0);
	return ahead >= 0;
}

int
getch()
{
	unsigned char buf[KEYMAX];
	std::size_t n = 0;
	int c, code;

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
	while (n < KEYMAX && keymore(buf, n) > 0) {
		c = readbyte(ESCWAIT_MS);
		if (c < 0)
			break;
		buf[n++] = (unsigned char)c;
	}
	code = keycode(buf, n);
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
		if (pending >= 0 || ahead >= 0)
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

} /* namespace dos */
