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

/* The bytes of one number. */
constexpr std::size_t NUMBERBYTES = 8;

[[noreturn]] static void fail(const char *what, const char *why);

static int sourcefd = -1;               /* the file that randomfile opened, or -1 */
static const char *sourcename;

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
