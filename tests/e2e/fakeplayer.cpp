/*
 * A stand-in music player for the end-to-end tests: writes down what the
 * launcher handed it (arguments, what its standard input is, terminal
 * modes, keys left on standard input, open descriptors) to the file named
 * by FAKEPLAYER_LOG and exits with the status in FAKEPLAYER_STATUS.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* Keys are looked for this long: they are already queued when the player starts. */
constexpr int STDIN_WAIT_MS = 100;
constexpr std::size_t STDIN_MAX = 64 * 1024;
constexpr int FD_LIMIT = 4096;

static std::string
hex(const void *data, std::size_t n)
{
	static const char digits[] = "0123456789abcdef";
	const unsigned char *p = static_cast<const unsigned char *>(data);
	std::string s;

	for (std::size_t i = 0; i < n; i++) {
		s += digits[p[i] >> 4];
		s += digits[p[i] & 15];
	}
	return s;
}

static std::string
hexstring(const std::string &s)
{
	return hex(s.data(), s.size());
}

/* The descriptors above 2, looked at before this program opens anything. */
static std::string
openfds()
{
	std::string s;

	for (int fd = 3; fd < FD_LIMIT; fd++)
		if (fcntl(fd, F_GETFD) != -1) {
			if (!s.empty())
				s += ',';
			s += std::to_string(fd);
		}
	return s;
}

/* Reads what is already waiting on a pipe or file, without waiting for more than a moment. */
static std::string
pendingstream()
{
	std::string got;
	char buf[4096];
	struct pollfd p = { STDIN_FILENO, POLLIN, 0 };
	ssize_t n;

	while (got.size() < STDIN_MAX) {
		if (poll(&p, 1, STDIN_WAIT_MS) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
			break;
		n = read(STDIN_FILENO, buf, sizeof buf);
		if (n <= 0)
			break;
		got.append(buf, (std::size_t)n);
	}
	return got;
}

/*
 * Reads what is queued on the terminal.  A canonical terminal holds back a
 * partial line, so the modes are switched to byte reads with a short timeout
 * and then put back exactly as they were.
 */
static std::string
pendingtty(const struct termios *seen)
{
	struct termios raw = *seen;
	std::string got;
	char buf[4096];
	ssize_t n;

	raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
	raw.c_cc[VMIN] = 0;
	raw.c_cc[VTIME] = (cc_t)(STDIN_WAIT_MS / 100);
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
		return got;
	while (got.size() < STDIN_MAX) {
		n = read(STDIN_FILENO, buf, sizeof buf);
		if (n <= 0)
			break;
		got.append(buf, (std::size_t)n);
	}
	tcsetattr(STDIN_FILENO, TCSANOW, seen);
	return got;
}

/* What standard input is: a terminal, /dev/null, a pipe, a file, something else, or none. */
static std::string
inputkind()
{
	struct stat st, null;

	if (fstat(STDIN_FILENO, &st) != 0)
		return "closed";
	if (isatty(STDIN_FILENO))
		return "tty";
	if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev)
		return "null";
	if (S_ISFIFO(st.st_mode))
		return "pipe";
	return S_ISREG(st.st_mode) ? "file" : "other";
}

/* The signals ignored, or blocked, as this program found them. */
static std::string
signals(bool blocked)
{
	struct sigaction sa;
	sigset_t mask;
	std::string s;

	sigprocmask(SIG_BLOCK, nullptr, &mask);
	for (int sig = 1; sig < NSIG; sig++) {
		if (blocked ? sigismember(&mask, sig) != 1 :
		    sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler != SIG_IGN)
			continue;
		if (!s.empty())
			s += ',';
		s += std::to_string(sig);
	}
	return s;
}

int
main(int argc, char **argv)
{
	const char *log = std::getenv("FAKEPLAYER_LOG");
	const char *status = std::getenv("FAKEPLAYER_STATUS");
	std::string rec, fds = openfds();
	struct termios t;
	int tty, fg, fd;

	rec += "argc " + std::to_string(argc) + "\n";
	for (int i = 0; i < argc; i++)
		rec += "arg " + hexstring(argv[i]) + "\n";
	rec += "fds " + fds + "\n";
	rec += "ignored " + signals(false) + "\n";
	rec += "blocked " + signals(true) + "\n";
	std::memset(&t, 0, sizeof t);
	rec += "input " + inputkind() + "\n";
	tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t) == 0;
	rec += "tty " + std::to_string(tty) + "\n";
	/* Only the foreground may touch the terminal's modes without being stopped. */
	fg = tty && tcgetpgrp(STDIN_FILENO) == getpgrp();
	rec += "foreground " + std::to_string(fg) + "\n";
	if (tty) {
		rec += "iflag " + std::to_string(t.c_iflag) + "\n";
		rec += "oflag " + std::to_string(t.c_oflag) + "\n";
		rec += "cflag " + std::to_string(t.c_cflag) + "\n";
		rec += "lflag " + std::to_string(t.c_lflag) + "\n";
		rec += "vmin " + std::to_string(t.c_cc[VMIN]) + "\n";
		rec += "vtime " + std::to_string(t.c_cc[VTIME]) + "\n";
		rec += "cc " + hex(t.c_cc, sizeof t.c_cc) + "\n";
		if (fg)
			rec += "stdin " + hexstring(pendingtty(&t)) + "\n";
	} else
		rec += "stdin " + hexstring(pendingstream()) + "\n";
	rec += "end\n";

	if (log != nullptr && *log != '\0') {
		fd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd >= 0) {
			if (write(fd, rec.data(), rec.size()) != (ssize_t)rec.size())
				std::fputs("fakeplayer: short write\n", stderr);
			close(fd);
		}
	}
	return status != nullptr ? std::atoi(status) : 0;
}
