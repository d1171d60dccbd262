/*
 * Preloaded into the launcher: SLOWSEARCH_MS holds the first directory search
 * up for that many milliseconds, so that keys can be typed while it runs: its
 * first folder gives hidden names, which no mask finds, one every
 * SLOWNAME_US microseconds (100 unless set), before its own.  STOPATEXEC
 * stops the program (SIGTSTP, as Ctrl-Z would) at the hand-over, after the terminal has been given back and
 * before the player starts, and HOLDATEXEC_MS holds the hand-over up there
 * for that long, so that signals can be sent to the program meanwhile.
 * SLOWSTOP_MS holds each stop the program raises up for that long, between
 * the give-back and the stop itself.  SLOWREAD names a file (its last path
 * component) whose reads each give at most SLOWREAD_BYTES bytes,
 * SLOWREAD_US apart, as a file on a slow disk would.  SLOWTITLE_MS makes the
 * module library's title read (xmp_test_module) take that many milliseconds
 * of processor time first, with a file of its own in TMPDIR meanwhile, as
 * the library's unpacking makes one.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

typedef ssize_t (*getdentsfn)(int, void *, size_t);
typedef int (*execvfn)(const char *, char *const[]);
typedef int (*raisefn)(int);
typedef int (*openfn)(const char *, int, ...);
typedef ssize_t (*readfn)(int, void *, size_t);
typedef void *(*dlopenfn)(const char *, int);
typedef int (*titlefn)(const char *, void *);

/*
 * A search held up still reads names, as one in a huge or slow folder does:
 * the launcher does its own work between them, which a single long wait
 * would not show.
 */
constexpr useconds_t SLOWNAME_US = 100;

/* Sleeps us microseconds, whatever signals are handled meanwhile, as a slow disk would. */
static void
Hold(long long us)
{
	struct timespec left = { (time_t)(us / 1000000), (long)(us % 1000000 * 1000) };

	while (nanosleep(&left, &left) != 0)
		;
}

constexpr size_t SLOWREAD_BYTES = 64;
constexpr useconds_t SLOWREAD_US = 2000;

/* The descriptor of the file that SLOWREAD names, once opened. */
static int slowfd = -1;

/* The folder that SLOWSEARCH_MS holds up, and until when, on the monotonic clock in microseconds. */
static int slowdir = -1;
static long long slowuntil;

static long long
Microseconds()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

/*
 * The search reads every directory through getdents64: the first it reads
 * is held up, a hidden name a read, as long as SLOWSEARCH_MS says.
 */
extern "C" ssize_t
getdents64(int fd, void *buf, size_t size)
{
	static getdentsfn real;
	static int held;
	const char *ms = std::getenv("SLOWSEARCH_MS");
	const char *each = std::getenv("SLOWNAME_US");
	struct dirent64 *hidden = (struct dirent64 *)buf;
	size_t len;

	if (real == nullptr)
		real = (getdentsfn)dlsym(RTLD_NEXT, "getdents64");
	if (ms != nullptr && !held) {
		held = 1;
		slowdir = fd;
		slowuntil = Microseconds() + std::atoi(ms) * 1000LL;
	}
	len = (offsetof(struct dirent64, d_name) + sizeof ".held" + 7) & ~(size_t)7;
	if (fd != slowdir || Microseconds() >= slowuntil || size < len) {
		if (fd == slowdir)
			slowdir = -1;
		return real(fd, buf, size);
	}
	Hold(each != nullptr ? std::atoll(each) : SLOWNAME_US);
	/* Before the folder's first name: the stream stands at its start. */
	std::memset(hidden, 0, len);
	hidden->d_ino = 1;
	hidden->d_off = 0;
	hidden->d_reclen = (unsigned short)len;
	hidden->d_type = DT_REG;
	std::strcpy(hidden->d_name, ".held");
	return (ssize_t)len;
}

extern "C" int
execv(const char *path, char *const argv[])
{
	static execvfn real;
	static int stopped, held;
	const char *ms;

	if (real == nullptr)
		real = (execvfn)dlsym(RTLD_NEXT, "execv");
	if (std::getenv("STOPATEXEC") != nullptr && !stopped) {
		stopped = 1;
		raise(SIGTSTP);
	}
	if ((ms = std::getenv("HOLDATEXEC_MS")) != nullptr && !held) {
		struct timespec left = { std::atoi(ms) / 1000, std::atoi(ms) % 1000 * 1000000L };

		held = 1;
		while (nanosleep(&left, &left) != 0)
			;       /* a signal handled meanwhile does not end the hold */
	}
	return real(path, argv);
}

extern "C" int
raise(int sig)
{
	static raisefn real;
	const char *ms = std::getenv("SLOWSTOP_MS");

	if (real == nullptr)
		real = (raisefn)dlsym(RTLD_NEXT, "raise");
	if (ms != nullptr && sig == SIGTSTP)
		usleep((useconds_t)std::atoi(ms) * 1000);
	return real(sig);
}

extern "C" int
open(const char *path, int flags, ...)
{
	static openfn real;
	const char *name = std::getenv("SLOWREAD"), *base = std::strrchr(path, '/');
	mode_t mode = 0;
	va_list ap;
	int fd;

	if (real == nullptr)
		real = (openfn)dlsym(RTLD_NEXT, "open");
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	fd = real(path, flags, mode);
	if (fd >= 0 && name != nullptr && std::strcmp(base != nullptr ? base + 1 : path, name) == 0)
		slowfd = fd;
	return fd;
}

extern "C" ssize_t
read(int fd, void *buf, size_t n)
{
	static readfn real;

	if (real == nullptr)
		real = (readfn)dlsym(RTLD_NEXT, "read");
	if (fd == slowfd && fd >= 0) {
		usleep(SLOWREAD_US);
		if (n > SLOWREAD_BYTES)
			n = SLOWREAD_BYTES;
	}
	return real(fd, buf, n);
}

/* The library's own title read, once the launcher has loaded the library. */
static titlefn realtitle;

/*
 * Holds the title read up on the processor's time, then reads the title.
 * The launcher finds it in place of the library's own: dlopen below hands it
 * this shim for the library.
 */
extern "C" int
xmp_test_module(const char *path, void *info)
{
	const char *ms = std::getenv("SLOWTITLE_MS"), *dir = std::getenv("TMPDIR");
	std::string name = std::string(dir != nullptr ? dir : "/tmp") + "/xmp_XXXXXX";
	struct timespec t;
	long long until;
	int fd;

	fd = mkstemp(&name[0]);
	if (fd >= 0) {
		if (write(fd, "unpacked", 8) != 8)
			_exit(1);
		close(fd);
	}
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	until = (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000 + std::atoi(ms != nullptr ? ms : "0");
	do
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	while ((long long)t.tv_sec * 1000 + t.tv_nsec / 1000000 < until);
	if (fd >= 0)
		unlink(name.c_str());
	return realtitle(path, info);
}

extern "C" void *
dlopen(const char *name, int flags)
{
	static dlopenfn real;
	Dl_info self;
	void *lib, *test;

	if (real == nullptr)
		real = (dlopenfn)dlsym(RTLD_NEXT, "dlopen");
	lib = real(name, flags);
	if (lib == nullptr || name == nullptr || std::strstr(name, "libxmp") == nullptr ||
	    std::getenv("SLOWTITLE_MS") == nullptr || (test = dlsym(lib, "xmp_test_module")) == nullptr ||
	    dladdr((void *)&xmp_test_module, &self) == 0)
		return lib;
	std::memcpy(&realtitle, &test, sizeof realtitle);
	return real(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}
