/*
 * The system's reason for the last failure the launcher tells of: a player
 * that could not be started, a configuration file that could not be opened,
 * a history that could not be read or written.
 */
#include <cstring>

#include "internal.h"

namespace dos {

static int lasterr;
/* A reason of the launcher's own, in words, when it is not empty. */
static char lastwhy[REASONSIZE];

const char *
strerror()
{
	return lastwhy[0] != '\0' ? lastwhy : std::strerror(lasterr);
}

void
noteerror(int err)
{
	lasterr = err;
	lastwhy[0] = '\0';
}

void
notereason(const char *why)
{
	std::size_t n = std::strlen(why);

	if (n >= sizeof lastwhy)
		n = sizeof lastwhy - 1;
	std::memcpy(lastwhy, why, n);
	lastwhy[n] = '\0';
}

} /* namespace dos */
