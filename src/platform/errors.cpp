/*
 * The system's reason for the last failure the launcher tells of: a player
 * that could not be started, a configuration file that could not be opened,
 * a history that could not be read or written.
 */
#include <cstring>

#include "internal.h"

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

} /* namespace dos */
