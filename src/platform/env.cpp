/*
 * What the environment tells: where the configuration file may be, and
 * whether it can be trusted, and where a player named without a folder is
 * looked for.  HOME, XDG_CONFIG_HOME and PATH are read here; the state
 * folder (state.cpp) reads HOME and XDG_STATE_HOME, the console TERM.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

static int othercase(const char *dir, const char *name, char *found, std::size_t size);
static int trusted(FILE *f, const char *path);
static FILE *openplace(const char *dir, const char *name, char *path, std::size_t size);

/* The folders execvp looks in where PATH is unset, as the C library's own. */
static const char DEFAULTPATH[] = "/bin:/usr/bin";

int
joinpath(char *path, std::size_t size, const char *dir, std::size_t dirlen,
    const char *sub, const char *name)
{
	const char *parts[2] = { sub, name };
	std::size_t len = dirlen, n;

	if (len >= size)
		return 0;
	std::memcpy(path, dir, len);
	for (const char *part : parts) {
		if (part == nullptr)
			continue;
		n = std::strlen(part);
		if (len + n + 2 > size)
			return 0;
		if (len == 0 || path[len - 1] != '/')
			path[len++] = '/';
		std::memcpy(path + len, part, n);
		len += n;
	}
	path[len] = '\0';
	return 1;
}

/*
 * Looks in dir for a name that differs from name only in the case of ASCII
 * letters.  Returns 1 with the least of them in byte order in found (size
 * bytes), so that the choice does not depend on the directory's order;
 * 0 when there is none.
 */
static int
othercase(const char *dir, const char *name, char *found, std::size_t size)
{
	struct dirent *d;
	std::size_t n = std::strlen(name), i;
	int have = 0;
	DIR *dp;

	if (n >= size || (dp = opendir(dir)) == nullptr)
		return 0;
	while ((d = readdir(dp)) != nullptr) {
		if (std::strlen(d->d_name) != n || std::strcmp(d->d_name, name) == 0)
			continue;
		for (i = 0; i < n; i++)
			if (fold((unsigned char)d->d_name[i]) != fold((unsigned char)name[i]))
				break;
		if (i < n || (have && std::strcmp(d->d_name, found) >= 0))
			continue;
		std::memcpy(found, d->d_name, n + 1);
		have = 1;
	}
	closedir(dp);
	return have;
}

/*
 * Tells whether the configuration open as f, from path, can only have been
 * written by the user or root: it names a program to run, as a Makefile
 * does.  Returns 1, or 0 having said on standard error why it is not used.
 */
static int
trusted(FILE *f, const char *path)
{
	char why[REASONSIZE];

	if (!untrusted(streamfd(f), why, sizeof why))
		return 1;
	eprintf("tunepik: %s: %s\n", path, why);
	return 0;
}

/*
 * Opens name in dir, in its exact spelling when a file of that name exists
 * and in another case when none does, and leaves the path it tried in path.
 * A file that someone else could have written is passed over, as trusted
 * says.  Returns the stream, or null with errno telling why.
 */
static FILE *
openplace(const char *dir, const char *name, char *path, std::size_t size)
{
	char other[MAXNAME];
	FILE *f;

	if (!joinpath(path, size, dir, std::strlen(dir), nullptr, name)) {
		path[0] = '\0';
		errno = ENAMETOOLONG;
		return nullptr;
	}
	f = openstream(path);
	if (f == nullptr && errno == ENOENT) {
		/* Another spelling is as long as name, so its path fits as name's did. */
		if (!othercase(dir, name, other, sizeof other)) {
			errno = ENOENT;
			return nullptr;
		}
		joinpath(path, size, dir, std::strlen(dir), nullptr, other);
		f = openstream(path);
	}
	if (f != nullptr && !trusted(f, path)) {
		fclose(f);
		errno = EPERM;
		return nullptr;
	}
	return f;
}

FILE *
fopenconfig(const char *folder, const char *name, char *tried, std::size_t size)
{
	char dir[MAXPATH], path[MAXPATH];
	const char *xdg = std::getenv("XDG_CONFIG_HOME");
	const char *home = std::getenv("HOME");
	std::size_t len;
	int err, second;
	FILE *f;

	tried[0] = '\0';
	f = openplace(".", name, path, sizeof path);
	if (std::strlen(path) < size)
		std::strcpy(tried, path);
	if (f != nullptr)
		return f;
	err = errno;
	/* The base directory convention ignores a relative XDG_CONFIG_HOME, as if unset. */
	if (xdg != nullptr && xdg[0] == '/')
		second = joinpath(dir, sizeof dir, xdg, std::strlen(xdg), nullptr, folder);
	else if (home != nullptr && home[0] != '\0')
		second = joinpath(dir, sizeof dir, home, std::strlen(home), ".config", folder);
	else
		second = 0;
	if (second) {
		f = openplace(dir, name, path, sizeof path);
		if (f != nullptr) {
			if (std::strlen(path) < size)
				std::strcpy(tried, path);
			return f;
		}
		len = std::strlen(tried);
		if (path[0] != '\0' && len + 5 + std::strlen(path) < size) {
			std::memcpy(tried + len, " and ", 5);
			std::strcpy(tried + len + 5, path);
		}
	}
	noteerror(err);
	return nullptr;
}

const char *
execpath()
{
	const char *dirs = std::getenv("PATH");

	return dirs != nullptr ? dirs : DEFAULTPATH;
}

} /* namespace dos */
