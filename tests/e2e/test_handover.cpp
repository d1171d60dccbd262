/*
 * What the player is handed: its own path, the parameter-line words and the
 * module path in the form Linux reads, one argument each, and no descriptor
 * of the launcher's.
 */
#include <unistd.h>

#include "harness.h"

struct ArgvCase {
	const char *what;
	std::vector<std::string> files;
	std::string list;               /* songs.lst, when not empty */
	std::vector<std::string> args;
	std::string shown;              /* the path on the now-playing line */
	std::string handed;             /* the path the player gets */
};

class ModulePath : public E2E, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(ModulePath, IsPrintedAsWrittenAndHandedInLinuxForm)
{
	const ArgvCase &c = GetParam();

	WriteCatalogue(box, c.files, "songs.lst", c.list);
	RunResult r = Launch(box, c.args);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out.substr(r.out.find("files found.\n") + 13)),
	    Visible("Now Playing " + c.shown + ": \"My Song\"\n"));
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), c.handed }));
}

INSTANTIATE_TEST_SUITE_P(Paths, ModulePath, ::testing::Values(
    ArgvCase{ "list_backslashes", { "mods/SONG.MOD" }, "mods\\SONG.MOD\n",
        { "-w0", "-@songs.lst" }, "mods\\SONG.MOD", "mods/SONG.MOD" },
    ArgvCase{ "list_dotdot", { "mods/SONG.MOD" }, "mods\\..\\mods\\SONG.MOD 2\n",
        { "-w0", "-@songs.lst" }, "mods\\..\\mods\\SONG.MOD", "mods/../mods/SONG.MOD" },
    ArgvCase{ "mask_backslash_dir", { "mods/SONG.MOD" }, "", { "-w0", "mods\\*.MOD" },
        "mods\\SONG.MOD", "mods/SONG.MOD" },
    ArgvCase{ "mask_slash_dir", { "mods/sub/x.s3m" }, "", { "-w0", "mods/sub/*.S3M" },
        "mods/sub/x.s3m", "mods/sub/x.s3m" },
    ArgvCase{ "mask_mixed_dir", { "mods/sub/x.s3m" }, "", { "-w0", "mods\\sub/*" },
        "mods\\sub/x.s3m", "mods/sub/x.s3m" },
    ArgvCase{ "mask_keeps_dir_case", { "Mods/Song.Mod" }, "", { "-w0", "Mods/*.MOD" },
        "Mods/Song.Mod", "Mods/Song.Mod" },
    ArgvCase{ "mask_without_wildcards", { "mods/SONG.MOD" }, "", { "-w0", "mods/song.mod" },
        "mods/SONG.MOD", "mods/SONG.MOD" },
    ArgvCase{ "spaces_stay_one_argument", { "my mods/A B.mod" }, "",
        { "-w0", "my mods/*.mod" }, "my mods/A B.mod", "my mods/A B.mod" },
    /* A name that begins with '-' must not reach the player as an option. */
    ArgvCase{ "dash_name", { "-ovictim.wav.mod" }, "", { "-w0" }, "-ovictim.wav.mod",
        "./-ovictim.wav.mod" },
    ArgvCase{ "list_dash_name", { "-rf.mod" }, "-rf.mod\n", { "-w0", "-@songs.lst" },
        "-rf.mod", "./-rf.mod" },
    ArgvCase{ "dash_name_in_dir", { "mods/-rf.mod" }, "", { "-w0", "mods\\*.mod" },
        "mods\\-rf.mod", "mods/-rf.mod" },
    ArgvCase{ "colon_is_a_name", { "a:b.mod" }, "", { "-w0" }, "a:b.mod", "a:b.mod" },
    ArgvCase{ "list_tab_in_name", { "a\tb.mod" }, "a\tb.mod\n", { "-w0", "-@songs.lst" },
        "a\tb.mod", "a\tb.mod" }),
    [](const ::testing::TestParamInfo<ArgvCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, AbsolutePathInAListIsWrittenWithBackslashes)
{
	/* A mask cannot begin with "/" (that is an option), and "/" cuts a list entry. */
	std::string dos = box.dir + "/abs/ONLY.MOD";
	for (char &ch : dos)
		if (ch == '/')
			ch = '\\';
	WriteConfig(box);
	WriteFile(box, "abs/ONLY.MOD", MODULE);
	WriteFile(box, "abs.lst", dos + " 2\n");
	RunResult r = Launch(box, { "-w0", "-@abs.lst" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_NE(r.out.find("Now Playing " + dos + ": "), std::string::npos) << Visible(r.out);
	EXPECT_EQ(ReadRecord(box).argv,
	    (std::vector<std::string>{ FakePlayer(), box.dir + "/abs/ONLY.MOD" }));
}

struct ParamCase {
	const char *what;
	std::string line;               /* the line after the player line */
	std::vector<std::string> params;
};

class ParameterLine : public E2E, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParameterLine, GivesTheseArgumentsBeforeTheModule)
{
	std::vector<std::string> want = { FakePlayer() };

	WriteConfigAndSong(box, GetParam().line);
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	want.insert(want.end(), GetParam().params.begin(), GetParam().params.end());
	want.push_back("A.MOD");
	EXPECT_EQ(ReadRecord(box).argv, want);
}

INSTANTIATE_TEST_SUITE_P(Config, ParameterLine, ::testing::Values(
    ParamCase{ "none", "", {} },
    ParamCase{ "empty_brackets", "[]\n", {} },
    ParamCase{ "one", "[-a]\n", { "-a" } },
    ParamCase{ "spaced", "[ -a ]\n", { "-a" } },
    ParamCase{ "two", "[-a -b]\n", { "-a", "-b" } },
    ParamCase{ "after_bracket", "[-a] -b\n", { "-a", "-b" } },
    ParamCase{ "comma_joins", "[-a,-b]\n", { "-a,-b" } },
    ParamCase{ "tab_joins", "[-a\t-b]\n", { "-a\t-b" } },
    ParamCase{ "crlf", "[-a -b]\r\n", { "-a", "-b" } },
    ParamCase{ "no_final_lf", "[-x]", { "-x" } },
    ParamCase{ "empty_line_first", "\n[-a]\n", {} },
    ParamCase{ "quotes_are_plain", "[\"a b\" 'c']\n", { "\"a", "b\"", "'c'" } },
    ParamCase{ "cut_at_79", "[" + std::string(70, 'a') + " bcdefghijkl\n",
        { std::string(70, 'a'), "bcdefgh" } },
    ParamCase{ "percent", "[%s %d --vol=50%]\n", { "%s", "%d", "--vol=50%" } }),
    [](const ::testing::TestParamInfo<ParamCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, EarlierPlayersParameterLineNeverReachesALaterPlayer)
{
	WriteFile(box, "TUNEPIK.CFG", "/bin/first\n[-one]\n" + FakePlayer() + "\n");
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = Launch(box, { "-w0", "-p2" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), "A.MOD" }));
}

TEST_F(E2E, LongPlayerLineIsCutAt79AndItsRestReadAsTheParameterLine)
{
	/* The player path is 79 characters; the rest of its line starts with "[". */
	if (box.root.size() > 60)
		GTEST_SKIP() << "temporary folder too long for a 79-character player path";
	std::string dir = box.root + "/" + std::string(79 - box.root.size() - 6, 'd');
	std::string player = dir + "/play";
	ASSERT_EQ(player.size(), 79u);
	WriteFile(box, "../" + dir.substr(box.root.size() + 1) + "/.keep", "");
	ASSERT_EQ(symlink(FakePlayer().c_str(), player.c_str()), 0);
	WriteFile(box, "TUNEPIK.CFG", player + "[-from -rest\n[-not-this]\n");
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(ReadRecord(box).argv,
	    (std::vector<std::string>{ player, "-from", "-rest", "A.MOD" }));
}

TEST_F(E2E, PlayerGetsNoDescriptorOfTheLauncher)
{
	/*
	 * The list file and the file of random numbers stay open, and the mask
	 * search is left at its hit; none may leak.
	 */
	WriteConfigAndSong(box);
	WriteFile(box, "B.MOD", MODULE);
	WriteFile(box, "mask.lst", "A.MOD 0\n");
	WriteFile(box, "list.lst", "A.MOD 0\nB.MOD 4\n");
	WriteFile(box, "draw", DrawBytes(1, 4));

	for (const auto &args : { std::vector<std::string>{ "-w0", "*.mod", "-@mask.lst" },
	    std::vector<std::string>{ "-w0", "-@list.lst", "-@list.lst" },
	    std::vector<std::string>{ "-w0", "B.MOD", "-@list.lst" },
	    std::vector<std::string>{ "-w0", "--random-source=draw", "-@list.lst" } }) {
		RunResult r = Launch(box, args);

		EXPECT_EQ(r.status, 0) << Describe(r);
		PlayerRecord rec = ReadRecord(box);
		ASSERT_TRUE(rec.present) << args[1];
		EXPECT_EQ(rec.fds, std::vector<int>{}) << args[1];
	}
}

TEST_F(E2E, ClosedStandardInputLetsTheCountdownRunOut)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.closedstdin = true;
	opt.playerstatus = 9;
	RunResult r = Launch(box, { "-w3" }, opt);

	EXPECT_EQ(r.status, 9) << Describe(r);
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.fds, std::vector<int>{});
}

