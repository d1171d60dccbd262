/*
 * The file masks as a catalogue: the count pass counts what each mask finds,
 * the walk pass searches again to the drawn position and composes its path.
 */
#include <cstring>

#include "tunepik.h"

/* What the walk leaves when the position lies beyond the mask files; no candidate is hidden. */
const char *const SENTINEL = ".....";

/*
 * Composes into fname (size bytes) the path of a file that the search for
 * mask found: the mask's directory as typed, then the name as found.
 * Returns 1, or 0 when it does not fit; such a file is no candidate.
 */
int
MakePath(const char *mask, const char *found, char *fname, std::size_t size)
{
	char dir[dos::MAXPATH], name[dos::MAXNAME], ext[dos::MAXNAME];

	if (!dos::fnsplit(mask, dir, sizeof dir, nullptr, 0, nullptr, 0) ||
	    !dos::fnsplit(found, nullptr, 0, name, sizeof name, ext, sizeof ext))
		return 0;
	return dos::fnmerge(fname, size, dir, name, ext);
}

/*
 * Returns how many characters MakePath puts before a name that mask finds,
 * or BUFSIZE when not even they fit.  Checking that against each name is
 * cheaper than composing every path.
 */
static std::size_t
PathPrefix(const char *mask)
{
	char prefix[BUFSIZE];

	if (!MakePath(mask, "", prefix, sizeof prefix))
		return BUFSIZE;
	return std::strlen(prefix);
}

/*
 * Tells whether the path of a found name, after prefix characters, fits in
 * BUFSIZE.  A file whose path does not is no candidate; both passes ask
 * here, so that they see the same files.
 */
static int
PathFits(std::size_t prefix, const char *found)
{
	return prefix + std::strlen(found) < BUFSIZE;
}

/*
 * Announces each mask and counts the files it finds.  Returns the number
 * found over all masks; raises weighted by MASKWEIGHT for each.
 */
std::int64_t
CountMods(std::int64_t masknum, char **masks)
{
	dos::ffblk finfo;
	std::int64_t sofar = 0;
	int done;

	for (std::int64_t i = 0; i < masknum; i++) {
		std::size_t prefix = PathPrefix(masks[i]);

		dos::printf("Searching for %s\n", masks[i]);
		for (done = dos::findfirst(masks[i], &finfo, 0); done == 0;
		    done = dos::findnext(&finfo)) {
			if (!PathFits(prefix, finfo.ff_name))
				continue;
			sofar++;
			weighted += MASKWEIGHT;
		}
	}
	return sofar;
}

/*
 * Searches the masks again, lowering weighted by MASKWEIGHT for each file,
 * and leaves the path of file number selected in fname (BUFSIZE bytes), or
 * the sentinel when the masks find fewer files than that.
 */
void
ChoseMod(std::int64_t masknum, char **masks, std::int64_t selected, char *fname)
{
	dos::ffblk finfo;
	std::int64_t sofar = 0;
	int done;

	for (std::int64_t i = 0; i < masknum; i++) {
		std::size_t prefix = PathPrefix(masks[i]);

		for (done = dos::findfirst(masks[i], &finfo, 0); done == 0;
		    done = dos::findnext(&finfo)) {
			if (!PathFits(prefix, finfo.ff_name))
				continue;
			sofar++;
			weighted -= MASKWEIGHT;
			if (sofar != selected)
				continue;
			/* PathFits said it fits; should it not, the empty path cannot be opened. */
			if (!MakePath(masks[i], finfo.ff_name, fname, BUFSIZE))
				fname[0] = '\0';
			return;
		}
	}
	std::strcpy(fname, SENTINEL);
}
