/*
 * Song titles from the system's module library, libxmp, which knows every
 * format the players read and unpacks gzip, bzip2, xz and zip files itself.
 * The library is asked in a child process, and loaded there only: a
 * malformed module can crash it, and a packed one unpack without end.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace dos {

#define TUNEPIK_STR(x) #x
#define TUNEPIK_XSTR(x) TUNEPIK_STR(x)
/* The library by the name of the major version whose header this is built with. */
static const char LIBXMP[] = "libxmp.so." TUNEPIK_XSTR(XMP_VER_MAJOR);
/* What libxmp calls a Protracker module: the launcher reads its title as text. */
static const char MODTYPE[] = "Amiga Protracker/Compatible";

/* The signatures of the packed files the library unpacks. */
struct packer {
	const char *magic;
	std::size_t len;
};
static const packer PACKERS[] = {
	{ "\x1F\x8B", 2 },                      /* gzip */
	{ "BZh", 3 },                           /* bzip2 */
	{ "\xFD" "7zXZ\0", 6 },                 /* xz */
	{ "PK\x03\x04", 4 },                    /* zip */
};
constexpr std::size_t NPACKERS = sizeof PACKERS / sizeof PACKERS[0];
/* The library knows no module shorter than this; its first bytes hold every signature above. */
constexpr std::size_t MODULEMIN = 256;

/*
 * The child's limits.  The largest real modules unpack to tens of MiB, and
 * the library unpacks real modules at 20 MB/s and more of the packed file
 * here: a file it writes may grow to FILEMAX, and the child may take
 * CPUBASE seconds of processor time and one more for every CPURATE bytes
 * of the module, several times what it needs even on a slow machine.  A
 * stopped child takes none.
 */
constexpr rlim_t FILEMAX = 256 << 20;
constexpr rlim_t CPUBASE = 4;
constexpr long long CPURATE = 4 << 20;

/* The folder of a child that is to unpack nothing: nothing can be made in it. */
static const char NOWHERE[] = "/dev/null";

/* The child's answer: the rule as a letter, the length of the name, then the library's name. */
constexpr std::size_t ANSWERSIZE = 2 + XMP_NAME_SIZE;

typedef int (*testfn)(const char *, struct xmp_test_info *);

static int packed(FILE *f, int *small);
static int fromoutside(int sig);
static void sortsignals(const sigset_t *held, sigset_t *ends, sigset_t *handled);
static void lower(int resource, rlim_t soft, rlim_t hard);
static void keeponly(int *out);
[[noreturn]] static void asklibrary(const char *native, int ispacked, const char *dir,
    rlim_t cpu, const sigset_t *handled, pid_t parent, int out);
static std::size_t answerlen(const char *answer, std::size_t n);
static int waitanswer(pid_t pid, int in, int endfd, char *answer, std::size_t *n, int *ended);
static int readanswer(const char *answer, std::size_t n, char *name, std::size_t size);
static int askchild(const char *native, int ispacked, rlim_t cpu, int folder, char *name,
    std::size_t size, int *again);
static int asktitle(const char *native, int ispacked, rlim_t cpu, char *name,
    std::size_t size);

/*
 * Returns 1 when the file open as f begins with the signature of a packed
 * file, else 0, and in *small whether it is too short for any module as it stands.
 */
static int
packed(FILE *f, int *small)
{
	char head[MODULEMIN];
	std::size_t n = readhead(f, head, sizeof head);

	*small = n < MODULEMIN;
	for (std::size_t i = 0; i < NPACKERS; i++)
		if (n >= PACKERS[i].len && std::memcmp(head, PACKERS[i].magic, PACKERS[i].len) == 0)
			return 1;
	return 0;
}

/*
 * Tells whether sig, sent from outside, would end the program: not a stop,
 * nor one of the signals that the kernel sends for a fault of the program's
 * own, which cannot wait.
 */
static int
fromoutside(int sig)
{
	switch (sig) {
	case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
	case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH:
	case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP:
	case SIGSYS: case SIGABRT:
		return 0;
	}
	return 1;
}

/*
 * Fills ends with the signals that would end the program from outside,
 * but those the caller ignored or held off (in held), and handled with
 * those the program has a handler for.
 */
static void
sortsignals(const sigset_t *held, sigset_t *ends, sigset_t *handled)
{
	struct sigaction sa;

	sigemptyset(ends);
	sigemptyset(handled);
	for (int sig = 1; sig < NSIG; sig++) {
		if (sigaction(sig, nullptr, &sa) != 0)
			continue;
		if (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN)
			sigaddset(handled, sig);
		if (fromoutside(sig) && sa.sa_handler != SIG_IGN && sigismember(held, sig) == 0)
			sigaddset(ends, sig);
	}
}

