/*
 * The walk through a tree of directories that the directory search drives:
 * one open directory a level, each read in its own order, depth first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
static int refill(int at);

/*
 * The bytes of one getdents64 read: as much as the C library reads for
 * readdir, so that a level takes no more memory than a directory stream.
 */
constexpr std::size_t DIRBUF = 32768;

/*
 * An open level: its descriptor, and its names as the last getdents64 read
 * left them in buf, those from next to size still to be handed out.
 */
struct dirlevel {
	int fd;
	char *buf;
	std::size_t next, size;
};

/* The open levels, the deepest last; memory grows with the depth alone. */
static dirlevel levels[TREEDEPTH];
/*
 * Where each level's stream stands: the d_off of the last entry read, the
 * place that seeking there goes on from.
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
	dirlevel *l;

	lookedat.known = 0;
	if (depth == TREEDEPTH || inside(&id))
		return 0;
	if (!follow)
		flags |= O_NOFOLLOW;
	fd = openat(depth > 0 ? levels[depth - 1].fd : AT_FDCWD, rel, flags);
	if (fd < 0)
		return 0;
	l = &levels[depth];
	l->buf = (char *)std::malloc(DIRBUF);
	if (l->buf == nullptr) {
		close(fd);
		errno = ENOMEM;
		return 0;
	}
	l->fd = fd;
	l->next = 0;
	l->size = 0;
	streamat[depth] = 0;
	levelids[depth++] = id;
	opened++;
	return 1;
}

/*
 * Reads the next names of level at into its buffer.  Returns 1, or 0 at
 * the directory's end or when it cannot be read, which ends it too.
 */
static int
refill(int at)
{
	dirlevel *l = &levels[at];
	ssize_t n = getdents64(l->fd, l->buf, DIRBUF);

	l->next = 0;
	l->size = n > 0 ? (std::size_t)n : 0;
	return n > 0;
}

std::int64_t
treeopened()
{
	return opened;
}

const char *
treeread(int *kind)
{
	dirlevel *l;
	struct dirent64 *e;

	if (depth == 0)
		return nullptr;
	l = &levels[depth - 1];
	readat = streamat[depth - 1];
	if (l->next >= l->size && !refill(depth - 1))
		return nullptr;
	e = (struct dirent64 *)(l->buf + l->next);
	l->next += e->d_reclen;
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

	if (fstatat(levels[depth - 1].fd, name, &st,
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
	return depth > 0;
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
	if (lseek(levels[depth - 1].fd, (off_t)where, SEEK_SET) < 0)
		return 0;
	levels[depth - 1].next = 0;
	levels[depth - 1].size = 0;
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
	if (fstatat(depth > 0 ? levels[depth - 1].fd : AT_FDCWD, rel, &st,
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

	return fstatat(depth > 0 ? levels[depth - 1].fd : AT_FDCWD, rel, &st,
	    AT_SYMLINK_NOFOLLOW) == 0;
}

void
treeleave()
{
	if (depth > 0) {
		depth--;
		close(levels[depth].fd);
		std::free(levels[depth].buf);
	}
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
