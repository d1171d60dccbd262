/*
 * Console output: the conversions printf knows, and text around those it
 * does not, written whole.
 */
#include <string>

#include "unit.h"

/* A conversion printf does not know must not cut off the rest of the text. */
TEST(Console, UnknownConversionsPrintAsTheyStand)
{
	struct {
		const char *fmt;
		std::string out;
	} cases[] = {
		{ "count %x files\n", "count %x files\n" },
		{ "%u%c%f|%5d|%ld", "%u%c%f|%5d|%ld" },
		{ "%l", "%l" },
		{ "100%", "100%" },
		{ "%", "%" },
		{ "%%d and %%", "%d and %" },
	};

	/*
	 * The formats come from the table, so that the compiler's check of
	 * literal ones, which would refuse most of them, lets them through;
	 * clang warns of any format that is not a literal and has no argument.
	 */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
	for (const auto &c : cases) {
		const char *fmt = c.fmt;

		EXPECT_EQ(CaptureOut([&] { dos::printf(fmt); }), c.out) << fmt;
	}
#pragma GCC diagnostic pop
	EXPECT_EQ(CaptureOut([] {
		const char *fmt = "%s=%q %d %lld|%z";
		dos::printf(fmt, "name", -12, -1234567890123LL);
	}), "name=%q -12 -1234567890123|%z");
}
