/*
 * The directory search: DOS findfirst/findnext over the tree walk.  Wildcards
 * may stand in any part of a mask, "**" for any number of directories, and a
 * mask that names a folder stands for the modules under it.  The walk reads
 * each directory once, with the set of the mask's parts that its names can
 * stand for, so a path is found once however many ways the mask matches it.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "internal.h"

namespace dos {

/* What the search asks of each open level of the walk. */
struct level {
	partset can;            /* the parts its names can stand for */
	int files;              /* the name part is among them: its names are candidates */
	int dirs;               /* another is: it enters directories */
	std::size_t pathlen;    /* path[0..pathlen) names its directory, separator included */
	std::int64_t ordinal;   /* of the directories the run's searches looked at, this one's number */
};

static int opensbelow(const char *native, const partset *s, int leaf);
static void lose();
static int look(const char *native, int follow, const partset *s,
    int *shallow);
static void arrive(int shallow);
static int enter(std::size_t from, std::size_t len, const partset *s,
    int follow);
static int descend(std::size_t from, std::size_t len, partset *s, int follow);
static int isfound(const char *name, std::size_t n, int kind);
static std::uint64_t identity(const char *name);
static int walk(ffblk *f);
static int isfolder(const char *mask);
static int unopened(int err);

static level levels[TREEDEPTH];
/* The mask being searched, as its parts, and the path of the name in hand, as typed. */
static maskparts parts;
static char path[MAXPATH];
/*
 * The name part, as the walk matches it: the run its names end in when
 * that is all it asks (istail), or its pattern (null: a module).
 */
static const char *namepart;
static tailrun tail;
static int istail;
/*
 * The record of a run's searches, from findreset on: the directories they
 * looked at, as a count and as their stamps folded into one sum.  It tells
 * where a file stands (findmark) until a search meets a name whose target
 * could change without any of those directories changing, or a directory
 * changed too recently for its stamp to tell.
 */
static std::int64_t looked;
static std::uint64_t looksum;
static int markable;
/*
 * Going back to a checkpoint.  The count pass numbers every directory that
 * it looks at (looked) and folds the stamp of each into looksum; findmark
 * keeps, with the file, its directory's number, the sum so far, where the
 * file stands in that directory and its identity.  The walk to it
 * (skipping) makes the same searches, finding nothing, and looks at the
 * same directories in the same order, so that they get the same numbers:
 * it passes over, unread, a directory below which nothing could be
 * entered (shallow), and reads the others, which hold directories to look
 * at, down to the target's directory.  There it seeks to the file's place
 * (arrive, or the read up to it at skiplevel) when the sum is the one
 * kept, and the first file found must be the one that stood there, by
 * inode and name.  Anything else loses the way (lose): the run's searches
 * then find nothing until findreset, and the caller walks from the start.
 *
 * What must stay true: every directory that the count would look at is
 * looked at while skipping too, at the same step, whether it is entered or
 * not, and nothing else is (look is the one place that numbers them); a
 * directory passed over must be one whose reading could look at nothing
 * (opensbelow says when that cannot be told from its stamp, and a name as
 * typed below it is looked for); and findmark refuses whenever a file the
 * walk would find could change while every stamp in the sum stays the same
 * (markable: links and names of unknown kind where files are matched,
 * directories changed within the last clock ticks; treesure: a stream
 * whose place cannot be trusted).
 */
static findspot target;
static int skipping, arriving, lost, skiplevel;
/* Why the last findfirst could not search its mask at all, or 0. */
static int findwhy;

/*
 * Tells whether the directory native names, as a level whose names can
 * stand for the parts in s, can enter anything below it: leaf tells that
 * it holds no directory, which is all that "**" needs, as it enters no
 * link.  A wildcard can enter a link; a name as typed can when it is there.
 */
static int
opensbelow(const char *native, const partset *s, int leaf)
{
	char below[MAXPATH];
	std::size_t n = std::strlen(native), k;
	int deep = 0;

	for (int i = partnext(&parts, s, 0); i < parts.n; i = partnext(&parts, s, i + 1))
		if (parts.at[i].kind == PARTWILD)
			return 1;
		else if (parts.at[i].kind == PARTDEEP)
			deep = 1;
	if (deep && !leaf)
		return 1;
	for (int i = partnext(&parts, s, 0); i < parts.n; i = partnext(&parts, s, i + 1)) {
		if (parts.at[i].kind != PARTWORD)
			continue;
		k = (std::size_t)(partend(parts.at[i].text) - parts.at[i].text);
		if (n + 1 + k >= sizeof below)
			return 1;
		std::memcpy(below, native, n);
		below[n] = '/';
		std::memcpy(below + n + 1, parts.at[i].text, k);
		below[n + 1 + k] = '\0';
		if (treehas(below))
			return 1;
	}
	return 0;
}

