/*
 * Several picks at once (-nK): K distinct candidates drawn in the count
 * pass, without replacement, each with chances in proportion to its weight,
 * holding the K picks and nothing more.
 *
 * Efraimidis and Spirakis's weighted reservoir with exponential jumps.  A
 * candidate of weight w has the key ln(u)/w for a u uniform in (0, 1); the
 * K largest keys are the picks, and in falling order of key they are the
 * order in which draws one after another, each among the candidates not
 * yet drawn, would give them (-ln(u)/w is an exponential time of rate w, and
 * the first of such times to end is that of candidate i with chance w_i/W,
 * the others then starting afresh).  Once K are held, with T the smallest
 * key held, the weight that passes before the next candidate with a larger
 * key is exponential of rate -T, so one number gives the jump over it, and
 * another the key of the candidate it lands on, drawn above T.
 *
 * The numbers.  A random number x gives u = (floor(x / 2) + 1/2) / 2^63,
 * which a long double holds exactly.  While fewer than K are held, each
 * candidate of positive weight w, in the order of the count, reads one
 * number and is held with the key ln(u)/w.  Once K are held, the next
 * candidate of positive weight reads one number, and the jump is
 * J = ceil(ln(u)/T); the candidates of positive weight from that one on add
 * up their weights, and the first that brings the sum to J or more reads a
 * number v and takes the place of the held candidate of key T, with the key
 * ln(1 - (1 - e^(wT)) (1 - v))/w, which lies between T and 0.  The next
 * candidate of positive weight after it reads the next jump, and so on.
 * With a history, a candidate that is a remembered pick is no part of
 * that: it reads one number as it comes, and is kept apart with the key
 * ln(u)/w; once the history has decided which picks are left out, those
 * whose pick comes back are held as well, in the place of the smallest
 * keys, when theirs are larger.  The picks are the candidates held,
 * largest key first (of two equal keys the one that came first).
 *
 * The arithmetic's error.  Keys and jumps are computed in long double, with
 * a 64-bit mantissa: each lies within a few units in its last place of its
 * exact value, a relative error below 2^-60, while the weights are added up
 * in exact integers.  A pick can differ from the one exact arithmetic gives
 * only when a jump lands within that of the end of a candidate's weight,
 * or two keys are that close.  A jump J lies within J 2^-60 of one of the
 * ends, which lie one apart or more, with a chance of at most about
 * J 2^-59, and only a jump shorter than the total weight W lands on a
 * candidate at all: over the m jumps of a run, the chance that any pick
 * differs is at most about m W 2^-59 + K^2 2^-59, below 10^-8 for K = 100
 * (some 900 jumps) over a million candidates of weight up to 9.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tunepik.h"

/*
 * A candidate held: its key, the order it came in, its path and, for one
 * that is a remembered pick, that pick's number, else -1.
 */
struct held {
	long double key;
	std::int64_t seq;
	char *path;
	std::int64_t pick;
};

static int Below(const held *a, const held *b);
static void SiftDown(std::int64_t i);
static void SiftUp(std::int64_t i);
static long double Uniform();
static void Jump();
static void Keep(const history *hist, const char *path, std::int64_t weight, std::int64_t pick);

static std::int64_t want;               /* K, or 0 when there is one pick */
static std::int64_t total;              /* the weight above 0 offered, of the others */
static held *kept;                      /* the remembered picks' candidates, */
static std::int64_t nkept, keptroom;    /* ... how many, and the room for them */
static std::int64_t *perpick;           /* ... how many of each remembered pick's */
static held *heap;                      /* the candidates held, smallest key at the root */
static const char **order;              /* their paths in draw order, at the end */
static std::int64_t nheld;
static std::int64_t seq;
static int jumping;                     /* a jump has been read */
static std::int64_t jump, passed;       /* its length, and the weight passed since */
static long double key;                 /* the key of the candidate SampleWants took */

/* Tells whether a ranks below b: a smaller key, or the same and held later. */
static int
Below(const held *a, const held *b)
{
	return a->key < b->key || (a->key == b->key && a->seq > b->seq);
}

/* Moves the candidate at i down the heap to its place. */
static void
SiftDown(std::int64_t i)
{
	held h = heap[i];
	std::int64_t c;

	while ((c = 2 * i + 1) < nheld) {
		if (c + 1 < nheld && Below(&heap[c + 1], &heap[c]))
			c++;
		if (!Below(&heap[c], &h))
			break;
		heap[i] = heap[c];
		i = c;
	}
	heap[i] = h;
}

/* Moves the candidate at i up the heap to its place. */
static void
SiftUp(std::int64_t i)
{
	held h = heap[i];

	while (i > 0 && Below(&h, &heap[(i - 1) / 2])) {
		heap[i] = heap[(i - 1) / 2];
		i = (i - 1) / 2;
	}
	heap[i] = h;
}

