/*
 * The walk through a tree of directories that the directory search drives:
 * one open directory a level, each read in its own order, depth first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "internal.h"

namespace dos {

/* A folder, as the system tells one from another; known is 0 when it could not be looked at. */
struct folderid {
	dev_t dev;
	ino_t ino;
	int known;
};

static std::uint64_t mix(std::uint64_t sum, std::uint64_t v);
static mode_t modeof(const char *name, int follow);
static int inside(const folderid *id);

/* The open levels, the deepest last; memory grows with the depth alone. */
static DIR *levels[TREEDEPTH];
/*
 * Where each level's stream stands, as telldir would tell it: glibc and
 * musl keep that as the d_off of the last entry read, so the walk reads it
 * from the entry instead of asking telldir (and taking its lock) each time.
 */
static long streamat[TREEDEPTH];
static int depth;
/* Directories opened, for the tests. */
static std::int64_t opened;
/* The name last read: where it stood in its directory, and its inode. */
static long readat;
static ino_t readino;
/*
 * Which folder each level is, and which folder treelook last looked at:
 * a folder the walk is already inside is not entered again, so that a
 * link or a bind mount back up ends.
 */
static folderid levelids[TREEDEPTH];
static folderid lookedat;

/* Tells whether id is known and is the folder of one of the open levels. */
static int
inside(const folderid *id)
{
	if (!id->known)
		return 0;
	for (int i = 0; i < depth; i++)
		if (levelids[i].known && levelids[i].ino == id->ino &&
		    levelids[i].dev == id->dev)
			return 1;
	return 0;
}

int
treeenter(const char *rel, int follow)
{
	int fd, flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
	folderid id = lookedat;
	DIR *d;

	lookedat.known = 0;
	if (depth == TREEDEPTH || inside(&id))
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
	levelids[depth] = id;
	levels[depth++] = d;
	opened++;
	return 1;
}

std::int64_t
treeopened()
{
	return opened;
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
	return readat;
}

int
treesure()
{
	return depth > 0 && telldir(levels[depth - 1]) == streamat[depth - 1];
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

/* Folds v into sum, so that any change of v or of the order of the values changes it. */
static std::uint64_t
mix(std::uint64_t sum, std::uint64_t v)
{
	sum = (sum ^ v) * 0x9E3779B97F4A7C15u;
	return sum ^ sum >> 29;
}

int
treelook(const char *rel, int follow, std::uint64_t *sum, int *leaf)
{
	struct stat st;
	long long m, c;

	*leaf = 0;
	lookedat.known = 0;
	if (fstatat(depth > 0 ? dirfd(levels[depth - 1]) : AT_FDCWD, rel, &st,
	    follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
		/* Not there, or not to be looked at: that it appears later changes the sum. */
		*sum = mix(*sum, (std::uint64_t)errno);
		return 1;
	}
	lookedat = { st.st_dev, st.st_ino, 1 };
	m = timens(&st.st_mtim);
	c = timens(&st.st_ctim);
	for (std::uint64_t v : { (std::uint64_t)st.st_dev, (std::uint64_t)st.st_ino,
	    (std::uint64_t)st.st_mode, (std::uint64_t)st.st_nlink,
	    (std::uint64_t)st.st_size, (std::uint64_t)m, (std::uint64_t)c })
		*sum = mix(*sum, v);
	/* A directory's link count is 2 and its subdirectories'; some file systems give 1. */
	*leaf = S_ISDIR(st.st_mode) && st.st_nlink == 2;
	return settled(m, c);
}

int
treehas(const char *rel)
{
	struct stat st;

	return fstatat(depth > 0 ? dirfd(levels[depth - 1]) : AT_FDCWD, rel, &st,
	    AT_SYMLINK_NOFOLLOW) == 0;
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
