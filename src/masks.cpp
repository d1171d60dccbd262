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
 * What a folder mask picks: a name that ends, in any case, in one of these,
 * or in one of these and then one of the compressed forms that xmp reads.
 * README.md lists the same.
 */
static const char *const MODULEEXTS[] = {
	"mod", "s3m", "xm", "it", "mptm", "mtm", "669", "med", "okt", "stm",
	"far", "ult", "amf", "dbm", "dmf", "dsm", "gdm", "imf", "j2b", "mdl",
	"mo3", "mt2", "psm", "ptm", "umx", nullptr,
};
static const char *const PACKEDEXTS[] = { "gz", "bz2", "xz", "zip", nullptr };

/*
 * The searches check their own directories, so the stamp of their table of
 * checkpoints is a constant that always matches.
 */
static const dos::filestamp SEARCHED = {};

static void StartSearches(const dos::findspot *to);
static std::int64_t SeekMark(std::int64_t masknum, char **masks,
    dos::ffblk *finfo, const checkpoint *c);

/* Starts a run of searches over the modules' names, at to when it is given. */
static void
StartSearches(const dos::findspot *to)
{
	dos::findmodules(MODULEEXTS, PACKEDEXTS);
	dos::findreset(to);
}

/*
 * Announces each mask, says on standard error why one cannot be searched
 * at all, and counts the files it finds.  Returns the number
 * found over all masks; raises weighted by MASKWEIGHT for each but the
 * picks that hist remembers, which weigh 0 until the draw.  Records
 * checkpoints in marks, one table over all the masks, up to where the
 * searches can no longer come back.
 */
std::int64_t
CountMods(std::int64_t masknum, char **masks, checkpoints *marks, history *hist)
{
	dos::ffblk finfo;
	dos::findspot spot = {};
	std::int64_t sofar = 0, weight;
	/* Asked once: a folder of a million names pays nothing per name for either when it is off. */
	int sampling = SampleOn(), remember = HistoryOn(hist);
	int done;

	MarkStart(marks, &SEARCHED);
	StartSearches(nullptr);
	dos::countshow(&sofar);
	for (std::int64_t i = 0; i < masknum; i++) {
		dos::printf("Searching for %s\n", masks[i]);
		done = dos::findfirst(masks[i], &finfo, 0);
		if (done != 0 && dos::findfailed())
			dos::warning("", masks[i]);
		for (; done == 0; done = dos::findnext(&finfo)) {
			/* Where a file stands is asked only when a checkpoint is due. */
			if (marks->left == 1 && !dos::findmark(&spot))
				MarkStop(marks);
			weight = sampling ? SampleOffer(hist, finfo.ff_path, MASKWEIGHT) :
			    remember ? HistoryCount(hist, finfo.ff_path, MASKWEIGHT) : MASKWEIGHT;
			MarkSpot(marks, &spot, weight);
			sofar++;
			weighted += weight;
		}
	}
	dos::countshow(nullptr);
	return sofar;
}

/*
 * Goes to the last checkpoint of marks before position selected, when the
 * directories before it are as they were counted.  Returns the number of
 * the mask it is in, with its file in finfo; or -1, and the caller starts
 * the run of searches again from the beginning.
 */
static std::int64_t
SeekMark(std::int64_t masknum, char **masks, dos::ffblk *finfo,
    const checkpoint *c)
{
	dos::findspot to = { c->where, c->check, c->dir, c->sum };

	StartSearches(&to);
	for (std::int64_t i = 0; i < masknum; i++)
		if (dos::findfirst(masks[i], finfo, 0) == 0)
			return i;
	return -1;
}

/*
 * Searches the masks again, lowering weighted by MASKWEIGHT for each file
 * but the picks that hist leaves out, which it passes over, and leaves the path of file
 * number selected among the others in fname (BUFSIZE bytes), or
 * the sentinel when the masks find fewer files than that.  Starts at a
 * checkpoint of marks when the directories before it are as they were
 * counted.
 */
void
ChoseMod(std::int64_t masknum, char **masks, std::int64_t selected,
    char *fname, const checkpoints *marks, const history *hist)
{
	const checkpoint *c = nullptr;
	dos::ffblk finfo;
	std::int64_t sofar = 0, first = -1;
	int done;

	if (marks != nullptr)
		c = MarkFind(marks, &SEARCHED, selected);
	if (c != nullptr)
		first = SeekMark(masknum, masks, &finfo, c);
	if (first >= 0) {
		sofar = c->tally / MASKWEIGHT;
		weighted -= c->tally;
	} else
		StartSearches(nullptr);
	for (std::int64_t i = first >= 0 ? first : 0; i < masknum; i++) {
		if (i != first)
			done = dos::findfirst(masks[i], &finfo, 0);
		else
			done = 0;
		for (; done == 0; done = dos::findnext(&finfo)) {
			if (HistoryLeftOut(hist, finfo.ff_path))
				continue;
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
