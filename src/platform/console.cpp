/*
 * Console output: printf to standard output and eprintf to standard error,
 * written at once, the lines that tell of a failure, and the status line
 * drawn and erased on a terminal's standard error.  On a terminal,
 * names cannot send control sequences and the line-drawing bytes of the
 * program's own texts become the box characters they stand for.
 */
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "internal.h"
#include "platform.h"

namespace dos {

/* Output is gathered in pieces of this size before it is written. */
constexpr std::size_t OUTBUF = 4096;
/* A 64-bit number in decimal, with its sign. */
constexpr std::size_t DIGITS = 21;
/* The longest warning line, its reason included, and the longest status line. */
constexpr std::size_t WARNLINE = 2 * MAXPATH + 256;
/* The longest first line of the program's own text of a failure that its line takes. */
constexpr std::size_t FORMATLINE = 256;
constexpr std::size_t STATUSLINE = 4096;

static int writeall(int fd, const char *s, std::size_t n);
static void put(const char *s, std::size_t n);
static void flush();
static int controllen(const char *s);
static void putname(const char *s);
static void puttext(char c);
static void putnumber(long long v);
static int format(int fd, int tty, const char *fmt, std::va_list ap);
static void puterr(const char *s, std::size_t n);
static std::size_t formatline(char *line, std::size_t size, const char *fmt,
    std::va_list ap);
static int failapart();
static void failsay(int first, const char *reason, const char *fmt, std::va_list ap);
static int errforeground();

static int outtty;              /* standard output is a terminal */
static int oututf8;             /* ... whose character set is UTF-8 */
static int errtty;              /* standard error is a terminal */
static int errshow;             /* ... that shows a status line (TERM is not dumb) */
static int errshowutf8;         /* ... whose character set is UTF-8 */
static volatile sig_atomic_t errdrawn;  /* a status line stands on the screen */
static int tofd = STDOUT_FILENO;        /* where the text gathered goes */
static int totty;               /* ... and whether that is a terminal */
static int outfailed;           /* a write error has been reported */
static char out[OUTBUF];
static std::size_t outlen;
static long long outcount;
static int silent;              /* printf writes nothing */
static char paths[OUTBUF];      /* what putpath gathered, */
static std::size_t pathslen;    /* ... how many bytes */
static int pathsfailed;         /* ... and a write of them failed */
static int grabbing;            /* text is formatted into grab instead, for a failure's line */
static char *grab;
static std::size_t grablen, grabsize;   /* the whole text's length, and the room in grab */

void
constart()
{
	const char *set;
	const char *term = std::getenv("TERM");
	int utf8 = 0;

	outtty = isatty(STDOUT_FILENO);
	errtty = isatty(STDERR_FILENO);
	errshow = errtty && (term == nullptr || std::strcmp(term, "dumb") != 0);
	if ((outtty || errshow) && setlocale(LC_CTYPE, "") != nullptr) {
		set = nl_langinfo(CODESET);
		utf8 = set != nullptr && std::strcmp(set, "UTF-8") == 0;
	}
	oututf8 = outtty && utf8;
	errshowutf8 = errshow && utf8;
}

/*
 * Writes all n bytes at s to fd, waiting while a non-blocking fd is full.
 * Returns 0, or the errno of a failure that waiting cannot mend.
 */
static int
writeall(int fd, const char *s, std::size_t n)
{
	struct pollfd p = { fd, POLLOUT, 0 };
	ssize_t k;

	while (n > 0) {
		k = write(fd, s, n);
		if (k > 0) {
			s += k;
			n -= (std::size_t)k;
		} else if (k == 0)
			return EIO;
		else if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (poll(&p, 1, -1) < 0 && errno != EINTR)
				return errno;
		} else if (errno != EINTR)
			return errno;
	}
	return 0;
}

/*
 * Writes what is gathered.  Output only informs, so a write error does not
 * end the run: one on standard output is reported once, on standard error,
 * and one on standard error has nowhere left to go.
 */
