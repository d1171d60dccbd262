/*
 * Fuzz target: the key decoder over arbitrary bytes, cut into keys the way
 * getch grows its buffer, with every shorter cut that a timeout could leave.
 */
#include <cstddef>

#include "fuzz.h"
#include "platform/internal.h"

/* The codes that end a countdown: Esc, Q and q. */
static int
IsAbortCode(int code)
{
	return code == 27 || code == 'Q' || code == 'q';
}

/* What any key that getch could hand over must satisfy. */
static void
CheckKey(const unsigned char *buf, std::size_t n)
{
	int code = dos::keycode(buf, n);

	/* Plain 1 to 255, or an extended key as its scan code (1 to 255) negated. */
	FUZZ_CHECK(code != 0);
	FUZZ_CHECK(code >= -255 && code <= 255);
	/* Only the one byte itself aborts: no sequence, Alt-Q or UTF-8 character may. */
	if (IsAbortCode(code))
		FUZZ_CHECK(n == 1 && buf[0] == code);
	if (n == 1 && IsAbortCode(buf[0]))
		FUZZ_CHECK(code == buf[0]);
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	unsigned char buf[dos::KEYMAX];
	std::size_t at = 0, n, cut;
	int more;

	/* The loop of getch, with the end of the input where its wait for a byte runs out. */
	while (at < size) {
		n = 0;
		buf[n++] = data[at++];
		for (;;) {
			/* A timeout may end the key here: what is there must decode. */
			cut = dos::keycut(buf, n);
			FUZZ_CHECK(cut >= 1 && cut <= n);
			CheckKey(buf, cut);
			if (n >= dos::KEYMAX)
				break;
			more = dos::keymore(buf, n);
			FUZZ_CHECK(n + (std::size_t)(more > 0 ? more : 0) <= dos::KEYMAX);
			if (more < 0) {
				/* The key ended before the last bytes: they begin the next one. */
				FUZZ_CHECK((std::size_t)-more < n);
				CheckKey(buf, n - (std::size_t)-more);
				at -= (std::size_t)-more;
				break;
			}
			if (more == 0 || at >= size)
				break;
			buf[n++] = data[at++];
		}
	}
	return 0;
}
