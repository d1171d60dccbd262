/*
 * The search's progress on the status line: a count of files that has gone
 * on for more than half a second shows how many it has found, at the looks
 * the work makes at the keyboard, and so at no cost of its own.
 */
#include <cstring>

#include "internal.h"
#include "platform.h"

namespace dos {

/* A count shows itself once it has run this long, and is drawn again at most this often. */
constexpr long long SHOWAFTER_NS = 500 * 1000000LL;
constexpr long long SHOWEVERY_NS = 100 * 1000000LL;
/* "Searching… ", a 64-bit count with its separators, " files" and the end. */
constexpr std::size_t COUNTLINE = 64;

static const char SEARCHING[] = "Searching\xE2\x80\xA6 ";

static const std::int64_t *counted;     /* the count shown, null when none is */
static long long started, next;

void
countshow(const std::int64_t *found)
{
	if (found == nullptr) {
		counted = nullptr;
		statusline(nullptr);
		return;
	}
	/* Where standard error is no terminal, the looks never come here. */
	if (!statusshown())
		return;
	counted = found;
	started = nanotime();
	next = started + SHOWAFTER_NS;
}

int
counting()
{
	return counted != nullptr;
}

void
countlook(long long now)
{
	char line[COUNTLINE], digits[COUNTLINE];
	std::int64_t n;
	std::size_t k = 0, len = sizeof SEARCHING - 1;

	if (counted == nullptr || now < next)
		return;
	next = now + SHOWEVERY_NS;
	n = *counted;
	/* The digits from the last, with a comma after every third. */
	do {
		if (k % 4 == 3)
			digits[k++] = ',';
		digits[k++] = (char)('0' + n % 10);
	} while ((n /= 10) != 0);
	std::memcpy(line, SEARCHING, len);
	while (k > 0)
		line[len++] = digits[--k];
	std::memcpy(line + len, " files", sizeof " files");
	statusline(line);
}

} /* namespace dos */