static void
flush()
{
	int err;

	/* What is printed goes where the status line stood. */
	statusline(nullptr);
	err = writeall(tofd, out, outlen);
	outlen = 0;
	if (err == 0 || outfailed || tofd != STDOUT_FILENO)
		return;
	outfailed = 1;
	errorline("write error", std::strerror(err));
}

void
errorline(const char *what, const char *why)
{
	const char *parts[] = { "tunepik: ", what, ": ", why, "\n" };

	for (const char *p : parts)
		writeall(STDERR_FILENO, p, std::strlen(p));
}

static void
put(const char *s, std::size_t n)
{
	std::size_t k;

	if (grabbing) {
		if (grablen < grabsize)
			std::memcpy(grab + grablen, s, grabsize - grablen < n ? grabsize - grablen : n);
		grablen += n;
		return;
	}
	outcount += (long long)n;
	while (n > 0) {
		if (outlen == sizeof out)
			flush();
		k = sizeof out - outlen;
		if (k > n)
			k = n;
		std::memcpy(out + outlen, s, k);
		outlen += k;
		s += k;
		n -= k;
	}
}

/*
 * Returns how many bytes at s form a control character that a terminal
 * would act on: C0 and DEL, and the C1 range, raw on an 8-bit terminal or
 * encoded on a UTF-8 one.  0 for anything else.
 */
static int
controllen(const char *s)
{
	unsigned char c = (unsigned char)s[0];

	if (c < 0x20 || c == 0x7F)
		return 1;
	if (!oututf8)
		return c >= 0x80 && c <= 0x9F ? 1 : 0;
	if (c == 0xC2 && (unsigned char)s[1] >= 0x80 && (unsigned char)s[1] <= 0x9F)
		return 2;
	return 0;
}

/* A name or path from outside: on a terminal, control characters show as '?'. */
static void
putname(const char *s)
{
	const char *run;
	int n;

	if (s == nullptr)
		s = "(null)";
	if (!totty) {
		put(s, std::strlen(s));
		return;
	}
	while (*s != '\0') {
		for (run = s; *s != '\0' && controllen(s) == 0; s++)
			;
		put(run, (std::size_t)(s - run));
		if (*s != '\0') {
			n = controllen(s);
			put("?", 1);
			s += n;
		}
	}
}

/* One byte of the program's own text; code page 437 box lines on a UTF-8 terminal. */
static void
puttext(char c)
{
	if (oututf8 && (unsigned char)c == 0xC4)
		put("\xE2\x94\x80", 3);         /* U+2500 */
	else if (oututf8 && (unsigned char)c == 0xCD)
		put("\xE2\x95\x90", 3);         /* U+2550 */
	else
		put(&c, 1);
}

/* Writes v in decimal, a '-' before a negative one. */
static void
putnumber(long long v)
{
	char digits[DIGITS];
	int i = (int)sizeof digits;
	unsigned long long u;

	u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
	do
		digits[--i] = (char)('0' + u % 10);
	while ((u /= 10) != 0);
	if (v < 0)
		digits[--i] = '-';
	put(digits + i, sizeof digits - (std::size_t)i);
}

/*
 * Formats fmt with ap, as printf describes, to fd, a terminal when tty is
 * set, and writes it at once.  Returns the number of bytes.
 */
static int
format(int fd, int tty, const char *fmt, std::va_list ap)
{
	long long before = outcount;

	tofd = fd;
	totty = tty;
	for (; *fmt != '\0'; fmt++) {
		if (*fmt != '%') {
			puttext(*fmt);
			continue;
		}
		fmt++;
		if (*fmt == 's')
			putname(va_arg(ap, const char *));
		else if (*fmt == 'd')
			putnumber(va_arg(ap, int));
		else if (std::strncmp(fmt, "lld", 3) == 0) {
			putnumber(va_arg(ap, long long));
			fmt += 2;
		} else if (*fmt == '%')
			put("%", 1);
		else {
			/* Unknown, or a '%' that ends the text: shown as it stands. */
			put("%", 1);
			if (*fmt == '\0')
				break;
			puttext(*fmt);
		}
	}
	flush();
	tofd = STDOUT_FILENO;
	return (int)(outcount - before);
}

