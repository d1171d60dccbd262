/*
 * The walk through a tree of directories that the directory search drives:
 * one open directory a level, each read in its own order, depth first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "internal.h"

namespace dos {

/* The open levels, the deepest last; memory grows with the depth alone. */
static DIR *levels[TREEDEPTH];
/*
 * Where each level's stream stands, as telldir would tell it: glibc and
 * musl keep that as the d_off of the last entry read, so the walk reads it
 * from the entry instead of asking telldir (and taking its lock) each time.
 */
static long streamat[TREEDEPTH];
static int depth;
/* The name last read: where it stood in its directory, and its inode. */
static long readat;
static ino_t readino;

int
treeenter(const char *rel, int follow)
{
	int fd, flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
	DIR *d;

	if (depth == TREEDEPTH)
		return 0;
	if (!follow)
		flags |= O_NOFOLLOW;
	fd = openat(depth > 0 ? dirfd(levels[depth - 1]) : AT_FDCWD, rel, flags);
	if (fd < 0)
		return 0;
	d = fdopendir(fd);
	if (d == nullptr) {
		close(fd);
		return 0;
	}
	streamat[depth] = telldir(d);
	levels[depth++] = d;
	return 1;
}

const char *
treeread(int *kind)
{
	struct dirent *e;

	if (depth == 0)
		return nullptr;
	readat = streamat[depth - 1];
	e = readdir(levels[depth - 1]);
	if (e == nullptr)
		return nullptr;
	streamat[depth - 1] = (long)e->d_off;
	readino = e->d_ino;
	switch (e->d_type) {
	case DT_REG:
		*kind = TREEFILE;
		break;
	case DT_DIR:
		*kind = TREEDIR;
		break;
	case DT_LNK:
		*kind = TREELINK;
		break;
	case DT_UNKNOWN:
		*kind = TREEUNKNOWN;
		break;
	default:
		*kind = TREEOTHER;
		break;
	}
	return e->d_name;
}

/* Returns the mode of name in the deepest level, or 0 when it cannot be looked at. */
static mode_t
modeof(const char *name, int follow)
{
	struct stat st;

	if (fstatat(dirfd(levels[depth - 1]), name, &st,
	    follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
		return 0;
	return st.st_mode;
}

int
treeisfile(const char *name, int kind)
{
	if (kind == TREEFILE)
		return 1;
	if (kind != TREELINK && kind != TREEUNKNOWN)
		return 0;
	return S_ISREG(modeof(name, 1));
}

int
treeisdir(const char *name, int kind)
{
	if (kind == TREEDIR)
		return 1;
	if (kind != TREEUNKNOWN)
		return 0;
	return S_ISDIR(modeof(name, 0));
}

std::int64_t
treetell()
{
	/* Asked only when a checkpoint is due: the time to make sure of streamat. */
	if (depth == 0 || telldir(levels[depth - 1]) != streamat[depth - 1])
		return -1;
	return readat;
}

std::uint64_t
treeino()
{
	return (std::uint64_t)readino;
}

int
treeseek(std::int64_t where)
{
	if (depth == 0 || where < 0)
		return 0;
	seekdir(levels[depth - 1], (long)where);
	streamat[depth - 1] = (long)where;
	return 1;
}

int
treestamp(filestamp *s)
{
	return depth > 0 && stampfd(dirfd(levels[0]), s);
}

void
treeleave()
{
	if (depth > 0)
		closedir(levels[--depth]);
}

int
treedepth()
{
	return depth;
}

void
treeclose()
{
	while (depth > 0)
		treeleave();
}

} /* namespace dos */
