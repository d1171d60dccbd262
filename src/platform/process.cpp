/*
 * Start-up, the hand-over to the player, found as a shell finds it, and
 * the end of the program.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

/* Room for the longest player path and the extension tried after it. */
constexpr std::size_t EXECPATH = MAXPATH + 4;
/* What argsfit leaves free of the system's limit, as POSIX asks of xargs. */
constexpr std::size_t ARGSLACK = 2048;
/* Linux takes at most three quarters of 8 MiB of arguments, whatever the stack's limit. */
constexpr long ARGSMOST = 6L << 20;

static void fillstd();
static void newstdin();
static int tryexec(const char *path, char *const argv[], int *status, int *err);
static int tryplace(char *path, char *const argv[], int *status, int *err);
static int runnable(const char *path);
static int search(const char *path, char *const args[]);

/*
 * Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
 * no file the run opens lands there, to be written as output or read as
 * input.  Each is opened the other way round, write-only on 0 and read-only
 * on 1 and 2, so that using it fails with EBADF as the closed one did, and
 * closed on exec, so that the player finds it closed as it was.
 */
static void
fillstd()
{
	int fd, got;

	for (fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		got = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) |
		    O_CLOEXEC | O_NOCTTY);
		if (got > fd) {
			dup3(got, fd, O_CLOEXEC);
			close(got);
		}
	}
}

void
startup()
{
	fillstd();
	clockstart();
	constart();
}

void
keyboard()
{
	kbstart();
}

[[noreturn]] void
exit(int status)
{
	ttyrestore();
	std::exit(status & 0xFF);
}

/*
 * Gives the player the controlling terminal as its standard input, as
 * xargs -o does, or /dev/null where there is none: a list read from
 * standard input has taken all it had.
 */
static void
newstdin()
{
	int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);

	if (fd < 0)
		fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (fd == STDIN_FILENO)
		fcntl(fd, F_SETFD, 0);
	else if (fd > STDIN_FILENO) {
		dup2(fd, STDIN_FILENO);
		close(fd);
	}
}

/*
 * Tells whether the system would start the program at path, as far as can
 * be known without starting it: a regular file that may be executed.
 * Returns 1, or 0 with errno telling why execv would fail.
 */
static int
runnable(const char *path)
{
	struct stat st;

	if (stat(path, &st) != 0)
		return 0;
	if (!S_ISREG(st.st_mode)) {
		errno = EACCES;
		return 0;
	}
	return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

/*
 * Runs one name, or with argv null only looks whether it would run.
 * Returns only on failure, or on a look that found it, with *status 0,
 * having noted in *status whether a program was found (126), and in *err
 * why it failed: the first reason of the strongest kind so far, a program
 * that failed to run over one that may not be run, and that over a
 * missing name.  Returns 1 when a program failed to run or was found,
 * else 0.
 */
static int
tryexec(const char *path, char *const argv[], int *status, int *err)
{
	int e;

	if (argv != nullptr)
		::execv(path, argv);
	else if (runnable(path)) {
		*status = 0;
		return 1;
	}
	e = errno;
	if (e == ENOENT || e == ENOTDIR) {
		if (*err == 0)
			*err = e;       /* the first name's reason, as typed */
		return 0;
	}
	if (*status != 126 || (*err == EACCES && e != EACCES)) {
		*status = 126;
		*err = e;
	}
	return e != EACCES;
}

/*
 * Runs the program at path (EXECPATH bytes, the system's form) as named
 * and, when its last part has no extension, with ".COM" and then ".EXE".
 * Returns only on failure or a look that found it, noting it as tryexec
 * does: 1 when a program there failed to run or was found, so that a
 * search should go no further, else 0.
 */
static int
tryplace(char *path, char *const argv[], int *status, int *err)
{
	const char *base = path, *p;
	std::size_t len;
	int failed;

	for (p = path; *p != '\0'; p++)
		if (*p == '/')
			base = p + 1;
	failed = tryexec(path, argv, status, err);
	if (std::strchr(base, '.') == nullptr && *status != 0) {
		len = std::strlen(path);
		std::memcpy(path + len, ".COM", 5);
		failed |= tryexec(path, argv, status, err);
		std::memcpy(path + len, ".EXE", 5);
		if (*status != 0)
			failed |= tryexec(path, argv, status, err);
	}
	return failed;
}

/*
 * Runs the program path with args, or with args null only looks for it, as
 * execvp says.  Returns 0 when a look found it, else 127 or 126, with the
 * reason noted.
 */
static int
search(const char *path, char *const args[])
{
	char native[EXECPATH];
	const char *dirs, *end;
	int status = 127, err = 0, joined;

	if (std::strpbrk(path, "/\\") != nullptr) {
		if (nativepath(native, MAXPATH, path))
			tryplace(native, args, &status, &err);
		else
			err = ENAMETOOLONG;
	} else
		/*
		 * As execvp goes along PATH: an empty folder is the current one,
		 * and a program found that may not be run leaves the search
		 * going, while one that fails to run ends it.
		 */
		for (dirs = execpath(); ; dirs = end + 1) {
			end = std::strchr(dirs, ':');
			if (end == nullptr)
				end = dirs + std::strlen(dirs);
			joined = end == dirs ? joinpath(native, MAXPATH, ".", 1, nullptr, path) :
			    joinpath(native, MAXPATH, dirs, (std::size_t)(end - dirs), nullptr, path);
			if (!joined) {
				if (err == 0)
					err = ENAMETOOLONG;
			} else if (tryplace(native, args, &status, &err))
				break;
			if (*end == '\0')
				break;
		}
	noteerror(err);
	return status;
}

int
execfind(const char *path)
{
	return search(path, nullptr);
}

int
execvp(const char *path, char *const argv[])
{
	char **args;
	std::size_t n;
	int status;

	for (n = 0; argv[n] != nullptr && argv[n][0] != '\0'; n++)
		;
	args = static_cast<char **>(std::malloc((n + 1) * sizeof *args));
	if (args == nullptr) {
		noteerror(ENOMEM);
		return 126;
	}
	std::memcpy(args, argv, n * sizeof *args);
	args[n] = nullptr;
	ttyrestore();
	if (stdinread())
		newstdin();
	status = search(path, args);
	std::free(args);
	return status;
}

int
argsfit(char *const argv[])
{
	long max = sysconf(_SC_ARG_MAX);
	std::size_t n = ARGSLACK;

	if (max <= 0 || max > ARGSMOST)
		max = ARGSMOST;

	/* The system counts each string with its terminator, and a pointer to it. */
	for (char *const *p = argv; *p != nullptr; p++)
		n += std::strlen(*p) + 1 + sizeof *p;
	for (char *const *p = environ; *p != nullptr; p++)
		n += std::strlen(*p) + 1 + sizeof *p;
	n += 2 * sizeof(char *);
	return n <= (std::size_t)max;
}

} /* namespace dos */