/* Gives up going to the target: the walk is over, and so are the run's searches. */
static void
lose()
{
	skipping = 0;
	arriving = 0;
	lost = 1;
	treeclose();
}

/*
 * Looks at the directory native names, about to be entered as a level
 * whose names can stand for the parts in s, into the run's record.
 * Returns 1 when it is to be entered; 0 while going to the target, when it
 * is not the target's and nothing could be found below it that changes
 * which directories are looked at: its files stand before the target and
 * count for nothing.  While going, *shallow is set when that is so of it.
 */
static int
look(const char *native, int follow, const partset *s, int *shallow)
{
	int leaf;

	looked++;
	if (!treelook(native, follow, &looksum, &leaf))
		markable = 0;
	if (!skipping)
		return 1;
	*shallow = !opensbelow(native, s, leaf);
	return looked == target.dir || !*shallow;
}

/*
 * The target's directory has just been entered as the deepest level.  One
 * that the walk enters nothing below goes straight to the target's place;
 * another is read up to it, so that the directories before it are looked
 * at, and walk arrives there.
 */
static void
arrive(int shallow)
{
	if (!shallow) {
		skiplevel = treedepth() - 1;
		return;
	}
	if (looksum != target.sum || !treeseek(target.where)) {
		lose();
		return;
	}
	skipping = 0;
	arriving = 1;
}

/*
 * Opens the directory that path[from..len) names, below the deepest level
 * (from the current folder when there is none), as a new level whose names
 * can stand for the parts in s.  A link is entered only when follow is
 * set.  Returns 1, or 0 when it cannot be entered.
 */
static int
enter(std::size_t from, std::size_t len, const partset *s, int follow)
{
	char native[MAXPATH];
	std::size_t n = len - from;
	level *l;
	char c;
	int ok, shallow = 0, istarget = 0;

	if (len >= MAXPATH) {
		errno = ENAMETOOLONG;
		return 0;               /* not even a name of one byte fits below */
	}
	/* Without its last separator, so that a link is seen as one. */
	if (n > 1 && issep(path[len - 1]))
		n--;
	c = path[from + n];
	path[from + n] = '\0';
	ok = nativepath(native, sizeof native, n > 0 ? path + from : ".");
	if (ok) {
		ok = look(native, follow, s, &shallow);
		istarget = skipping && looked == target.dir;
	}
	ok = ok && treeenter(native, follow);
	path[from + n] = c;
	if (!ok) {
		if (istarget)
			lose();
		return 0;
	}
	l = &levels[treedepth() - 1];
	l->can = *s;
	l->files = partin(s, parts.n - 1);
	l->dirs = partnext(&parts, s, 0) < parts.n - 1;
	l->pathlen = len;
	l->ordinal = looked;
	if (istarget)
		arrive(shallow);
	return 1;
}

/*
 * Enters the directory that path[from..len) names, whose names can stand
 * for the parts in s, or for those after them: a directory's name as typed,
 * when it is the only part, is taken with those after it as typed, without
 * reading the directory it is in.  Returns 1, or 0 when it cannot be
 * entered.
 */
static int
descend(std::size_t from, std::size_t len, partset *s, int follow)
{
	const char *text = "";
	std::size_t n;

	partclose(&parts, s);
	n = partrun(&parts, s, &text);
	if (len + n >= MAXPATH) {
		errno = ENAMETOOLONG;
		return 0;
	}
	std::memcpy(path + len, text, n);
	return enter(from, len + n, s, follow);
}

/*
 * Tells whether name, n bytes long, just read from a level whose names are
 * candidates, is a file that the mask's name part finds.  A link or a name
 * of unknown kind that the mask matches ends what findmark can tell: the
 * file its target is could change without its directory changing.
 */
static int
isfound(const char *name, std::size_t n, int kind)
{
	if (istail ? !tailmatch(&tail, name, n) :
	    namepart == nullptr ? !ismodule(name) : !maskmatch(namepart, name))
		return 0;
	if (kind == TREELINK || kind == TREEUNKNOWN)
		markable = 0;
	return treeisfile(name, kind);
}

/*
 * Returns the inode of the name just read, with name folded in: a file
 * renamed, or a name given an inode that was freed, is another file, even
 * where a file system keeps times too coarse for its directory's stamp to
 * change.
 */
static std::uint64_t
identity(const char *name)
{
	std::uint64_t h = 0xCBF29CE484222325u;

	for (const unsigned char *c = (const unsigned char *)name; *c != '\0'; c++)
		h = (h ^ *c) * 0x100000001B3u;
	return treeino() ^ h;
}