/* Returns the next random number as a u uniform in (0, 1), neither end included. */
static long double
Uniform()
{
	return ((long double)(dos::random64() >> 1) + 0.5L) / 9223372036854775808.0L;
}

void
SampleStart(std::int64_t k)
{
	want = k;
	heap = static_cast<held *>(CheckedAlloc((std::size_t)k * sizeof *heap));
	order = static_cast<const char **>(CheckedAlloc((std::size_t)k * sizeof *order));
}

int
SampleOn()
{
	return want > 0;
}

/* Reads the jump over the weight that passes before the next candidate is held. */
static void
Jump()
{
	long double a = std::ceil(std::log(Uniform()) / heap[0].key);

	/* No total weight comes near the largest count. */
	jump = a < 9.0e18L ? (std::int64_t)a : INT64_MAX;
	passed = 0;
	jumping = 1;
}

int
SampleWants(std::int64_t weight)
{
	long double t, a;

	if (weight <= 0)
		return 0;
	total += weight;
	if (nheld < want) {
		key = std::log(Uniform()) / (long double)weight;
		return 1;
	}
	t = heap[0].key;
	if (!jumping)
		Jump();
	if (passed + weight < jump) {
		passed += weight;
		return 0;
	}
	jumping = 0;
	a = -std::expm1((long double)weight * t);
	key = std::log1p(-a * (1.0L - Uniform())) / (long double)weight;
	return 1;
}

std::int64_t
SampleRoom()
{
	if (nheld < want)
		return 0;
	if (!jumping)
		Jump();
	return jump - passed;
}

void
SamplePass(std::int64_t weight)
{
	passed += weight;
	total += weight;
}

void
SampleTake(const char *path)
{
	held h = { key, seq++, CopyString(path), -1 };

	if (nheld < want) {
		heap[nheld] = h;
		SiftUp(nheld++);
		return;
	}
	std::free(heap[0].path);
	heap[0] = h;
	SiftDown(0);
}

/*
 * Keeps the candidate at path of weight, the remembered pick of number
 * pick in hist, with a key of its own, until the history decides whether
 * its pick is left out: of one pick's candidates, only those of the K
 * largest keys can be drawn, however many there are.
 */
static void
Keep(const history *hist, const char *path, std::int64_t weight, std::int64_t pick)
{
	held h = { std::log(Uniform()) / (long double)weight, seq++, nullptr, pick };
	std::int64_t low = -1;
	held *grown;

	if (perpick == nullptr) {
		perpick = static_cast<std::int64_t *>(CheckedAlloc(hist->slots * sizeof *perpick));
		std::memset(perpick, 0, hist->slots * sizeof *perpick);
	}
	if (perpick[pick] == want) {
		for (std::int64_t i = 0; i < nkept; i++)
			if (kept[i].pick == pick && (low < 0 || Below(&kept[i], &kept[low])))
				low = i;
		if (Below(&h, &kept[low]))
			return;
		std::free(kept[low].path);
		h.path = CopyString(path);
		kept[low] = h;
		return;
	}
	if (nkept == keptroom) {
		keptroom = keptroom > 0 ? 2 * keptroom : 16;
		grown = static_cast<held *>(std::realloc(kept, (std::size_t)keptroom * sizeof *kept));
		if (grown == nullptr)
			MemError();
		kept = grown;
	}
	h.path = CopyString(path);
	kept[nkept++] = h;
	perpick[pick]++;
}

std::int64_t
SampleOffer(history *hist, const char *path, std::int64_t weight)
{
	std::int64_t counted, pick;

	if (weight < 0)
		weight = 0;
	counted = HistoryCount(hist, path, weight);
	if (counted == 0 && weight > 0 && (pick = HistoryWhich(hist, path)) >= 0)
		Keep(hist, path, weight, pick);
	else if (SampleWants(counted))
		SampleTake(path);
	return counted;
}

std::int64_t
SampleTotal()
{
	return total;
}

const char **
SampleDone(const history *hist, std::int64_t *n)
{

	/* The remembered picks that come back are candidates as the others are. */
	for (std::int64_t i = 0; i < nkept; i++) {
		if (HistoryOut(hist, kept[i].pick))
			continue;
		if (nheld < want) {
			heap[nheld] = kept[i];
			SiftUp(nheld++);
		} else if (Below(&heap[0], &kept[i])) {
			std::free(heap[0].path);
			heap[0] = kept[i];
			SiftDown(0);
		}
	}

	/* The smallest to the end, one after another, in place: the largest key comes first. */
	*n = nheld;
	while (nheld > 1) {
		held h = heap[0];

		heap[0] = heap[--nheld];
		heap[nheld] = h;
		SiftDown(0);
	}
	for (std::int64_t i = 0; i < *n; i++)
		order[i] = heap[i].path;
	return order;
}
