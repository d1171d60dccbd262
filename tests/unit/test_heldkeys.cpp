/*
 * The bytes one key leaves over for the next, as the handler that types
 * them back at a signal sees them: on a pseudo-terminal of the test's own,
 * under a storm of signals.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include <cerrno>

#include "unit.h"

/* Esc-and-Ctrl-A pairs typed: each leaves the Ctrl-A over for the next key. */
constexpr int PAIRS = 20000;
/* How often the signal comes, in microseconds: about once a pair. */
constexpr int SIGNAL_US = 20;
/* The child's end, for a test that must not hang the suite. */
constexpr int CHILD_TIMEOUT_S = 120;

enum { KEYS_WHOLE, KEYS_NOTTY, KEYS_TYPE, KEYS_LOST, KEYS_WRONG };

/* Types the held bytes back, as the handler of a signal that ends the run does. */
static void
TypeBack(int)
{
	int saved = errno;

	dos::kbunread();
	errno = saved;
}

/*
 * In a child that leads a session of its own with the terminal whose
 * master is master as its controlling one: types the pairs and reads their
 * keys while the signal comes.  Returns KEYS_WHOLE when every key came
 * once and in order.
 */
static int
KeysUnderSignals(int master)
{
	struct itimerval every = { { 0, SIGNAL_US }, { 0, SIGNAL_US } };
	struct sigaction sa = {};
	int fd;

	setsid();
	if ((fd = open(ptsname(master), O_RDWR)) < 0 || dup2(fd, STDIN_FILENO) < 0)
		return KEYS_NOTTY;
	dos::startup();
	dos::keyboard();
	sa.sa_handler = TypeBack;
	sa.sa_flags = SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGALRM, &sa, nullptr);
	setitimer(ITIMER_REAL, &every, nullptr);
	for (int i = 0; i < PAIRS; i++) {
		if (write(master, "\x1b\x01", 2) != 2)
			return KEYS_TYPE;
		for (int want : { 27, 1 }) {
			/* About a second, for a loaded machine: a key typed back is there at once. */
			dos::kbwait(dos::clock() + 19);
			if (!dos::kbhit())
				return KEYS_LOST;
			if (dos::getch() != want)
				return KEYS_WRONG;
		}
	}
	return KEYS_WHOLE;
}

/*
 * Regression: the handler read the held bytes while a key took one or left
 * some, and typed a byte twice or lost one (or the count wrapped round).
 * A correct program never fails this; before the mend it failed within a
 * few thousand pairs, every time.
 */
TEST(HeldKeys, TypedBackWholeWhateverTheSignalFinds)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY), st = -1;
	pid_t pid;

	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	if (geteuid() != 0) {
		char c = '1';
		int fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY);

		if (fd >= 0 && read(fd, &c, 1) == 1 && c == '0') {
			close(fd);
			close(master);
			GTEST_SKIP() << "the system lets no program type into its terminal";
		}
		if (fd >= 0)
			close(fd);
	}
	pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(KeysUnderSignals(master));
	for (int waited = 0; waitpid(pid, &st, WNOHANG) == 0; waited++) {
		if (waited == CHILD_TIMEOUT_S * 100) {
			kill(pid, SIGKILL);
			waitpid(pid, &st, 0);
			break;
		}
		usleep(10000);
	}
	close(master);
	ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
	EXPECT_EQ(WEXITSTATUS(st), KEYS_WHOLE) << "1: no terminal, 2: cannot type, 3: a key lost, "
	    "4: a key twice or out of order";
}
