/*
 * The process part of the platform for the fuzz binaries, in place of
 * src/platform/process.cpp: dos::exit unwinds to the target instead of ending it.
 */
#include <cerrno>

#include "fuzz.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace dos {

/* No terminal is taken: the targets never read keys from standard input. */
void
startup()
{
	clockstart();
}

void
keyboard()
{
}

[[noreturn]] void
exit(int status)
{
	throw Exited{status & 0xFF};
}

/* A fuzz run never hands over: every player is one that could not be found. */
int
execvp(const char *path, char *const argv[])
{
	(void)path;
	(void)argv;
	noteerror(ENOENT);
	return 127;
}

int
execfind(const char *path)
{
	(void)path;
	noteerror(ENOENT);
	return 127;
}

/* Any arguments fit: a fuzz run never hands over. */
int
argsfit(char *const argv[])
{
	(void)argv;
	return 1;
}

} /* namespace dos */
