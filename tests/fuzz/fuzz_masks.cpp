/*
 * Fuzz target: dos::maskmatch against a plain recursive matcher.  The input
 * is the pattern, a NUL, then the name (up to a further NUL or the end); the
 * pattern may hold a separator, which ends the part matched.
 */
#include <clocale>
#include <cstring>
#include <cwchar>

#include "fuzz.h"
#include "platform/internal.h"

/* Patterns and names as a directory search meets them: shorter than a name on disk. */
constexpr std::size_t LONGEST = dos::MAXNAME - 1;

/* Answers already known for the pair (pattern offset, name offset); 0 when not yet. */
static signed char memo[LONGEST + 1][LONGEST + 1];
static const char *pattern0, *name0;

static int
Fold(unsigned char c)
{
	return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/*
 * '?' takes one character of a UTF-8 name, as the C library's UTF-8 decoder
 * reads it (limited to Unicode's range, which glibc's decoder exceeds); a
 * byte that begins no valid character is one by itself.
 */
static const char *
NextChar(const char *s)
{
	std::mbstate_t st{};
	wchar_t wc;
	std::size_t n = std::mbrtowc(&wc, s, std::strlen(s), &st);

	if (n == 0 || n > 4 || (unsigned long)wc > 0x10FFFF)
		return s + 1;
	return s + n;
}

static int
RefMatch(const char *p, const char *s)
{
	signed char *known = &memo[p - pattern0][s - name0];
	int r;

	if (*known != 0)
		return *known > 0;
	if (*p == '\0')
		r = *s == '\0';
	else if (*p == '*')
		r = RefMatch(p + 1, s) || (*s != '\0' && RefMatch(p, s + 1));
	else if (*s == '\0')
		r = 0;
	else if (*p == '?')
		r = RefMatch(p + 1, NextChar(s));
	else if (Fold((unsigned char)*p) == Fold((unsigned char)*s))
		r = RefMatch(p + 1, s + 1);
	else
		r = 0;
	*known = r ? 1 : -1;
	return r;
}

static std::size_t
Take(const std::uint8_t *data, std::size_t size, char *out)
{
	std::size_t n = 0;

	while (n < size && n < LONGEST && data[n] != 0) {
		out[n] = (char)data[n];
		n++;
	}
	out[n] = '\0';
	return n;
}

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
	if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		FuzzFail(__FILE__, __LINE__, "no C.UTF-8 locale for the oracle");
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	char pattern[LONGEST + 1], name[LONGEST + 1], part[LONGEST + 1];
	const std::uint8_t *nul;
	std::size_t pl, nl;
	dos::tailrun tail;
	int got;

	nul = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
	pl = Take(data, nul != nullptr ? (std::size_t)(nul - data) : size, pattern);
	if (nul != nullptr)
		nl = Take(nul + 1, size - (std::size_t)(nul + 1 - data), name);
	else
		nl = Take(data, 0, name);
	for (std::size_t i = 0; i <= pl; i++)
		std::memset(memo[i], 0, nl + 1);
	/* A separator ends the part of the mask that is matched. */
	std::memcpy(part, pattern, pl + 1);
	part[std::strcspn(part, "/\\")] = '\0';
	pattern0 = part;
	name0 = name;
	got = dos::maskmatch(pattern, name);
	FUZZ_CHECK(got == 0 || got == 1);
	FUZZ_CHECK(got == RefMatch(part, name));
	/* The walk's quick way with a last run of plain bytes must agree. */
	if (dos::masktail(pattern, &tail))
		FUZZ_CHECK(dos::tailmatch(&tail, name, std::strlen(name)) == got);
	return 0;
}