/*
 * Reads on through the tree to the next file that the mask finds, and
 * leaves its path in f.  Returns 0 on a match, -1 when the walk is over.
 */
static int
walk(ffblk *f)
{
	const char *name;
	std::size_t at, n;
	level *l;
	partset s;
	char sep;
	int kind, follow;

	while (treedepth() > 0) {
		l = &levels[treedepth() - 1];
		at = l->pathlen;
		name = treeread(&kind);
		kbname();
		if (name == nullptr) {
			treeleave();
			if (skipping && treedepth() == skiplevel)
				lose();         /* the target's place is not there */
			continue;
		}
		if (skipping && treedepth() - 1 == skiplevel &&
		    treetell() == target.where) {
			if (looksum != target.sum) {
				lose();
				continue;
			}
			skipping = 0;
			arriving = 1;
		}
		/* No path can hold a name with a backslash, nor one too long; one scan finds both. */
		n = (std::size_t)(strchrnul(name, '\\') - name);
		if (name[n] != '\0' || at + n >= MAXPATH)
			continue;
		std::memcpy(path + at, name, n + 1);
		/*
		 * Before the target, a file counts for nothing.  The name part
		 * takes no hidden name, even written out.
		 */
		if (l->files && !skipping && name[0] != '.' &&
		    isfound(name, n, kind)) {
			if (arriving && identity(name) != target.ino) {
				lose();
				return -1;
			}
			arriving = 0;
			std::memcpy(f->ff_path, path, at + n + 1);
			return 0;
		}
		if (l->dirs && kind != TREEFILE && kind != TREEOTHER &&
		    partsfor(&parts, &l->can, name, n, kind, &s, &sep, &follow)) {
			path[at + n] = sep;
			descend(at, at + n + 1, &s, follow);
		}
	}
	return -1;
}

/* Tells whether mask names a folder as it stands, without a wildcard. */
static int
isfolder(const char *mask)
{
	char native[MAXPATH];
	struct stat st;

	if (mask[0] == '\0' || std::strpbrk(mask, "*?") != nullptr)
		return 0;
	return nativepath(native, sizeof native, mask) &&
	    stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Ends a findfirst that could not search its mask at all, for the reason err. */
static int
unopened(int err)
{
	findwhy = err != 0 ? err : ENOENT;
	noteerror(findwhy);
	return -1;
}

int
findfirst(const char *mask, ffblk *f, int attrib)
{
	char native[MAXPATH];
	std::size_t n = std::strlen(mask);
	partset s = {};
	struct stat st;
	const char *sep;
	char deepsep;
	int done;

	(void)attrib;
	treeclose();
	findwhy = 0;
	if (lost)
		return -1;
	partadd(&s, 0);
	if (!isfolder(mask)) {
		n = readmask(mask, &parts, path);
		if (parts.n == 0)
			return -1;
		namepart = parts.at[parts.n - 1].text;
		istail = namepart != nullptr && masktail(namepart, &tail);
		if (!descend(0, n, &s, 1))
			return unopened(errno);
		done = walk(f);
		/* A mask without wildcards that finds nothing may name nothing at all. */
		if (done != 0 && !skipping && std::strpbrk(mask, "*?") == nullptr &&
		    nativepath(native, sizeof native, mask) && stat(native, &st) != 0)
			return unopened(errno);
		return done;
	}
	/* A folder: its modules at any depth, as "**" finds them. */
	if (n + 1 >= MAXPATH)
		return -1;
	std::memcpy(path, mask, n);
	if (issep(mask[n - 1]))
		deepsep = mask[n - 1];
	else {
		for (sep = mask + n; sep > mask && !issep(sep[-1]); sep--)
			;
		deepsep = sep > mask ? sep[-1] : '/';
		path[n++] = deepsep;
	}
	folderparts(&parts, deepsep);
	namepart = nullptr;
	istail = 0;
	if (!descend(0, n, &s, 1))
		return unopened(errno);
	return walk(f);
}

int
findfailed()
{
	return findwhy != 0;
}
void
findreset(const findspot *to)
{
	treeclose();
	looked = 0;
	looksum = 0;
	markable = 1;
	skipping = to != nullptr;
	arriving = 0;
	lost = 0;
	skiplevel = -1;
	if (to != nullptr)
		target = *to;
}

int
findmark(findspot *s)
{
	if (!markable || skipping || lost || treedepth() == 0 || !treesure())
		return 0;
	s->where = treetell();
	s->ino = identity(path + levels[treedepth() - 1].pathlen);
	s->dir = levels[treedepth() - 1].ordinal;
	s->sum = looksum;
	return 1;
}

int
findnext(ffblk *f)
{
	return walk(f);
}

} /* namespace dos */
