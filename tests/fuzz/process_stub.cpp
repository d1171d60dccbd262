/*
 * The process part of the platform for the fuzz binaries, in place of
 * src/platform/process.cpp: dos::exit unwinds to the target instead of ending it.
 */
#include <cerrno>
#include <cstring>

#include "fuzz.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace dos {

static int lasterr;

const char *
strerror()
{
	return std::strerror(lasterr);
}

void
noteerror(int err)
{
	lasterr = err;
}

/* No terminal is taken: the targets never read keys from standard input. */
void
startup()
{
	clockstart();
}

[[noreturn]] void
exit(int status)
{
	throw Exited{status & 0xFF};
}

/* A fuzz run never hands over: every player is one that could not be found. */
int
execv(const char *path, char *const argv[])
{
	(void)path;
	(void)argv;
	lasterr = ENOENT;
	return 127;
}

} /* namespace dos */