TEST_F(E2E, EndOfInputLetsTheCountdownRunOut)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.playerstatus = 4;
	RunResult r = Launch(box, { "-w5" }, opt);

	EXPECT_EQ(r.status, 4) << Describe(r);
	EXPECT_EQ(r.out, SongHead());
	EXPECT_TRUE(ReadRecord(box).present);
}

/* Well beyond what a run without a wait takes, and far below the limit of other runs. */
constexpr int NO_WAIT_MS = 3000;

class WaitValue : public E2E, public ::testing::WithParamInterface<const char *> {};

/* Each of these reads as no wait at all; a misread one is killed after NO_WAIT_MS. */
TEST_P(WaitValue, EndsTheCountdownAtOnce)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.playerstatus = 11;
	opt.timeoutms = NO_WAIT_MS;
	RunResult r = Launch(box, { GetParam() }, opt);

	EXPECT_FALSE(r.timedout) << Describe(r);
	EXPECT_EQ(r.status, 11) << Describe(r);
	EXPECT_TRUE(ReadRecord(box).present);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitValue, ::testing::Values("-w0", "-w-5", "-w40000", "-w",
    "-wabc", "/W0", "-w65536", "-w-32768", "-w--5"));

struct ConfigCase {
	const char *what;
	std::string config;             /* "@" stands for the fake player */
	std::vector<std::string> argv;  /* what the player gets before the module */
};