/* Lowers the limit on resource to soft and hard, and never raises it. */
static void
lower(int resource, rlim_t soft, rlim_t hard)
{
	struct rlimit now;

	if (getrlimit(resource, &now) != 0)
		return;
	if (now.rlim_max != RLIM_INFINITY && now.rlim_max < hard)
		hard = now.rlim_max;
	if (soft > hard)
		soft = hard;
	now.rlim_cur = soft;
	now.rlim_max = hard;
	setrlimit(resource, &now);
}

/*
 * In the child: closes every descriptor but *out, which moves above the
 * standard ones, and puts /dev/null on those, so that nothing of the
 * launcher's reaches the library and nothing it says reaches the terminal.
 */
static void
keeponly(int *out)
{
	int fd;

	if (*out <= STDERR_FILENO && (*out = fcntl(*out, F_DUPFD, STDERR_FILENO + 1)) < 0)
		_exit(1);
	if (*out > STDERR_FILENO + 1)
		close_range(STDERR_FILENO + 1, (unsigned)*out - 1, 0);
	close_range((unsigned)*out + 1, ~0U, 0);
	fd = open("/dev/null", O_RDWR);
	for (int i = STDIN_FILENO; fd >= 0 && i <= STDERR_FILENO; i++)
		dup2(fd, i);
	if (fd > STDERR_FILENO)
		close(fd);
}

/*
 * In the child: asks the library about the module at native, as a program
 * of its own would, and writes the answer to out.  The signals in handled
 * get their default back and none is held off (those the caller ignored
 * stay ignored); the child ends with the launcher (parent), dumps no core,
 * takes at most cpu seconds, writes no file larger than FILEMAX, and
 * unpacks in the folder dir; the answer is 'u' when that is NOWHERE and
 * the library could not unpack.
 */
[[noreturn]] static void
asklibrary(const char *native, int ispacked, const char *dir, rlim_t cpu,
    const sigset_t *handled, pid_t parent, int out)
{
	struct sigaction sa = {};
	struct xmp_test_info info;
	char answer[ANSWERSIZE];
	void *lib, *sym;
	testfn test = nullptr;
	sigset_t none;
	std::size_t len = 0;
	int err;

	if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
		_exit(1);
	sa.sa_handler = SIG_DFL;
	sigemptyset(&sa.sa_mask);
	for (int sig = 1; sig < NSIG; sig++)
		if (sigismember(handled, sig) == 1)
			sigaction(sig, &sa, nullptr);
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	lower(RLIMIT_CPU, cpu, cpu + 1);
	lower(RLIMIT_FSIZE, FILEMAX, FILEMAX);
	lower(RLIMIT_CORE, 0, 0);
	prctl(PR_SET_DUMPABLE, 0);
	keeponly(&out);
	if (setenv("TMPDIR", dir, 1) != 0)
		_exit(1);

	lib = dlopen(LIBXMP, RTLD_NOW | RTLD_LOCAL);
	if (lib != nullptr && (sym = dlsym(lib, "xmp_test_module")) != nullptr)
		std::memcpy(&test, &sym, sizeof test);
	if (test == nullptr)
		answer[0] = 'b';
	else if ((err = test(native, &info)) != 0)
		answer[0] = err == -XMP_ERROR_DEPACK && std::strcmp(dir, NOWHERE) == 0 ? 'u' :
		    ispacked ? '0' : 't';
	else if (!ispacked && std::strcmp(info.type, MODTYPE) == 0)
		answer[0] = 't';
	else {
		answer[0] = 'n';
		len = strnlen(info.name, sizeof info.name);
		std::memcpy(answer + 2, info.name, len);
	}
	answer[1] = (char)len;
	_exit(write(out, answer, len + 2) == (ssize_t)(len + 2) ? 0 : 1);
}

/* Returns the length of the whole answer of which n bytes are in, once it is known, else ANSWERSIZE. */
static std::size_t
answerlen(const char *answer, std::size_t n)
{
	return n < 2 ? ANSWERSIZE : 2 + (std::size_t)(unsigned char)answer[1];
}

/*
 * Reads the answer of the child pid from in into answer (ANSWERSIZE bytes),
 * *n of them, until it is whole, the child is gone, or a signal that ends
 * the launcher has come, which endfd polls readable for; that one is left
 * waiting, and *ended set.  A stop (SIGTSTP) that comes meanwhile stops the
 * child with the launcher.  Returns 1 when the answer is whole, else 0.
 */
static int
waitanswer(pid_t pid, int in, int endfd, char *answer, std::size_t *n, int *ended)
{
	struct pollfd p[3] = { { in, POLLIN, 0 }, { -1, POLLIN, 0 }, { endfd, POLLIN, 0 } };
	ssize_t got;
	int r;

	*n = 0;
	while (*n < answerlen(answer, *n)) {
		p[1].fd = ttystopfd();
		r = poll(p, 3, -1);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0 || p[2].revents != 0) {
			*ended = r > 0;
			return 0;
		}
		if (p[1].revents != 0) {
			kill(pid, SIGSTOP);
			ttystop();
			kill(pid, SIGCONT);
			continue;
		}
		got = read(in, answer + *n, ANSWERSIZE - *n);
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (got <= 0)
			return 0;
		*n += (std::size_t)got;
	}
	return *n == answerlen(answer, *n) && (answer[0] == 'n' || answer[1] == 0);
}