int
printf(const char *fmt, ...)
{
	std::va_list ap;
	int n;

	if (silent)
		return 0;
	va_start(ap, fmt);
	n = format(STDOUT_FILENO, outtty, fmt, ap);
	va_end(ap);
	return n;
}

int
eprintf(const char *fmt, ...)
{
	std::va_list ap;
	int n;

	va_start(ap, fmt);
	n = format(STDERR_FILENO, errtty, fmt, ap);
	va_end(ap);
	return n;
}

void
quiet(int on)
{
	silent = on;
}

/* Writes the paths gathered; the first failure is told of, and the rest are dropped. */
static void
pathsflush()
{
	int err;

	if (pathslen == 0 || pathsfailed) {
		pathslen = 0;
		return;
	}
	statusline(nullptr);
	if ((err = writeall(STDOUT_FILENO, paths, pathslen)) != 0) {
		pathsfailed = 1;
		errorline("write error", std::strerror(err));
	}
	pathslen = 0;
}

void
putpath(const char *path, char end)
{
	std::size_t n = std::strlen(path), k;

	/* One byte more: the end always follows in the same buffer. */
	while (n + 1 > sizeof paths - pathslen) {
		k = sizeof paths - pathslen < n ? sizeof paths - pathslen : n;
		std::memcpy(paths + pathslen, path, k);
		pathslen += k;
		path += k;
		n -= k;
		pathsflush();
	}
	std::memcpy(paths + pathslen, path, n);
	pathslen += n;
	paths[pathslen++] = end;
}

int
outdone()
{
	pathsflush();
	return pathsfailed ? -1 : 0;
}

/* Writes n bytes at s to standard error as they are; nothing is done about a failure. */
static void
puterr(const char *s, std::size_t n)
{
	int saved = errno;

	writeall(STDERR_FILENO, s, n);
	errno = saved;
}

void
warning(const char *what, const char *name)
{
	warnwhy(what, name, strerror());
}

void
warnwhy(const char *what, const char *name, const char *reason)
{
	char line[WARNLINE];
	std::size_t n = 0;

	statusline(nullptr);
	for (const char *s : { "tunepik: ", what, *what != '\0' ? " " : "", name, ": ", reason }) {
		for (; *s != '\0' && n + 2 < sizeof line; s++)
			/* A name cannot send control sequences to a terminal. */
			line[n++] = (unsigned char)*s < 0x20 || *s == 0x7F ? '?' : *s;
	}
	line[n++] = '\n';
	puterr(line, n);
}

/*
 * Formats fmt with ap into line (size bytes) as eprintf would write it, as
 * much of it as fits, not ended.  Returns the length of the whole text.
 */
static std::size_t
formatline(char *line, std::size_t size, const char *fmt, std::va_list ap)
{
	grabbing = 1;
	grab = line;
	grablen = 0;
	grabsize = size;
	format(STDERR_FILENO, errtty, fmt, ap);
	grabbing = 0;
	return grablen;
}

/*
 * Tells whether a failure told on standard output is out of sight of
 * whoever reads standard error: the two are not the same file, or quiet
 * keeps it off standard output.  With no standard error there is no one
 * to tell.
 */
static int
failapart()
{
	struct stat o, e;

	if (fstat(STDERR_FILENO, &e) != 0)
		return 0;
	if (silent)
		return 1;
	return fstat(STDOUT_FILENO, &o) != 0 || o.st_dev != e.st_dev || o.st_ino != e.st_ino;
}

/*
 * Writes on standard error "tunepik: ", the text that fmt formats with ap
 * (with first, only what the first line of fmt gives, without its leading
 * blanks and final full stop), and ": " and reason unless it is null, as
 * one line: control characters show as '?'.
 */
