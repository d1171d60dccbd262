/*
 * A list file whose first line is #EXTM3U is a playlist, whatever its name.
 */
#include "harness.h"

struct ExtM3uCase {
	const char *what;
	std::string list;               /* sub/songs.txt */
	std::string picked;             /* what the player is handed, "" for no candidate */
};

static void
PrintTo(const ExtM3uCase &c, std::ostream *os)
{
	*os << c.what;
}

class PlaylistHead : public E2E, public ::testing::WithParamInterface<ExtM3uCase> {};

/*
 * A list whose first line is #EXTM3U is a playlist whatever its name: whole
 * paths, relative to its folder; without that line exactly, it is a list
 * file, cut at blanks, relative to the current folder.  Position 1 is drawn.
 */
TEST_P(PlaylistHead, MakesAPlaylistWhateverTheName)
{
	const ExtM3uCase &c = GetParam();

	WriteCatalogue(box, { "sub/My Song.MOD", "sub/B.MOD", "B.MOD", "#EXTM3U", "#EXTM3Ux" });
	WriteFile(box, "sub/songs.txt", c.list);
	WriteFile(box, "first.rnd", NumberBytes(1));
	RunResult r = Launch(box, { "-w0", "--random-source=first.rnd", "-@sub/songs.txt" });
	PlayerRecord rec = ReadRecord(box);

	if (c.picked.empty()) {
		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_NE(r.out.find("\n0 files found.\n"), std::string::npos) << Describe(r);
		return;
	}
	EXPECT_EQ(r.status, 0) << Describe(r);
	ASSERT_TRUE(rec.present) << Describe(r);
	EXPECT_EQ(rec.argv.back(), c.picked);
}

INSTANTIATE_TEST_SUITE_P(Lists, PlaylistHead, ::testing::Values(
    ExtM3uCase{ "head", "#EXTM3U\nB.MOD\n", "sub/B.MOD" },
    ExtM3uCase{ "head_crlf", "#EXTM3U\r\nB.MOD\r\n", "sub/B.MOD" },
    ExtM3uCase{ "head_after_bom", "\xEF\xBB\xBF#EXTM3U\nB.MOD\n", "sub/B.MOD" },
    ExtM3uCase{ "head_alone_at_the_end", "#EXTM3U", "" },
    ExtM3uCase{ "head_and_comments", "#EXTM3U\n#EXTINF:10,x\n\nMy Song.MOD\n",
        "sub/My Song.MOD" },
    ExtM3uCase{ "no_head", "B.MOD\n", "B.MOD" },
    ExtM3uCase{ "head_with_more", "#EXTM3Ux\nB.MOD\n", "#EXTM3Ux" },
    ExtM3uCase{ "head_not_first", "B.MOD\n#EXTM3U\n", "B.MOD" }),
    [](const ::testing::TestParamInfo<ExtM3uCase> &i) { return std::string(i.param.what); });
