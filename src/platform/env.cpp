/*
 * What the environment tells: where the configuration file may be, and
 * whether it can be trusted, and where a player named without a folder is
 * looked for.  HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS and PATH are read
 * here; the state folder (state.cpp) reads HOME and XDG_STATE_HOME, the
 * console TERM.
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
static int besideprogram(char *dir, std::size_t size, const char *folder);
static FILE *tryplace(const char *dir, const char *name, char *tried, std::size_t size,
    std::size_t *last, int *err);

/* The folders execvp looks in where PATH is unset, as the C library's own. */
static const char DEFAULTPATH[] = "/bin:/usr/bin";
/* The system's configuration folders where XDG_CONFIG_DIRS is unset or empty. */
static const char DEFAULTCONFIGDIRS[] = "/etc/xdg";
/* Where the running program's path is told, and the folder of data beside its own. */
static const char SELFLINK[] = "/proc/self/exe";
static const char DATADIR[] = "share";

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

/*
 * Writes into dir (size bytes) the folder folder of the data beside the
 * running program's folder: /usr/bin/tunepik gives /usr/share/folder.
 * Returns 1, or 0 when the program's path cannot be told or is too long.
 */
static int
besideprogram(char *dir, std::size_t size, const char *folder)
{
	char self[MAXPATH];
	ssize_t n = readlink(SELFLINK, self, sizeof self);
	char *slash;

	if (n <= 0 || (std::size_t)n >= sizeof self || self[0] != '/')
		return 0;
	self[n] = '\0';
	/*
	 * The link holds the path with every symbolic link, "." and ".."
	 * resolved, so the folder above the program's is the text before its
	 * last slash but one ("" for the root).
	 */
	for (int up = 0; up < 2; up++)
		if ((slash = std::strrchr(self, '/')) != nullptr)
			*slash = '\0';
	return joinpath(dir, size, self, std::strlen(self), DATADIR, folder);
}

/*
 * Opens name in dir as openplace does, and on failure adds the path tried
 * to tried (size bytes) after ", ", *last then telling where that ", "
 * begins; *err keeps the reason of the first failure, once set.  Returns
 * the stream with its path in tried, or null.
 */
static FILE *
tryplace(const char *dir, const char *name, char *tried, std::size_t size,
    std::size_t *last, int *err)
{
	char path[MAXPATH];
	std::size_t len = std::strlen(tried), n;
	FILE *f = openplace(dir, name, path, sizeof path);

	n = std::strlen(path);
	if (f != nullptr) {
		if (n < size)
			std::memcpy(tried, path, n + 1);
		return f;
	}
	if (*err == 0)
		*err = errno;
	if (n == 0)
		return nullptr;
	if (len == 0) {
		if (n < size)
			std::memcpy(tried, path, n + 1);
	} else if (len + 2 + n < size) {
		std::memcpy(tried + len, ", ", 2);
		std::memcpy(tried + len + 2, path, n + 1);
		*last = len;
	}
	return nullptr;
}

FILE *
fopenconfig(const char *folder, const char *name, char *tried, std::size_t size)
{
	char dir[MAXPATH];
	const char *xdg = std::getenv("XDG_CONFIG_HOME");
	const char *home = std::getenv("HOME");
	const char *dirs = std::getenv("XDG_CONFIG_DIRS");
	const char *at, *end;
	std::size_t last = 0, len;
	int err = 0, n, have;
	FILE *f;

	tried[0] = '\0';
	if ((f = tryplace(".", name, tried, size, &last, &err)) != nullptr)
		return f;
	/* The base directory convention ignores a relative XDG_CONFIG_HOME, as if unset. */
	if (xdg != nullptr && xdg[0] == '/')
		have = joinpath(dir, sizeof dir, xdg, std::strlen(xdg), nullptr, folder);
	else if (home != nullptr && home[0] != '\0')
		have = joinpath(dir, sizeof dir, home, std::strlen(home), ".config", folder);
	else
		have = 0;
	if (have && (f = tryplace(dir, name, tried, size, &last, &err)) != nullptr)
		return f;
	/* The system's folders, in order; relative ones are ignored, as above. */
	if (dirs == nullptr || dirs[0] == '\0')
		dirs = DEFAULTCONFIGDIRS;
	n = 0;
	for (at = dirs; *at != '\0' && n < MAXCONFIGDIRS; at = *end != '\0' ? end + 1 : end) {
		end = std::strchr(at, ':');
		if (end == nullptr)
			end = at + std::strlen(at);
		if (*at != '/')
			continue;
		n++;
		if (joinpath(dir, sizeof dir, at, (std::size_t)(end - at), nullptr, folder) &&
		    (f = tryplace(dir, name, tried, size, &last, &err)) != nullptr)
			return f;
	}
	if (besideprogram(dir, sizeof dir, folder) &&
	    (f = tryplace(dir, name, tried, size, &last, &err)) != nullptr)
		return f;
	/* The last two places are joined by " and ". */
	len = std::strlen(tried);
	if (last > 0 && len + 3 < size) {
		std::memmove(tried + last + 5, tried + last + 2, len - last - 1);
		std::memcpy(tried + last, " and ", 5);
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