static void
failsay(int first, const char *reason, const char *fmt, std::va_list ap)
{
	char head[FORMATLINE], small[WARNLINE], *line = small, *big = nullptr;
	std::va_list again;
	const char *end;
	std::size_t n;

	if (first) {
		fmt += std::strspn(fmt, " \t");
		end = std::strchr(fmt, '\n');
		n = end != nullptr ? (std::size_t)(end - fmt) : std::strlen(fmt);
		if (n > 0 && fmt[n - 1] == '.')
			n--;
		if (n >= sizeof head)
			n = sizeof head - 1;
		std::memcpy(head, fmt, n);
		head[n] = '\0';
		fmt = head;
	}
	va_copy(again, ap);
	n = formatline(small, sizeof small, fmt, ap);
	/* A longer text is formatted again into room of its own, and cut where there is none. */
	if (n > sizeof small && (big = static_cast<char *>(std::malloc(n))) != nullptr)
		formatline(line = big, n, fmt, again);
	else if (n > sizeof small)
		n = sizeof small;
	va_end(again);
	for (std::size_t i = 0; i < n; i++)
		if ((unsigned char)line[i] < 0x20 || line[i] == 0x7F)
			line[i] = '?';
	statusline(nullptr);
	puterr("tunepik: ", 9);
	puterr(line, n);
	if (reason != nullptr) {
		puterr(": ", 2);
		puterr(reason, std::strlen(reason));
	}
	puterr("\n", 1);
	std::free(big);
}

void
fail(int status, const char *reason, const char *fmt, ...)
{
	std::va_list ap, again;

	va_start(ap, fmt);
	va_copy(again, ap);
	if (!silent)
		format(STDOUT_FILENO, outtty, fmt, ap);
	if (failapart())
		failsay(1, reason, fmt, again);
	va_end(again);
	va_end(ap);
	exit(status);
}

void
failline(const char *fmt, ...)
{
	std::va_list ap;

	if (!failapart())
		return;
	va_start(ap, fmt);
	failsay(0, nullptr, fmt, ap);
	va_end(ap);
}

int
statusshown()
{
	return errshow;
}

/*
 * Tells whether the program is in the foreground of the terminal on
 * standard error: a job in the background leaves the lines there alone.
 */
static int
errforeground()
{
	return tcgetpgrp(STDERR_FILENO) == getpgrp();
}

void
statuserase()
{
	/* Unmarked only once erased: a handler that comes meanwhile erases it again. */
	if (errdrawn && errforeground()) {
		puterr("\r\033[K", 4);
		errdrawn = 0;
	}
}

void
statusline(const char *text)
{
	char line[STATUSLINE];
	std::size_t n = 0;

	if (text == nullptr) {
		statuserase();
		return;
	}
	if (!statusshown() || !errforeground())
		return;
	line[n++] = '\r';
	for (; *text != '\0' && n + 4 < sizeof line; text++) {
		/* The middle dot is UTF-8 in the text; another character set gets a hyphen. */
		if (!errshowutf8 && (unsigned char)text[0] == 0xC2 && (unsigned char)text[1] == 0xB7) {
			line[n++] = '-';
			text++;
		} else if (!errshowutf8 && std::strncmp(text, "\xE2\x80\xA6", 3) == 0 &&
		    n + 6 < sizeof line) {
			/* And the ellipsis three dots. */
			std::memcpy(line + n, "...", 3);
			n += 3;
			text += 2;
		} else
			line[n++] = *text;
	}
	std::memcpy(line + n, "\033[K", 3);
	n += 3;
	/*
	 * Marked before it is written, so that a handler that comes during
	 * the write erases it; an erase that cuts into the line's own clear
	 * still clears, as a terminal runs the carriage return it meets in a
	 * sequence and begins anew at the escape.
	 */
	errdrawn = 1;
	puterr(line, n);
}

} /* namespace dos */
