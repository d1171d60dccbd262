/*
 * Paths as the history writes them: made absolute against the current
 * folder and lexically normal, links left as they are.
 */
#include <unistd.h>

#include <string>

#include "unit.h"

TEST(Fullpath, AbsoluteAndLexicallyNormal)
{
	char cwd[dos::MAXPATH];
	ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
	const std::string here = cwd;
	struct {
		std::string path, full;
	} cases[] = {
		{ "a.mod", here + "/a.mod" },
		{ "./a.mod", here + "/a.mod" },
		{ "sub/../a.mod", here + "/a.mod" },
		{ "sub//x/./y.mod", here + "/sub/x/y.mod" },
		{ "./-dash.mod", here + "/-dash.mod" },
		{ "/abs/a.mod", "/abs/a.mod" },
		{ "//abs///a.mod", "/abs/a.mod" },
		{ "/abs/dir/", "/abs/dir" },
		{ "/abs/./dir/.", "/abs/dir" },
		{ "/abs/x/../../..", "/" },
		{ "/../a.mod", "/a.mod" },
		{ "/", "/" },
		/* A link is not followed: "link/.." is the folder the link is in. */
		{ "/abs/link/../b.mod", "/abs/b.mod" },
		/* Names that only look like the special ones stay. */
		{ "/abs/.../..x/x../.hidden", "/abs/.../..x/x../.hidden" },
	};

	for (const auto &c : cases) {
		char full[dos::MAXPATH] = "?";

		EXPECT_EQ(dos::fullpath(c.path.c_str(), full, sizeof full), 1) << c.path;
		EXPECT_EQ(std::string(full), c.full) << c.path;
	}
}

/* A path that would not fit is refused, never cut. */
TEST(Fullpath, TooLongIsRefused)
{
	char full[16];

	EXPECT_EQ(dos::fullpath("/abcdefgh/ijklmnop", full, sizeof full), 0);
	EXPECT_EQ(dos::fullpath("/abcdefgh/ijklmn", full, sizeof full), 0);
	EXPECT_EQ(dos::fullpath("/abcdefgh/ijklm", full, sizeof full), 1);
	EXPECT_EQ(std::string(full), "/abcdefgh/ijklm");
}
