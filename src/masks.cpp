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
 * found over all masks; raises weighted by MASKWEIGHT for each.  A single
 * mask that reads one directory records checkpoints in marks, up to the
 * first link it meets.
 */
std::int64_t
CountMods(std::int64_t masknum, char **masks, checkpoints *marks)
{
	dos::ffblk finfo;
	dos::filestamp stamp;
	std::int64_t sofar = 0, where = 0;
	std::uint64_t ino = 0;
	int done;

	MarkStart(marks, nullptr);
	for (std::int64_t i = 0; i < masknum; i++) {
		dos::printf("Searching for %s\n", masks[i]);
		done = dos::findfirst(masks[i], &finfo, 0);
		if (done == 0 && masknum == 1 && dos::findstamp(&stamp))
			MarkStart(marks, &stamp);
		for (; done == 0; done = dos::findnext(&finfo)) {
			/* Where a file stands is asked only when a checkpoint is due. */
			if (marks->left == 1 && !dos::findmark(&where, &ino))
				MarkStop(marks);
			MarkEntry(marks, where, ino, MASKWEIGHT);
			sofar++;
			weighted += MASKWEIGHT;
		}
	}
	return sofar;
}

/*
 * Starts the search for the walk over a single mask: at the last checkpoint
 * of marks before position selected when the directory is as it was
 * counted, with sofar and weighted moved past the files before it; else at
 * the start.  Returns what findfirst does.
 */
static int
SeekMark(char *mask, dos::ffblk *finfo, const checkpoints *marks,
    std::int64_t selected, std::int64_t *sofar)
{
	dos::filestamp stamp;
	const checkpoint *c;
	int done;

	done = dos::findfirst(mask, finfo, 0);
	if (done != 0 || !dos::findstamp(&stamp))
		return done;
	c = MarkFind(marks, &stamp, selected);
	if (c == nullptr)
		return done;
	if (dos::findseek(finfo, c->where, c->check) != 0)
		return dos::findfirst(mask, finfo, 0);
	*sofar = c->tally / MASKWEIGHT;
	weighted -= c->tally;
	return 0;
}

/*
 * Searches the masks again, lowering weighted by MASKWEIGHT for each file,
 * and leaves the path of file number selected in fname (BUFSIZE bytes), or
 * the sentinel when the masks find fewer files than that.  Starts at a
 * checkpoint of marks when the directory is as it was counted.
 */
void
ChoseMod(std::int64_t masknum, char **masks, std::int64_t selected,
    char *fname, const checkpoints *marks)
{
	dos::ffblk finfo;
	std::int64_t sofar = 0;
	int done;

	for (std::int64_t i = 0; i < masknum; i++) {
		if (masknum == 1 && marks != nullptr)
			done = SeekMark(masks[i], &finfo, marks, selected, &sofar);
		else
			done = dos::findfirst(masks[i], &finfo, 0);
		for (; done == 0; done = dos::findnext(&finfo)) {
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
