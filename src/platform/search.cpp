/*
 * The directory search: DOS findfirst/findnext over the tree walk.  Wildcards
 * may stand in any part of a mask, "**" for any number of directories, and a
 * mask that names a folder stands for the modules under it.
 */
#include <sys/stat.h>

#include <cstring>

#include "internal.h"

namespace dos {

/*
 * What a folder mask picks: a name that ends, in any case, in one of these,
 * or in one of these and then one of the compressed forms that xmp reads.
 * README.md lists the same.
 */
static const char *const MODULEEXTS[] = {
	"mod", "s3m", "xm", "it", "mptm", "mtm", "669", "med", "okt", "stm",
	"far", "ult", "amf", "dbm", "dmf", "dsm", "gdm", "imf", "j2b", "mdl",
	"mo3", "mt2", "psm", "ptm", "umx",
};
static const char *const PACKEDEXTS[] = { "gz", "bz2", "xz", "zip" };

/* What the search asks of each open level of the walk. */
struct level {
	const char *comp;       /* the part of the mask its names must match; null: a module */
	int last;               /* comp is the name part (or null): its names are candidates */
	int wild;               /* comp holds a wildcard */
	std::size_t pathlen;    /* path[0..pathlen) names its directory, separator included */
	std::size_t again;      /* a name entered for a wildcard part, to enter under "**" too */
	char deepsep;           /* under "**": the separator written after a directory; else 0 */
	int begun;              /* what "**" finds in no directory at all has been looked into */
	std::int64_t ordinal;   /* of the directories the run's searches looked at, this one's number */
};

static const char *nextchar(const char *s);
static int patternend(char c);
static const char *segment(const char *pattern, const char *name, int *exact);
static int issep(char c);
static const char *partend(const char *c);
static int isname(const char *c);
static int haswild(const char *c);
static int isdeep(const char *c);
static int sameword(const char *s, std::size_t n, const char *word);
static const char *lastdot(const char *name, const char *end);
static int ismodule(const char *name);
static int opensbelow(const char *comp, char deepsep, int leaf);
static void lose();
static int look(const char *native, int follow, const char *comp,
    char deepsep, int *shallow);
static void arrive(int shallow);
static int enter(std::size_t from, std::size_t len, const char *comp,
    char deepsep, int follow);
static int descend(std::size_t from, std::size_t len, const char *comp,
    int follow);
static int isfound(const char *comp, const char *name, int kind);
static int walk(ffblk *f);
static int isfolder(const char *mask);

static level levels[TREEDEPTH];
/* The mask being searched, and the path of the name in hand, as typed. */
static const char *searchmask;
static char path[MAXPATH];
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
 * Going to a place that findmark told of: the searches pass over what lies
 * before it, reading only what they must to look at the same directories
 * (skiplevel: the level of its directory, once open, when that has to be
 * read up to the place); arriving, the first file found must be the one
 * that stood there.  Lost: the directories are not as they were.
 */
static findspot target;
static int skipping, arriving, lost, skiplevel;

/*
 * Returns the character after the one at s.  Names are UTF-8, mostly: a
 * byte that does not begin a valid UTF-8 character (a stray continuation,
 * an overlong form, a surrogate, a sequence cut short) is one by itself.
 */
static const char *
nextchar(const char *s)
{
	const unsigned char *u = (const unsigned char *)s;
	unsigned char lo = 0x80, hi = 0xBF;
	int more;

	if (u[0] >= 0xC2 && u[0] <= 0xDF)
		more = 1;
	else if (u[0] >= 0xE0 && u[0] <= 0xEF) {
		more = 2;
		if (u[0] == 0xE0)
			lo = 0xA0;
		else if (u[0] == 0xED)
			hi = 0x9F;
	} else if (u[0] >= 0xF0 && u[0] <= 0xF4) {
		more = 3;
		if (u[0] == 0xF0)
			lo = 0x90;
		else if (u[0] == 0xF4)
			hi = 0x8F;
	} else
		return s + 1;
	/* Only the second byte has narrower bounds; the others are 0x80 to 0xBF. */
	if (u[1] < lo || u[1] > hi)
		return s + 1;
	for (int i = 2; i <= more; i++)
		if ((u[i] & 0xC0) != 0x80)
			return s + 1;
	return s + 1 + more;
}

/* Tells whether c ends a mask's pattern: the end, or the separator after a directory part. */
static int
patternend(char c)
{
	return c == '\0' || c == '/' || c == '\\';
}

/*
 * Matches the run of pattern up to its next '*' (or its end) at name.
 * Returns where in name the match ends, or null.  *exact is set when every
 * element took one byte.
 */
static const char *
segment(const char *pattern, const char *name, int *exact)
{
	const char *start = name;
	int elements = 0;

	for (; *pattern != '*' && !patternend(*pattern); pattern++, elements++) {
		if (*name == '\0')
			return nullptr;
		if (*pattern == '?')
			name = nextchar(name);
		else if (fold((unsigned char)*pattern) == fold((unsigned char)*name))
			name++;
		else
			return nullptr;
	}
	*exact = name - start == elements;
	return name;
}

int
maskmatch(const char *pattern, const char *name)
{
	const char *end, *best, *s;
	std::size_t need, left;
	int exact, starred;

	/*
	 * The runs between stars are placed from the left, each where it ends
	 * soonest: the star after it can take up whatever follows, so an
	 * earlier end never loses a match.  Where '?' takes a whole UTF-8
	 * character, a later start can end sooner, so the search goes on
	 * until a start lies past the best end.
	 */
	if (*pattern != '*') {
		name = segment(pattern, name, &exact);
		if (name == nullptr)
			return 0;
		while (*pattern != '*' && !patternend(*pattern))
			pattern++;
	}
	for (;;) {
		for (starred = 0; *pattern == '*'; pattern++)
			starred = 1;
		if (patternend(*pattern))
			return starred || *name == '\0';
		for (end = pattern; *end != '*' && !patternend(*end); end++)
			;
		if (patternend(*end)) {
			/*
			 * The last run has to end with the name.  Without a '?'
			 * each element takes one byte, so it can only start
			 * that many bytes before the end.
			 */
			need = (std::size_t)(end - pattern);
			if (std::memchr(pattern, '?', need) == nullptr) {
				left = std::strlen(name);
				return left >= need &&
				    segment(pattern, name + left - need, &exact) != nullptr;
			}
			for (s = name; *s != '\0'; s++) {
				best = segment(pattern, s, &exact);
				if (best != nullptr && *best == '\0')
					return 1;
			}
			return 0;
		}
		best = nullptr;
		for (s = name; *s != '\0' && (best == nullptr || s < best); s++) {
			const char *e = segment(pattern, s, &exact);

			if (e != nullptr && (best == nullptr || e < best))
				best = e;
			if (e != nullptr && exact)
				break;
		}
		if (best == nullptr)
			return 0;
		name = best;
		pattern = end;
	}
}

static int
issep(char c)
{
	return c == '/' || c == '\\';
}

/* Returns the end of the part of a mask at c: a separator or the terminator. */
static const char *
partend(const char *c)
{
	while (*c != '\0' && !issep(*c))
		c++;
	return c;
}

/* Tells whether the part at c is the name part, the last. */
static int
isname(const char *c)
{
	return *partend(c) == '\0';
}

static int
haswild(const char *c)
{
	for (; *c != '\0' && !issep(*c); c++)
		if (*c == '*' || *c == '?')
			return 1;
	return 0;
}

/* Tells whether the part at c is "**" alone. */
static int
isdeep(const char *c)
{
	return c[0] == '*' && c[1] == '*' && (c[2] == '\0' || issep(c[2]));
}

/* Tells whether the n bytes at s spell word, ASCII letters in either case. */
static int
sameword(const char *s, std::size_t n, const char *word)
{
	std::size_t i;

	for (i = 0; i < n && word[i] != '\0'; i++)
		if (fold((unsigned char)s[i]) != word[i])
			return 0;
	return i == n && word[i] == '\0';
}

/* Returns the last '.' in name[0..end), or null. */
static const char *
lastdot(const char *name, const char *end)
{
	while (end > name)
		if (*--end == '.')
			return end;
	return nullptr;
}

/* Tells whether name ends in a module's extension, compressed or not. */
static int
ismodule(const char *name)
{
	const char *end = name + std::strlen(name), *dot = lastdot(name, end);

	if (dot == nullptr)
		return 0;
	for (const char *packed : PACKEDEXTS)
		if (sameword(dot + 1, (std::size_t)(end - dot - 1), packed)) {
			end = dot;
			dot = lastdot(name, end);
			if (dot == nullptr)
				return 0;
			break;
		}
	for (const char *ext : MODULEEXTS)
		if (sameword(dot + 1, (std::size_t)(end - dot - 1), ext))
			return 1;
	return 0;
}

/*
 * Tells whether a level whose names must match comp, under "**" when
 * deepsep is set, can enter anything below it: leaf tells that its
 * directory holds no directory.
 */
static int
opensbelow(const char *comp, char deepsep, int leaf)
{
	if (comp != nullptr && !isname(comp))
		return 1;
	return deepsep != 0 && !leaf;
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
 * whose names must match comp, into the run's record.  Returns 1 when it
 * is to be entered; 0 while going to the target, when it is not the
 * target's and nothing could be found below it that changes which
 * directories are looked at: its files stand before the target and count
 * for nothing.  *shallow is set when that is so of it.
 */
static int
look(const char *native, int follow, const char *comp, char deepsep,
    int *shallow)
{
	int leaf;

	looked++;
	if (!treelook(native, follow, &looksum, &leaf))
		markable = 0;
	*shallow = !opensbelow(comp, deepsep, leaf);
	return !skipping || looked == target.dir || !*shallow;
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
 * must match comp; under "**" when deepsep is set.  A link is entered only
 * when follow is set.  Returns 1, or 0 when it cannot be entered.
 */
static int
enter(std::size_t from, std::size_t len, const char *comp, char deepsep,
    int follow)
{
	char native[MAXPATH];
	std::size_t n = len - from;
	level *l;
	char c;
	int ok, shallow = 0, istarget = 0;

	if (len >= MAXPATH)
		return 0;               /* not even a name of one byte fits below */
	/* Without its last separator, so that a link is seen as one. */
	if (n > 1 && issep(path[len - 1]))
		n--;
	c = path[from + n];
	path[from + n] = '\0';
	ok = nativepath(native, sizeof native, n > 0 ? path + from : ".");
	if (ok) {
		ok = look(native, follow, comp, deepsep, &shallow);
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
	l->comp = comp;
	l->last = comp == nullptr || isname(comp);
	l->wild = comp != nullptr && haswild(comp);
	l->pathlen = len;
	l->again = 0;
	l->deepsep = deepsep;
	l->begun = 0;
	l->ordinal = looked;
	if (istarget)
		arrive(shallow);
	return 1;
}

/*
 * Enters the directory that path[from..len) names, with the mask read on
 * from its part comp: the literal directory parts there are entered as
 * typed, and a "**" makes the new level look below itself too.  Returns 1,
 * or 0 when it cannot be entered.
 */
static int
descend(std::size_t from, std::size_t len, const char *comp, int follow)
{
	char deepsep = 0;
	std::size_t n;

	while (!isname(comp) && !haswild(comp)) {
		n = (std::size_t)(partend(comp) - comp) + 1;
		if (len + n >= MAXPATH)
			return 0;
		std::memcpy(path + len, comp, n);
		len += n;
		comp += n;
	}
	if (isdeep(comp) && isname(comp))
		/* A "**" at the end: every file at any depth. */
		deepsep = comp > searchmask && comp[-1] == '\\' ? '\\' : '/';
	else if (isdeep(comp)) {
		deepsep = comp[2];
		do
			comp += 3;
		while (isdeep(comp) && !isname(comp));
	}
	return enter(from, len, comp, deepsep, follow);
}

/*
 * Tells whether name, just read from a level whose names must match comp
 * (null: a module), is a file that the mask finds.  A link or a name of
 * unknown kind that the mask matches ends what findmark can tell: the file
 * its target is could change without its directory changing.
 */
static int
isfound(const char *comp, const char *name, int kind)
{
	if (!(comp == nullptr ? ismodule(name) : maskmatch(comp, name)))
		return 0;
	if (kind == TREELINK || kind == TREEUNKNOWN)
		markable = 0;
	return treeisfile(name, kind);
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
	int kind;

	while (treedepth() > 0) {
		l = &levels[treedepth() - 1];
		at = l->pathlen;
		if (!l->begun) {
			l->begun = 1;
			if (l->deepsep != 0 && !l->last && !l->wild) {
				/* "**" for no directory at all, then the literal parts after it. */
				descend(at, at, l->comp, 1);
				continue;
			}
		}
		if (l->again != 0) {
			/* The directory that a wildcard part entered, once more for the "**" before it. */
			n = l->again;
			l->again = 0;
			path[at + n - 1] = l->deepsep;
			enter(at, at + n, l->comp, l->deepsep, 0);
			continue;
		}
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
		/* A wildcard never matches a hidden name, nor one that no path can hold. */
		n = std::strlen(name);
		if (name[0] == '.' || std::strchr(name, '\\') != nullptr ||
		    at + n >= MAXPATH)
			continue;
		std::memcpy(path + at, name, n + 1);
		if (l->last) {
			/* Before the target, a file counts for nothing. */
			if (!skipping && isfound(l->comp, name, kind)) {
				if (arriving && treeino() != target.ino) {
					lose();
					return -1;
				}
				arriving = 0;
				std::memcpy(f->ff_path, path, at + n + 1);
				return 0;
			}
		} else if (l->wild && kind != TREEFILE &&
		    kind != TREEOTHER && maskmatch(l->comp, name)) {
			if (l->deepsep != 0 && treeisdir(name, kind))
				l->again = n + 1;
			path[at + n] = *partend(l->comp);
			descend(at, at + n + 1, partend(l->comp) + 1, 1);
			continue;
		}
		if (l->deepsep != 0 && treeisdir(name, kind)) {
			path[at + n] = l->deepsep;
			enter(at, at + n + 1, l->comp, l->deepsep, 0);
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

int
findfirst(const char *mask, ffblk *f, int attrib)
{
	std::size_t n = std::strlen(mask);
	const char *sep;
	char deepsep;

	(void)attrib;
	treeclose();
	searchmask = mask;
	if (lost)
		return -1;
	if (!isfolder(mask)) {
		if (!descend(0, 0, mask, 1))
			return -1;
		return walk(f);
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
	if (!enter(0, n, nullptr, deepsep, 1))
		return -1;
	return walk(f);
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
	s->ino = treeino();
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
