/*
 * Start-up, the hand-over to the player and the end of the program.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

/* Room for the longest player path and the extension tried after it. */
constexpr std::size_t EXECPATH = MAXPATH + 4;

static void tryexec(const char *path, char *const argv[], int *status, int *err);

void
startup()
{
	clockstart();
	constart();
	kbstart();
}

[[noreturn]] void
exit(int status)
{
	ttyrestore();
	std::exit(status & 0xFF);
}

/*
 * Runs one name.  Returns only on failure, having noted in *status whether a
 * program was found (126), and in *err why it failed, unless an earlier name
 * already said so.
 */
static void
tryexec(const char *path, char *const argv[], int *status, int *err)
{
	::execv(path, argv);
	if (errno != ENOENT && errno != ENOTDIR) {
		if (*status != 126) {
			*status = 126;
			*err = errno;
		}
	} else if (*err == 0)
		*err = errno;           /* the first name's reason, as typed */
}

int
execv(const char *path, char *const argv[])
{
	char native[EXECPATH];
	char **args;
	const char *base, *p;
	std::size_t n, len;
	int status = 127, err = 0;

	for (n = 0; argv[n] != nullptr && argv[n][0] != '\0'; n++)
		;
	args = static_cast<char **>(std::malloc((n + 1) * sizeof *args));
	if (args == nullptr) {
		noteerror(ENOMEM);
		return 126;
	}
	std::memcpy(args, argv, n * sizeof *args);
	args[n] = nullptr;
	if (!nativepath(native, MAXPATH, path)) {
		noteerror(ENAMETOOLONG);
		std::free(args);
		return 127;
	}
	base = native;
	for (p = native; *p != '\0'; p++)
		if (*p == '/')
			base = p + 1;
	ttyrestore();
	tryexec(native, args, &status, &err);
	if (std::strchr(base, '.') == nullptr) {
		len = std::strlen(native);
		std::memcpy(native + len, ".COM", 5);
		tryexec(native, args, &status, &err);
		std::memcpy(native + len, ".EXE", 5);
		tryexec(native, args, &status, &err);
	}
	std::free(args);
	noteerror(err);
	return status;
}

} /* namespace dos */
