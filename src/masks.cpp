/*
 * The file masks as a catalogue: the count pass counts what each mask finds,
 * the walk pass searches again to the drawn position and takes its path.
 */
#include <cstring>

#include "tunepik.h"

/* What the walk leaves when the position lies beyond the mask files; no candidate is hidden. */
const char *const SENTINEL = ".....";

/* The search finds only files whose path fits in MAXPATH, so every one fits in fname. */
static_assert(BUFSIZE >= dos::MAXPATH);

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
		dos::printf("Searching for %s\n", masks[i]);
		for (done = dos::findfirst(masks[i], &finfo, 0); done == 0;
		    done = dos::findnext(&finfo)) {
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
		for (done = dos::findfirst(masks[i], &finfo, 0); done == 0;
		    done = dos::findnext(&finfo)) {
			sofar++;
			weighted -= MASKWEIGHT;
			if (sofar != selected)
				continue;
			std::memcpy(fname, finfo.ff_path, std::strlen(finfo.ff_path) + 1);
			return;
		}
	}
	std::strcpy(fname, SENTINEL);
}
