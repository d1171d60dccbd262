/*
 * Matching names: a name against a wildcard part of a mask, character by
 * UTF-8 character, and against the extensions that make a module.
 */
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace dos {

static const char *nextchar(const char *s);
static int patternend(char c);
static const char *segment(const char *pattern, const char *name, int *exact);
static int sameword(const char *s, std::size_t n, const char *word);
static int samefold(const char *a, const char *b, std::size_t n);
static const char *lastdot(const char *name, const char *end);

/* The extensions that findmodules gave, or null before it. */
static const char *const *moduleexts, *const *packedexts;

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

/*
 * Tells whether the n bytes at a and at b are the same, ASCII letters in
 * either case: a run of a pattern without '?' against the end of a name,
 * which is what most masks end in, one test a byte.
 */
static int
samefold(const char *a, const char *b, std::size_t n)
{
	for (std::size_t i = 0; i < n; i++)
		if (a[i] != b[i] && fold((unsigned char)a[i]) != fold((unsigned char)b[i]))
			return 0;
	return 1;
}

int
masktail(const char *pattern, tailrun *t)
{
	const char *run;
	std::size_t k;

	if (*pattern != '*')
		return 0;
	while (*pattern == '*')
		pattern++;
	for (run = pattern; !patternend(*pattern); pattern++)
		if (*pattern == '*' || *pattern == '?')
			return 0;
	k = (std::size_t)(pattern - run);
	if (k >= sizeof t->low)
		return 0;
	/*
	 * A byte or'ed with 0x20 is a small letter only when it was that
	 * letter or its capital, so the letters are matched that way and the
	 * other bytes as they are.
	 */
	for (std::size_t i = 0; i < k; i++) {
		t->low[i] = (char)fold((unsigned char)run[i]);
		t->caps[i] = t->low[i] >= 'a' && t->low[i] <= 'z' ? 0x20 : 0;
	}
	t->n = k;
	return 1;
}

/*
 * Tells whether the w bytes at name are the w bytes of t from at, letters
 * in either case; w is a constant where it is called, so that it is a few
 * loads and one test.
 */
static inline int
tailpart(const tailrun *t, std::size_t at, const char *name, std::size_t w)
{
	std::uint64_t a = 0, low = 0, caps = 0;

	std::memcpy(&a, name, w);
	std::memcpy(&low, t->low + at, w);
	std::memcpy(&caps, t->caps + at, w);
	return (a | caps) == low;
}

int
tailmatch(const tailrun *t, const char *name, std::size_t n)
{
	std::size_t i = 0, k = t->n;

	if (n < k)
		return 0;
	name += n - k;
	for (; k - i >= 8; i += 8)
		if (!tailpart(t, i, name + i, 8))
			return 0;
	if (k - i >= 4) {
		if (!tailpart(t, i, name + i, 4))
			return 0;
		i += 4;
	}
	if (k - i >= 2) {
		if (!tailpart(t, i, name + i, 2))
			return 0;
		i += 2;
	}
	return k == i || tailpart(t, i, name + i, 1);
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
				return left >= need && samefold(pattern, name + left - need, need);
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

void
findmodules(const char *const *ext, const char *const *packed)
{
	moduleexts = ext;
	packedexts = packed;
}

/* Tells whether name ends in a module's extension, compressed or not. */
int
ismodule(const char *name)
{
	const char *end = name + std::strlen(name), *dot = lastdot(name, end);

	if (dot == nullptr || moduleexts == nullptr)
		return 0;
	for (const char *const *packed = packedexts; *packed != nullptr; packed++)
		if (sameword(dot + 1, (std::size_t)(end - dot - 1), *packed)) {
			end = dot;
			dot = lastdot(name, end);
			if (dot == nullptr)
				return 0;
			break;
		}
	for (const char *const *ext = moduleexts; *ext != nullptr; ext++)
		if (sameword(dot + 1, (std::size_t)(end - dot - 1), *ext))
			return 1;
	return 0;
}

} /* namespace dos */