/*
 * Returns the rule that the whole answer of n bytes tells, with the name
 * in name (size bytes, cut to fit) for TITLE_NAME.
 */
static int
readanswer(const char *answer, std::size_t n, char *name, std::size_t size)
{
	switch (answer[0]) {
	case 'b':
		return TITLE_BUILTIN;
	case 't':
		return TITLE_TEXT;
	case 'n':
		n -= 2;
		if (n >= size)
			n = size - 1;
		std::memcpy(name, answer + 2, n);
		name[n] = '\0';
		return TITLE_NAME;
	}
	return TITLE_NONE;
}

/*
 * Asks the library in a child process about the module at native, which
 * may take cpu seconds, with a folder to unpack in when folder is set.
 * Returns what modtitle returns, and in *again whether the child, given
 * no folder, could not do without one: the library could not unpack, or
 * the child crashed, which the library does when it finds nowhere to
 * unpack.
 */
static int
askchild(const char *native, int ispacked, rlim_t cpu, int folder, char *name,
    std::size_t size, int *again)
{
	char dir[MAXPATH], answer[ANSWERSIZE];
	sigset_t all, ends, handled, old, wait;
	std::size_t n = 0;
	int fds[2], endfd, made = 0, whole = 0, status = 0, ended = 0;
	pid_t pid, self = getpid();

	*again = 0;
	if (pipe2(fds, O_CLOEXEC) != 0)
		return TITLE_BUILTIN;
	/*
	 * The signals that would end the launcher wait until the child is
	 * done and its folder gone; endfd tells at once that one came, and the
	 * child is ended.
	 */
	sigprocmask(SIG_BLOCK, nullptr, &old);
	sortsignals(&old, &ends, &handled);
	sigorset(&wait, &old, &ends);
	sigprocmask(SIG_SETMASK, &wait, nullptr);
	endfd = signalfd(-1, &ends, SFD_CLOEXEC | SFD_NONBLOCK);
	std::memcpy(dir, NOWHERE, sizeof NOWHERE);
	if (folder && (made = scratchmake(dir, sizeof dir)))
		scratchsweep(dir);
	/* No handler of the launcher's runs in the child before it has the defaults back. */
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, nullptr);
	pid = fork();
	if (pid == 0)
		asklibrary(native, ispacked, dir, cpu, &handled, self, fds[1]);
	sigprocmask(SIG_SETMASK, &wait, nullptr);
	close(fds[1]);
	if (pid > 0) {
		whole = waitanswer(pid, fds[0], endfd, answer, &n, &ended);
		/* A child that has answered writes nothing more, and ends by itself meanwhile. */
		if (!whole)
			kill(pid, SIGKILL);
		else if (made)
			scratchclear(dir);
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
			;
	}
	close(fds[0]);
	if (endfd >= 0)
		close(endfd);
	if (made && !whole)
		scratchclear(dir);
	/* A signal that came meanwhile ends the launcher here. */
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (pid < 0)
		return TITLE_BUILTIN;
	if (whole)
		*again = answer[0] == 'u';
	else
		*again = !folder && !ended && WIFSIGNALED(status) &&
		    WTERMSIG(status) != SIGXCPU && WTERMSIG(status) != SIGKILL;
	return whole && !*again ? readanswer(answer, n, name, size) : TITLE_NONE;
}

/*
 * Asks the library about the module at native.  Only a packed file is
 * given a folder to unpack in at once: most modules need none, and one
 * costs the time of making and removing it.  Returns what modtitle returns.
 */
static int
asktitle(const char *native, int ispacked, rlim_t cpu, char *name, std::size_t size)
{
	int again, title;

	title = askchild(native, ispacked, cpu, ispacked, name, size, &again);
	if (again)
		title = askchild(native, ispacked, cpu, 1, name, size, &again);
	return title;
}

int
modtitle(FILE *f, const char *path, char *name, std::size_t size)
{
	char native[MAXPATH];
	filestamp stamp = {};
	int ispacked, small;

	/* A file the library cannot know costs no child. */
	ispacked = packed(f, &small);
	if (small && !ispacked)
		return TITLE_TEXT;
	if (!nativepath(native, sizeof native, path))
		return TITLE_TEXT;
	fstamp(f, &stamp);
	return asktitle(native, ispacked, CPUBASE + (rlim_t)(stamp.size / CPURATE), name, size);
}

} /* namespace dos */
