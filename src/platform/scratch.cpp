/*
 * The title reader's temporary folders: one for each run that asks the module
 * library, named after the run's process and when it started, so that a later
 * run can tell the folder of a run that was killed and remove it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace dos {

static int starttime(long pid, unsigned long long *start);
static int ownername(const char *name, long *pid, unsigned long long *start);
static void removefolder(int dirfd, const char *name);

/* What every such folder's name begins with; the owner's process and its start follow. */
static const char PREFIX[] = "tunepik-";
/* Where the folders go when TMPDIR is unset, empty, missing or unwritable. */
static const char SYSTEMTMP[] = "/tmp";
/* Room for the start of /proc/PID/stat up to its start time, the 22nd field. */
constexpr std::size_t STATHEAD = 1024;
/* Room for a folder's own name: the prefix, two numbers and a dash. */
constexpr std::size_t OWNERNAME = sizeof PREFIX + 2 * 24;

/*
 * Fills *start with when process pid started, in clock ticks since the
 * system booted, from /proc.  Returns 1, or 0 when it cannot be read: the
 * process is gone, or there is no /proc.
 */
static int
starttime(long pid, unsigned long long *start)
{
	char path[64], head[STATHEAD], *at, *end;
	ssize_t n;
	int fd, field;

	std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	n = read(fd, head, sizeof head - 1);
	close(fd);
	if (n <= 0)
		return 0;
	head[n] = '\0';
	/* The command's name, in parentheses, may hold blanks and parentheses itself. */
	at = std::strrchr(head, ')');
	if (at == nullptr)
		return 0;
	/* The state is the third field, and the start time the twenty-second. */
	for (field = 2; field < 22 && at != nullptr; field++)
		at = std::strchr(at + 1, ' ');
	if (at == nullptr)
		return 0;
	errno = 0;
	*start = std::strtoull(at + 1, &end, 10);
	return errno == 0 && end != at + 1;
}

/*
 * Reads the owner out of name, a folder's name as scratchmake makes it.
 * Returns 1, or 0 when name is not one.
 */
static int
ownername(const char *name, long *pid, unsigned long long *start)
{
	const char *at = name + sizeof PREFIX - 1;
	char *end;

	if (std::strncmp(name, PREFIX, sizeof PREFIX - 1) != 0 || *at < '1' || *at > '9')
		return 0;
	errno = 0;
	*pid = std::strtol(at, &end, 10);
	if (errno != 0 || *end != '-' || end[1] < '0' || end[1] > '9')
		return 0;
	at = end + 1;
	*start = std::strtoull(at, &end, 10);
	return errno == 0 && *end == '\0';
}

int
scratchmake(char *path, std::size_t size)
{
	const char *bases[2] = { std::getenv("TMPDIR"), SYSTEMTMP };
	char name[OWNERNAME];
	unsigned long long start;

	if (size > 0)
		path[0] = '\0';
	if (!starttime(getpid(), &start))
		start = 0;
	std::snprintf(name, sizeof name, "%s%ld-%llu", PREFIX, (long)getpid(), start);
	for (const char *base : bases) {
		if (base == nullptr || base[0] == '\0' ||
		    !joinpath(path, size, base, std::strlen(base), nullptr, name))
			continue;
		if (mkdir(path, 0700) == 0)
			return 1;
		/* Only this process has that name: what stands there is an earlier boot's. */
		if (errno == EEXIST) {
			scratchclear(path);
			if (mkdir(path, 0700) == 0)
				return 1;
		}
	}
	return 0;
}

/*
 * Removes the folder name in the folder open as dirfd, with the files in
 * it, as the module library leaves them; a folder in it is removed only
 * when it is empty.
 */
static void
removefolder(int dirfd, const char *name)
{
	struct dirent *e;
	DIR *d;
	int fd;

	fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd >= 0 && (d = fdopendir(fd)) != nullptr) {
		while ((e = readdir(d)) != nullptr) {
			if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
				continue;
			if (unlinkat(fd, e->d_name, 0) != 0 && errno == EISDIR)
				unlinkat(fd, e->d_name, AT_REMOVEDIR);
		}
		closedir(d);
	} else if (fd >= 0)
		close(fd);
	unlinkat(dirfd, name, AT_REMOVEDIR);
}

void
scratchclear(const char *path)
{
	/* The library removes its files when it is done with them, and the folder is most often empty. */
	if (rmdir(path) != 0 && errno != ENOENT)
		removefolder(AT_FDCWD, path);
}

void
scratchsweep(const char *path)
{
	char base[MAXPATH];
	const char *slash = std::strrchr(path, '/');
	unsigned long long start, seen;
	struct dirent *e;
	struct stat st;
	long pid;
	DIR *d;

	/* Without /proc no owner can be told alive, and nothing is removed: this run's own name says so. */
	if (slash == nullptr || !ownername(slash + 1, &pid, &seen) || seen == 0 ||
	    !joinpath(base, sizeof base, path, (std::size_t)(slash - path) + 1, nullptr, nullptr))
		return;
	if ((d = opendir(base)) == nullptr)
		return;
	while ((e = readdir(d)) != nullptr) {
		if (!ownername(e->d_name, &pid, &start) || std::strcmp(e->d_name, slash + 1) == 0)
			continue;
		/* Another user's folder is not this run's to judge. */
		if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
		    !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
			continue;
		if (!starttime(pid, &seen) || seen != start)
			removefolder(dirfd(d), e->d_name);
	}
	closedir(d);
}

} /* namespace dos */
