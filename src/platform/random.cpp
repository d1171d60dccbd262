/*
 * Random numbers, 64 bits at a time: from the kernel, or from a file that
 * the command line names, so that a run can be repeated.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

/* The bytes of one number, and of the kernel's numbers asked for at once. */
constexpr std::size_t NUMBERBYTES = 8;
constexpr std::size_t KERNELBYTES = 32 * NUMBERBYTES;

[[noreturn]] static void fail(const char *what, const char *why);

static int sourcefd = -1;               /* the file that randomfile opened, or -1 */
static const char *sourcename;
/* The kernel's numbers not yet taken: a draw of many picks takes thousands. */
static unsigned char kernel[KERNELBYTES];
static std::size_t kernelleft;

/* Tells of a failure on standard error and ends the program with status 1. */
[[noreturn]] static void
fail(const char *what, const char *why)
{
	errorline(what, why);
	exit(1);
}

void
randomfile(const char *name)
{
	int fd = open(name, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		fail(name, std::strerror(errno));
	randomkernel();
	sourcefd = fd;
	sourcename = name;
}

void
randomkernel()
{
	if (sourcefd >= 0)
		close(sourcefd);
	sourcefd = -1;
	sourcename = nullptr;
}

void
randomfail(const char *why)
{
	fail(sourcefd >= 0 ? sourcename : "getrandom", why);
}

std::uint64_t
random64()
{
	const char *what = sourcefd >= 0 ? sourcename : "getrandom";
	unsigned char b[NUMBERBYTES];
	std::size_t got = 0, i;
	std::uint64_t x = 0;
	ssize_t n;

	if (sourcefd < 0 && kernelleft == 0) {
		/* Up to 256 bytes come whole, unless a signal comes first. */
		while ((n = getrandom(kernel, sizeof kernel, 0)) < 0 && errno == EINTR)
			;
		if (n > 0)
			kernelleft = (std::size_t)n / NUMBERBYTES * NUMBERBYTES;
	}
	if (sourcefd < 0 && kernelleft > 0) {
		kernelleft -= NUMBERBYTES;
		std::memcpy(b, kernel + kernelleft, NUMBERBYTES);
		got = NUMBERBYTES;
	}
	/* Both may return fewer bytes than asked for, or be interrupted. */
	while (got < NUMBERBYTES) {
		if (sourcefd >= 0)
			n = read(sourcefd, b + got, NUMBERBYTES - got);
		else
			n = getrandom(b + got, NUMBERBYTES - got, 0);
		if (n > 0)
			got += (std::size_t)n;
		else if (n == 0)
			fail(what, "end of file");
		else if (errno != EINTR)
			fail(what, std::strerror(errno));
	}
	for (i = NUMBERBYTES; i-- > 0;)
		x = x << 8 | b[i];
	return x;
}

} /* namespace dos */