class ConfigForm : public E2E, public ::testing::WithParamInterface<ConfigCase> {};

/* Player lines as short as a line can be and still count, found in the current folder. */
TEST_P(ConfigForm, ChoosesThisPlayerAndParameters)
{
	std::string cfg = GetParam().config;
	std::vector<std::string> want = GetParam().argv;

	for (const char *name : { "abc", "abcd", "xyz" })
		ASSERT_EQ(symlink(FakePlayer().c_str(), (box.dir + "/" + name).c_str()), 0);
	WriteFile(box, "TUNEPIK.CFG", cfg);
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r) << Visible(r.out);
	EXPECT_NE(r.out.find(PlayerLine(1, want[0])), std::string::npos) << Visible(r.out);
	want.push_back("A.MOD");
	EXPECT_EQ(ReadRecord(box).argv, want);
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigForm, ::testing::Values(
    ConfigCase{ "three_and_lf", "abc\n", { "abc" } },
    ConfigCase{ "four_without_lf", "abcd", { "abcd" } },
    ConfigCase{ "short_and_bracketed_passed_over", "[x]\nab\n\nabc\n[-v]", { "abc", "-v" } },
    ConfigCase{ "crlf", "abc\r\n[-v -w]\r\n", { "abc", "-v", "-w" } },
    ConfigCase{ "cr_inside_dropped", "ab\rc\n[-\rv]\n", { "abc", "-v" } },
    ConfigCase{ "ctrl_z_ends_it", "abc\n\x1a[-v]\n", { "abc" } },
    ConfigCase{ "bracket_not_right_after", "abc\n\n[-v]\n", { "abc" } }),
    [](const ::testing::TestParamInfo<ConfigCase> &i) { return std::string(i.param.what); });

struct PipeKeyCase {
	const char *what;
	std::string input;
	std::string left;       /* what the player still finds on standard input */
};

class OtherKeyFromPipe : public E2E, public ::testing::WithParamInterface<PipeKeyCase> {};

/* One key is taken, whole; what follows it is the player's. */
TEST_P(OtherKeyFromPipe, StartsThePlayerAndLeavesTheRest)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.input = GetParam().input;
	opt.playerstatus = 6;
	RunResult r = Launch(box, { "-w20000" }, opt);

	EXPECT_EQ(r.status, 6) << Describe(r);
	EXPECT_EQ(r.out, SongHead());
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(Visible(rec.pending), Visible(GetParam().left));
}

INSTANTIATE_TEST_SUITE_P(Keys, OtherKeyFromPipe, ::testing::Values(
    PipeKeyCase{ "letter", "xabc", "abc" },
    PipeKeyCase{ "enter", "\nq", "q" },
    PipeKeyCase{ "pgdn", "\x1b[6~q", "q" },
    PipeKeyCase{ "f1", "\x1bOPq", "q" },
    PipeKeyCase{ "alt_q", "\x1bqq", "q" },
    PipeKeyCase{ "utf8_char", "\xC3\xA9q", "q" },
    /* A broken UTF-8 character is one key, the byte that breaks it included. */
    PipeKeyCase{ "broken_utf8", "\xC3" "xq", "q" },
    PipeKeyCase{ "nul", std::string("\0q", 2), "q" }),
    [](const ::testing::TestParamInfo<PipeKeyCase> &i) { return std::string(i.param.what); });
