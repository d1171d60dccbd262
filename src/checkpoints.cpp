/*
 * Checkpoints: where the walk pass may start reading a source again instead
 * of at its beginning, recorded by the count pass in a table of fixed size.
 *
 * What must stay true: the count hands the entries over in their order, so
 * that the peaks of the checkpoints never fall and MarkFind can search them
 * by halves; a checkpoint records the tally before its entry's weight is
 * added; and the first entry always takes one, so that MarkFind finds one
 * for any position.  What a checkpoint keeps to be checked on arrival is the
 * source's own business (listfile.cpp, the searches of masks).
 */
#include <cstring>

#include "tunepik.h"

/*
 * Makes the table empty.  With a stamp, the source is one whose stamp can
 * tell a change, and its entries get checkpoints; without one, none.
 */
void
MarkStart(checkpoints *c, const dos::filestamp *stamp)
{
	c->n = 0;
	c->every = 1;
	/* Without checkpoints none is ever due, so that the count may take entries in bulk. */
	c->left = stamp != nullptr ? 1 : INT64_MAX;
	c->tally = 0;
	c->peak = INT64_MIN;
	c->on = stamp != nullptr;
	if (stamp != nullptr)
		c->stamp = *stamp;
}

/*
 * Records a checkpoint for the entry that starts at where.  A full table
 * keeps every other checkpoint and takes them half as often from then on,
 * so that it covers any number of entries.
 */
void
MarkRecord(checkpoints *c, std::int64_t where, std::uint64_t check)
{
	c->left = c->every;
	if (!c->on)
		return;
	if (c->n == MAXMARKS) {
		for (int i = 0; i < MAXMARKS / 2; i++)
			c->at[i] = c->at[2 * i];
		c->n = MAXMARKS / 2;
		c->every *= 2;
		c->left = c->every;
	}
	c->at[c->n].where = where;
	c->at[c->n].check = check;
	c->at[c->n].tally = c->tally;
	c->at[c->n].peak = c->peak;
	c->at[c->n].dir = 0;
	c->at[c->n].sum = 0;
	c->n++;
}

/*
 * Counts a file of weight that the searches of masks found at, as
 * MarkEntry counts an entry, the place in the searches going with its
 * checkpoint.
 */
void
MarkSpot(checkpoints *c, const dos::findspot *at, std::int64_t weight)
{
	int due = c->left == 1;

	MarkEntry(c, at->where, at->ino, weight);
	if (due && c->on) {
		c->at[c->n - 1].dir = at->dir;
		c->at[c->n - 1].sum = at->sum;
	}
}

/* Records no more checkpoints; those recorded stay, and the tally goes on. */
void
MarkStop(checkpoints *c)
{
	c->left = INT64_MAX;
}

/*
 * Returns a 64-bit hash of the n bytes at s, never 0, which stands for none:
 * the check a checkpoint keeps of its entry, and the history's key of a
 * path, a free slot being 0.  Eight bytes a step, mixed as splitmix64 does.
 */
std::uint64_t
MarkCheck(const char *s, std::size_t n)
{
	std::uint64_t h = 0x9E3779B97F4A7C15u ^ n, w;

	for (; n >= 8; s += 8, n -= 8) {
		std::memcpy(&w, s, 8);
		h = (h ^ w) * 0xBF58476D1CE4E5B9u;
		h ^= h >> 29;
	}
	w = 0;
	std::memcpy(&w, s, n);
	h = (h ^ w) * 0x94D049BB133111EBu;
	h ^= h >> 31;
	h *= 0xBF58476D1CE4E5B9u;
	h ^= h >> 32;
	return h != 0 ? h : 1;
}

static int
SameStamp(const dos::filestamp *a, const dos::filestamp *b)
{
	return a->dev == b->dev && a->ino == b->ino && a->size == b->size &&
	    a->mtime == b->mtime && a->ctime == b->ctime;
}

/*
 * Finds where a walk that starts with remaining weight to go can start: the
 * last checkpoint before which the tally never reached remaining, so that no
 * entry ahead of it can end the walk.  Returns it, or null when the source
 * has no checkpoints or now is not the stamp it had when they were recorded.
 */
const checkpoint *
MarkFind(const checkpoints *c, const dos::filestamp *now, std::int64_t remaining)
{
	int lo = 0, hi, mid;

	if (!c->on || c->n == 0 || !SameStamp(now, &c->stamp))
		return nullptr;
	/* The peaks never fall, and the first checkpoint's is below anything. */
	hi = c->n - 1;
	while (lo < hi) {
		mid = lo + (hi - lo + 1) / 2;
		if (c->at[mid].peak < remaining)
			lo = mid;
		else
			hi = mid - 1;
	}
	return &c->at[lo];
}
