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

static std::uint64_t mix(std::uint64_t sum, std::uint64_t v);
static mode_t modeof(const char *name, int follow);

/*
 * The names of the open levels, read with getdents64 into one space: each
 * level's after those its parent holds still unread, so that nothing is
 * read twice.  The deepest level reads at most DIRREAD bytes at a time,
 * doubling from DIRFIRST, so that a big folder goes through in few system
 * calls and a small one, or one read again from a place, takes little;
 * every level that could open below it keeps DIRLEAST, room for a name of
 * any length, so the space never runs out however deep the walk goes.
 */
constexpr std::size_t DIRREAD = 1 << 20;
constexpr std::size_t DIRFIRST = 4096;
constexpr std::size_t DIRLEAST = 4096;
constexpr std::size_t DIRSPACE = DIRREAD + TREEDEPTH * DIRLEAST;
alignas(alignof(struct dirent64)) static char names[DIRSPACE];

/* An open level: its directory and the part of names it reads into. */
struct dirlevel {
	int fd;
	std::size_t base;       /* where in names its part starts */
	std::size_t pos, len;   /* its unread names are names[base + pos .. base + len) */
	std::size_t want;       /* the bytes its next read asks for */
	std::int64_t at;        /* where its stream stands, as the last name read tells */
	int ended;              /* the end, or a read error, was seen */
};

static int refill(dirlevel *l);

/* The open levels, the deepest last; memory grows with the depth alone. */
static dirlevel levels[TREEDEPTH];
static int depth;
/* Directories opened, for the tests. */
static std::int64_t opened;
/* The name last read: where it stood in its directory, and its inode. */
static std::int64_t readat;
static ino_t readino;

int
treeenter(const char *rel, int follow)
{
	int fd, flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
	dirlevel *l;

	if (depth == TREEDEPTH)
		return 0;
	if (!follow)
		flags |= O_NOFOLLOW;
	fd = openat(depth > 0 ? levels[depth - 1].fd : AT_FDCWD, rel, flags);
	if (fd < 0)
		return 0;
	l = &levels[depth];
	l->fd = fd;
	l->base = depth > 0 ? levels[depth - 1].base + levels[depth - 1].len : 0;
	l->pos = l->len = 0;
	l->want = DIRFIRST;
	l->at = 0;
	l->ended = 0;
	depth++;
	opened++;
	return 1;
}

std::int64_t
treeopened()
{
	return opened;
}

/*
 * Reads the next names of the deepest level, l, into its part of names.
 * Returns 1, or 0 at its end or on a read error, which ends it as well.
 */
static int
refill(dirlevel *l)
{
	std::size_t room = DIRSPACE - (std::size_t)(TREEDEPTH - depth) * DIRLEAST - l->base;
	ssize_t n;

	if (l->ended)
		return 0;
	do
		n = getdents64(l->fd, names + l->base, l->want < room ? l->want : room);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		l->ended = 1;
		return 0;
	}
	l->pos = 0;
	l->len = (std::size_t)n;
	if (l->want < DIRREAD)
		l->want *= 2;
	return 1;
}

const char *
treeread(int *kind)
{
	struct dirent64 *e;
	dirlevel *l;

	if (depth == 0)
		return nullptr;
	l = &levels[depth - 1];
	/* A name whose inode is 0 was removed; readdir passes over it too. */
	do {
		if (l->pos == l->len && !refill(l))
			return nullptr;
		e = reinterpret_cast<struct dirent64 *>(names + l->base + l->pos);
		l->pos += e->d_reclen;
		readat = l->at;
		l->at = (std::int64_t)e->d_off;
	} while (e->d_ino == 0);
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
	dirlevel *l;

	if (depth == 0 || where < 0)
		return 0;
	l = &levels[depth - 1];
	if (lseek(l->fd, (off_t)where, SEEK_SET) < 0)
		return 0;
	l->pos = l->len = 0;
	l->want = DIRFIRST;
	l->at = where;
	l->ended = 0;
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
	if (fstatat(depth > 0 ? levels[depth - 1].fd : AT_FDCWD, rel, &st,
	    follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
		/* Not there, or not to be looked at: that it appears later changes the sum. */
		*sum = mix(*sum, (std::uint64_t)errno);
		return 1;
	}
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
	if (depth > 0)
		close(levels[--depth].fd);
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
