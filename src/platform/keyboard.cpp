/*
 * The keyboard: DOS kbhit/getch over standard input, and the terminal modes
 * that make a key arrive at once.  This is the one file that touches them.
 *
 * On a terminal that the program owns (it runs in the foreground), start-up
 * clears ICANON, so each key is readable as it is typed, and ECHO, so it is
 * not shown; VMIN 1 and VTIME 0 make a read wait for one byte.  Every other
 * flag is left as it was, ISIG among them, so Ctrl-C and Ctrl-Z still work.
 * The saved modes come back with TCSANOW (keys typed ahead stay queued) on
 * every way out: dos::exit, the hand-over, and SIGINT, SIGTERM, SIGHUP,
 * SIGQUIT, SIGPIPE and SIGTSTP.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "internal.h"
#include "platform.h"

namespace dos {

/* How long a lone Esc waits for the rest of a sequence, as vim does. */
constexpr int ESCWAIT_MS = 100;
constexpr unsigned char ESC = 0x1B;

enum { KB_NONE, KB_TTY, KB_STREAM };

static int readbyte(int timeout);
static void onsignal(int sig);
static void onstop(int sig);
static void rawmode();
static void catchstop();
static int keysready();
static int altscan(int c);
static int tildescan(const unsigned char *buf, std::size_t n);
static int letterscan(int c);

static int kbkind = KB_NONE;
static int kbeof;               /* standard input has ended: no key, ever */
static int ahead = -1;          /* a byte that kbhit took to see it */
static int pending = -1;        /* the scan code after an extended key's 0 */
static struct termios saved;
static volatile std::sig_atomic_t modeset;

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
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
		modeset = 1;
}

void
kbrestore()
{
	if (modeset) {
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
		modeset = 0;
	}
}

/* Hands the terminal back, then ends by the same signal. */
static void
onsignal(int sig)
{
	kbrestore();
	signal(sig, SIG_DFL);
	raise(sig);
}

/* Hands the terminal back while stopped, and takes it again on the way back. */
static void
onstop(int sig)
{
	int saverr = errno;

	kbrestore();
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
	return kbkind == KB_STREAM || (kbkind == KB_TTY && modeset);
}

void
kbstart()
{
	struct sigaction sa = {};

	if (fcntl(STDIN_FILENO, F_GETFD) == -1)
		return;
	if (!isatty(STDIN_FILENO)) {
		kbkind = KB_STREAM;
		return;
	}
	/* A background run reads no keys: touching the terminal would stop it. */
	if (tcgetpgrp(STDIN_FILENO) != getpgrp() ||
	    tcgetattr(STDIN_FILENO, &saved) != 0)
		return;
	kbkind = KB_TTY;
	sa.sa_handler = onsignal;
	sa.sa_flags = SA_NODEFER | SA_RESETHAND;
	sigemptyset(&sa.sa_mask);
	for (int sig : endsignals)
		sigaction(sig, &sa, nullptr);
	catchstop();
	rawmode();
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

int
keymore(const unsigned char *buf, std::size_t n)
{
	unsigned char b0 = buf[0], last = buf[n - 1];
	std::size_t whole;

	if (b0 == ESC) {
		if (n == 1)
			return 1;
		if (buf[1] != '[' && buf[1] != 'O')
			return 0;               /* Alt with a key */
		if (n == 2)
			return 1;
		/* The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E. */
		if (buf[1] == '[' && buf[2] == '[')
			return n == 3 ? 1 : 0;
		if (last >= 0x20 && last <= 0x3F)
			return n < KEYMAX ? 1 : 0;
		return 0;
	}
	if (b0 < 0xC2 || b0 > 0xF4)
		return 0;
	if (n > 1 && (last & 0xC0) != 0x80)
		return 0;                       /* broken off: take what came */
	whole = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
	return n < whole ? (int)(whole - n) : 0;
}

/* Scan codes of Alt with a letter or digit, as the PC keyboard gives them. */
static int
altscan(int c)
{
	static const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
	int i;

	if (c >= 'A' && c <= 'Z')
		c += 'a' - 'A';
	if (c >= '1' && c <= '9')
		return 120 + c - '1';
	if (c == '0')
		return 129;
	for (i = 0; i < (int)sizeof rows - 1; i++)
		if (rows[i] == c && c != '\0')
			return 16 + i;
	return SCAN_UNKNOWN;
}

/* Scan code of a sequence that ends in '~', from its first number. */
static int
tildescan(const unsigned char *buf, std::size_t n)
{
	int v = 0;

	for (std::size_t i = 2; i < n && buf[i] >= '0' && buf[i] <= '9'; i++)
		if (v < 100)
			v = v * 10 + (buf[i] - '0');
	switch (v) {
	case 1: case 7: return 71;      /* Home */
	case 2: return 82;              /* Ins */
	case 3: return 83;              /* Del */
	case 4: case 8: return 79;      /* End */
	case 5: return 73;              /* PgUp */
	case 6: return 81;              /* PgDn */
	case 11: case 12: case 13: case 14: case 15:
		return 59 + v - 11;     /* F1 to F5 */
	case 17: case 18: case 19: case 20: case 21:
		return 64 + v - 17;     /* F6 to F10 */
	case 23: return 133;            /* F11 */
	case 24: return 134;            /* F12 */
	}
	return SCAN_UNKNOWN;
}

/* Scan code of a sequence that ends in a letter. */
static int
letterscan(int c)
{
	switch (c) {
	case 'A': return 72;            /* Up */
	case 'B': return 80;            /* Down */
	case 'C': return 77;            /* Right */
	case 'D': return 75;            /* Left */
	case 'E': return 76;            /* the keypad's middle key */
	case 'H': return 71;            /* Home */
	case 'F': return 79;            /* End */
	case 'P': case 'Q': case 'R': case 'S':
		return 59 + c - 'P';    /* F1 to F4 */
	case 'Z': return 15;            /* Shift-Tab */
	}
	return SCAN_UNKNOWN;
}

int
keycode(const unsigned char *buf, std::size_t n)
{
	unsigned char b0 = buf[0], last = buf[n - 1];
	unsigned cp;

	if (b0 == ESC) {
		if (n == 1)
			return 27;
		if ((buf[1] != '[' && buf[1] != 'O') || n == 2)
			return -altscan(buf[1]);
		if (buf[1] == '[' && n == 4 && buf[2] == '[' &&
		    last >= 'A' && last <= 'E')
			return -(59 + last - 'A');
		if (last == '~')
			return -tildescan(buf, n);
		return -letterscan(last);
	}
	if (b0 == 0)
		return -3;                      /* Ctrl-@ */
	if (b0 == 0x7F)
		return 8;                       /* Backspace */
	if (b0 == '\n')
		return 13;                      /* Enter */
	if (b0 < 0xC2 || b0 > 0xF4 || n == 1)
		return b0;
	/* One character of UTF-8: its code when it has one of 0 to 255. */
	cp = b0 & (b0 < 0xE0 ? 0x1F : b0 < 0xF0 ? 0x0F : 0x07);
	for (std::size_t i = 1; i < n; i++)
		cp = cp << 6 | (buf[i] & 0x3F);
	return cp >= 0x80 && cp <= 0xFF ? (int)cp : 0xFF;
}

} /* namespace dos */
