/*
 * Every way a run can end, with its exact output and exit status: bad
 * options, the configuration file, the catalogue, the abort keys and the
 * player's own end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

// The tables of cases mostly share one shape: a struct row, a fixture that hands the row to a
// TEST_P body, and a list of rows at the end. The body prepares the sandbox, launches the program
// once and compares status and output with the row. The field what becomes the end of the test's
// name through the lambda in the list, so it has to be unique in its list and made of letters,
// digits and underscores.
struct OptionCase {
	const char *what;
	std::vector<std::string> args;
	std::string err;        /* on standard error */
};

class BadOption : public E2E, public ::testing::WithParamInterface<OptionCase> {};

/* No configuration file and no modules: the usage text must come before anything is opened. */
TEST_P(BadOption, PrintsBannerAndUsageAndEndsWith1)
{
	RunResult r = Launch(box, GetParam().args);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + USAGE));
	// Compared whole, so a second complaint about a later option fails the test as surely as a
	// missing one.
	EXPECT_EQ(r.err, GetParam().err);
	// The record is how a test learns that the fake player ran; its absence shows that the run
	// ended before starting one.
	EXPECT_FALSE(ReadRecord(box).present);
}

/* The line for an option -p or -w written without its number. */
static std::string
NoNumber(const std::string &arg, const std::string &like)
{
	// The argument is quoted as it was typed, so NoNumber("/W", "/W40") expects '/W' and the hint
	// /W40, not the dash spelling.
	return "tunepik: '" + arg + "' takes its number in the same argument, as in " + like + "\n";
}

/* The line for a --no-repeat= whose value is not a number of picks. */
static std::string
NoRepeatValue(const std::string &value)
{
	return "tunepik: '--no-repeat=" + value + "' takes a number from 0 to 1000000000, "
	    "as in --no-repeat=50\n";
}

INSTANTIATE_TEST_SUITE_P(Options, BadOption, ::testing::Values(
    OptionCase{ "x", { "-x" }, Unknown("-x") },
    OptionCase{ "question", { "-?" }, Unknown("-?") },
    OptionCase{ "lone_dash", { "-" }, Unknown("-") },
    OptionCase{ "lone_slash", { "/" }, Unknown("/") },
    OptionCase{ "slash_mask", { "/mods/*.mod" }, Unknown("/mods/*.mod") },
    OptionCase{ "upper_letter", { "-X" }, Unknown("-X") },
    OptionCase{ "long_option", { "--shuffle" }, Unknown("--shuffle") },
    OptionCase{ "after_good_ones", { "-w5", "-p2", "*.mod", "-@songs.lst", "-q" }, Unknown("-q") },
    OptionCase{ "later_ones_unread", { "-x", "-@", "-p0" }, Unknown("-x") },
    /* The ones before it are read, and say what they lack. */
    OptionCase{ "after_one_without_number", { "-p", "2", "-?" },
        NoNumber("-p", "-p2") + Unknown("-?") },
    OptionCase{ "dash_space", { "- w5" }, Unknown("- w5") },
    OptionCase{ "random_source_without_its_file", { "-w0", "--random-source" },
        "tunepik: '--random-source' takes a file, as in --random-source=FILE\n" },
    OptionCase{ "random_source_misspelt", { "--random-sourc=x" }, Unknown("--random-sourc=x") },
    OptionCase{ "random_source_run_on", { "--random-sourcex" }, Unknown("--random-sourcex") },
    /* Regression: a value the history options cannot take gave the usage text alone. */
    OptionCase{ "no_repeat_word", { "-w0", "--no-repeat=abc" }, NoRepeatValue("abc") },
    OptionCase{ "no_repeat_empty", { "--no-repeat=" }, NoRepeatValue("") },
    OptionCase{ "no_repeat_negative", { "--no-repeat=-1" }, NoRepeatValue("-1") },
    OptionCase{ "no_repeat_over_the_most", { "--no-repeat=1000000001" },
        NoRepeatValue("1000000001") },
    OptionCase{ "no_repeat_with_a_blank", { "--no-repeat=5 " }, NoRepeatValue("5 ") },
    OptionCase{ "history_without_a_file", { "-w0", "--history=" },
        "tunepik: '--history=' takes a file, as in --history=FILE\n" }),
    [](const ::testing::TestParamInfo<OptionCase> &i) { return std::string(i.param.what); });

struct NoNumberCase {
	const char *what;
	std::vector<std::string> args;
	std::string out;        /* after the banner and the player line */
	std::string err;
};

// GoogleTest finds this by argument-dependent lookup when it has to show a parameter. Without it
// the struct would be printed as raw bytes, pointers inside the strings included, and those can
// change from run to run.
static void
PrintTo(const NoNumberCase &c, std::ostream *os)
{
	*os << c.what;
}

class OptionWithoutNumber : public E2E, public ::testing::WithParamInterface<NoNumberCase> {};

/* -w and -p read text without digits as 0, as they always have, and say so. */
TEST_P(OptionWithoutNumber, KeepsItsMeaningAndSaysSo)
{
	const NoNumberCase &c = GetParam();

	// With a configuration file and a song in place the run can go through to the player, which
	// shows that the complaint is a warning and not an end.
	WriteConfigAndSong(box);
	RunResult r = Launch(box, c.args);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + c.out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(ReadRecord(box).present);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionWithoutNumber, ::testing::Values(
    /* Regression: the wait and the mask were taken apart without a word. */
    NoNumberCase{ "wait_apart", { "-w", "40", "A.MOD" },
        "Searching for 40\nSearching for A.MOD\n1 files found.\nNow Playing A.MOD: \"My Song\"\n",
        NoNumber("-w", "-w40") + "tunepik: 40: No such file or directory\n" },
    NoNumberCase{ "wait_as_text", { "-wabc", "A.MOD" },
        "Searching for A.MOD\n1 files found.\nNow Playing A.MOD: \"My Song\"\n",
        NoNumber("-wabc", "-w40") },
    NoNumberCase{ "wait_by_slash", { "/W", "A.MOD" },
        "Searching for A.MOD\n1 files found.\nNow Playing A.MOD: \"My Song\"\n",
        NoNumber("/W", "/W40") },
    NoNumberCase{ "wait_sign_alone", { "-w-", "A.MOD" },
        "Searching for A.MOD\n1 files found.\nNow Playing A.MOD: \"My Song\"\n",
        NoNumber("-w-", "-w40") },
    NoNumberCase{ "wait_with_digits", { "-w0", "-wx1", "A.MOD" },
        "Searching for A.MOD\n1 files found.\nNow Playing A.MOD: \"My Song\"\n", "" }),
    [](const ::testing::TestParamInfo<NoNumberCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, MissingConfigEndsWith1BeforeAnySearch)
{
	/* No module exists either: the configuration file is looked at first. */
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + NoConfig(box));
	EXPECT_EQ(r.err, NO_CONFIG_TOLD);
}

TEST_F(E2E, ListFileEchoComesBeforeTheMissingConfig)
{
	/* The list file is named but not opened before the configuration file. */
	RunResult r = Launch(box, { "-w0", "*.mod", "-@nolist.lst" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + "Using list file: nolist.lst\n" + NoConfig(box));
}

TEST_F(E2E, ConfigThatIsADirectoryCannotBeOpened)
{
	MakeDir(box, "TUNEPIK.CFG");
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + NoConfig(box, "Is a directory"));
	EXPECT_EQ(r.err, Told("Error opening configuration file TUNEPIK.CFG", "Is a directory"));
}

struct TooFewCase {
	const char *what;
	std::string config;
	std::vector<std::string> args;
	// The player number the message must name; it is 1 when the arguments hold no -p.
	int asked;
};

class TooFewPlayers : public E2E, public ::testing::WithParamInterface<TooFewCase> {};

TEST_P(TooFewPlayers, NamesTheNumberAndEndsWith1)
{
	WriteFile(box, "TUNEPIK.CFG", GetParam().config);
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = Launch(box, GetParam().args);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + TooFew(GetParam().asked));
	EXPECT_EQ(r.err, TooFewTold(GetParam().asked));
}

// Blank lines, lines in brackets and lines as short as "abc" do not count as players. In one_above
// the two paths are players 1 and 2 with a parameter line between them, so -p3 asks for one too
// many. In crlf the second line holds nothing but its line end, so -P2 finds one player. The last
// row asks for the largest signed 16-bit number.
INSTANTIATE_TEST_SUITE_P(Config, TooFewPlayers, ::testing::Values(
    TooFewCase{ "empty", "", { "-w0" }, 1 },
    TooFewCase{ "only_brackets_and_short", "[players]\n\nab\n[x y z w]\nabc", { "-w0" }, 1 },
    TooFewCase{ "one_above", "/bin/p1\n[-a]\n/bin/p2\n", { "-w0", "-p3" }, 3 },
    TooFewCase{ "crlf", "/bin/p1\r\n\r\n", { "-w0", "-P2" }, 2 },
    TooFewCase{ "large", "/bin/p1\n", { "-w0", "-p32767" }, 32767 }),
    [](const ::testing::TestParamInfo<TooFewCase> &i) { return std::string(i.param.what); });

struct BelowOneCase {
	const char *what;
	const char *arg;
	std::string err;        /* on standard error while the arguments are read */
	// This is the value after reading, not the text typed: -p65536 is named as 0 in the message.
	int number;             /* the number read */
};

static void
PrintTo(const BelowOneCase &c, std::ostream *os)
{
	*os << c.what;
}

class PlayerNumberBelowOne : public E2E, public ::testing::WithParamInterface<BelowOneCase> {};

/* A number below 1 is refused with the usage text once the configuration file is open. */
TEST_P(PlayerNumberBelowOne, PrintsUsageAfterTheConfigIsOpened)
{
	const BelowOneCase &c = GetParam();

	WriteConfigAndSong(box);
	// The tested argument stands last, after a mask and a list file that this test does not
	// create. The list file is echoed, but the run must end before opening it, so no error about
	// x.lst is expected.
	RunResult r = Launch(box, { "-w0", "*.mod", "-@x.lst", c.arg });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + "Using list file: x.lst\n" + USAGE));
	// Two stages write here in turn: c.err while the arguments are read, then the refusal of the
	// number. For -pabc that is the line about the missing number followed by the one saying there
	// is no player number 0.
	EXPECT_EQ(r.err, c.err + "tunepik: there is no player number " + std::to_string(c.number) +
	    ": players are numbered from 1\n");
	EXPECT_FALSE(ReadRecord(box).present);
}

TEST_P(PlayerNumberBelowOne, GivesTheConfigMessageWhenThereIsNoConfig)
{
	RunResult r = Launch(box, { "-w0", GetParam().arg });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + NoConfig(box));
	EXPECT_EQ(r.err, GetParam().err + NO_CONFIG_TOLD);
}

// The number is kept in 16 bits, so 65536 wraps to 0 and is refused like a typed 0, yet without a
// complaint about digits, since it has some. A minus sign is read as part of the number, so -p-2
// is refused as -2.
INSTANTIATE_TEST_SUITE_P(Numbers, PlayerNumberBelowOne, ::testing::Values(
    BelowOneCase{ "zero", "-p0", "", 0 },
    BelowOneCase{ "negative", "-p-2", "", -2 },
    BelowOneCase{ "bare", "-p", NoNumber("-p", "-p2"), 0 },
    BelowOneCase{ "text", "-pabc", NoNumber("-pabc", "-p2"), 0 },
    BelowOneCase{ "slash_zero", "/P0", "", 0 },
    BelowOneCase{ "wrapped_to_zero", "-p65536", "", 0 }),
    [](const ::testing::TestParamInfo<BelowOneCase> &i) { return std::string(i.param.what); });

struct TooManyCase {
	const char *what;
	// The text goes in behind the fake player's own line, so a first line in brackets here belongs
	// to player 1.
	std::string lines;      /* after the fake player's line */
	std::vector<std::string> args;
	int player;
};

static void
PrintTo(const TooManyCase &c, std::ostream *os)
{
	*os << c.what;
}

class TooManyParameters : public E2E, public ::testing::WithParamInterface<TooManyCase> {};

TEST_P(TooManyParameters, NamesThePlayerAndEndsWith1)
{
	WriteConfigAndSong(box, GetParam().lines);
	RunResult r = Launch(box, GetParam().args);

	EXPECT_EQ(r.status, 1) << Describe(r);
	// The message follows the banner directly, with no player line between them: the count is
	// checked before the chosen player is announced.
	EXPECT_EQ(r.out, BANNER + "The parameter line of player " +
	    std::to_string(GetParam().player) + " in TUNEPIK.CFG holds more than 17 parameters.\n" +
	    Read());
}

// The letters a to r are 18, one over the limit. In the second row [-a] belongs to player 1, the
// fake player's path is repeated as player 2, and the 18 numbers stand behind the closing bracket,
// where they count as parameters too.
INSTANTIATE_TEST_SUITE_P(Config, TooManyParameters, ::testing::Values(
    TooManyCase{ "eighteen", "[a b c d e f g h i j k l m n o p q r]\n", { "-w0" }, 1 },
    TooManyCase{ "eighteen_of_player_2", "[-a]\n" + FakePlayer() +
        "\n[] 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n", { "-w0", "-p2" }, 2 }),
    [](const ::testing::TestParamInfo<TooManyCase> &i) { return std::string(i.param.what); });

// The accepted side of the limit that TooManyParameters tests with 18.
TEST_F(E2E, Exactly17ParametersAllReachThePlayer)
{
	std::vector<std::string> want = { FakePlayer() };
	std::string line = "[";

	// Builds the line "[ p1 p2 ... p17]" and the expected arguments together. With the player's
	// path in front and the song behind, want ends up with 1 + 17 + 1 = 19 entries.
	for (int i = 1; i <= 17; i++) {
		line += " p" + std::to_string(i);
		want.push_back("p" + std::to_string(i));
	}
	want.push_back("A.MOD");
	WriteConfigAndSong(box, line + "]\n");
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(ReadRecord(box).argv, want);
}

TEST_F(E2E, NoFilesFoundEndsWith1)
{
	// Neither entry made here may count: A.S3M does not match the default mask *.mod, and dir.mod
	// matches it by name but is a folder.
	WriteConfig(box);
	WriteFile(box, "A.S3M", MODULE);
	MakeDir(box, "dir.mod");
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Searching for *.mod\n0 files found.\n");
}

TEST_F(E2E, EmptyListFileAloneFindsNothing)
{
	WriteConfig(box);
	WriteFile(box, "empty.lst", "");
	RunResult r = Launch(box, { "-w0", "-@empty.lst" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	// No "Searching for *.mod" line is expected: a list file given alone replaces the default
	// mask, so an empty list leaves nothing to play.
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Reading in list-file empty.lst.\n"
	    "The file empty.lst contained 0 files.\n0 files found.\n");
}

struct ListOpenCase {
	const char *what;
	std::vector<std::string> args;
	bool echo;              /* the list file is echoed once, for one mask */
	std::string before;     /* output between the player line and the message */
	std::string name;
};

class ListCannotBeOpened : public E2E, public ::testing::WithParamInterface<ListOpenCase> {};

TEST_P(ListCannotBeOpened, EndsWith255)
{
	WriteConfigAndSong(box);
	// Made for all the rows, though just a_directory names it.
	MakeDir(box, "folder.lst");
	RunResult r = Launch(box, GetParam().args);

	EXPECT_EQ(r.status, 255) << Describe(r);
	// The parentheses are needed because + binds tighter than ?:. Without them the banner would
	// become part of the condition.
	EXPECT_EQ(r.out, BANNER + (GetParam().echo ? "Using list file: " +
	    GetParam().name + "\n" : "") + PlayerLine() + GetParam().before +
	    "There was an error opening the list-file " + GetParam().name + "\n");
	EXPECT_FALSE(ReadRecord(box).present);
}

// Masks are searched before the list file is opened, even when it is named first, so
// after_the_masks expects the search line ahead of the error. When -@ is given twice the last name
// wins: A.MOD is dropped without a message, and gone.lst is the one reported.
INSTANTIATE_TEST_SUITE_P(List, ListCannotBeOpened, ::testing::Values(
    ListOpenCase{ "missing", { "-w0", "-@nope.lst" }, false, "", "nope.lst" },
    ListOpenCase{ "empty_name", { "-w0", "-@" }, false, "", "" },
    ListOpenCase{ "a_directory", { "-w0", "-@folder.lst" }, false, "", "folder.lst" },
    ListOpenCase{ "after_the_masks", { "-w0", "-@nope.lst", "*.mod" }, true,
        "Searching for *.mod\n", "nope.lst" },
    ListOpenCase{ "second_name_used", { "-w0", "-@A.MOD", "-@gone.lst" }, false, "",
        "gone.lst" }),
    [](const ::testing::TestParamInfo<ListOpenCase> &i) { return std::string(i.param.what); });

struct ShortenedCase {
	const char *what;
	std::string list;
	int entries;
	std::string total;      /* what the weights add up to */
	bool slash = false;     /* the list holds a '/' */
};

class ListShortened : public E2E, public ::testing::WithParamInterface<ShortenedCase> {};

/* Weights that never reach the drawn position run the walk off the end of the list. */
TEST_P(ListShortened, EndsWith1)
{
	const ShortenedCase &c = GetParam();
	std::string n = std::to_string(c.entries);

	WriteConfigAndSong(box);
	WriteFile(box, "w.lst", c.list);
	RunResult r = Launch(box, { "-w0", "-@w.lst" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Reading in list-file w.lst.\n"
	    "The file w.lst contained " + n + " files.\n" + n + " files found.\n"
	    "The list-file w.lst seems to have spontaneously shortened.\nWhat gives?\n"
	    "(its weights add up to " + c.total + (c.slash ? "; a list file cuts its paths at "
	    "'/': write them whole in a playlist, whose first line is #EXTM3U, with a line "
	    "#WEIGHT:N before an entry to give it weight N)\n" : "; a list of plain paths, one a "
	    "line, is read as a playlist when its name ends in .m3u)\n"));
	EXPECT_EQ(r.err, Told("The list-file w.lst seems to have spontaneously shortened"));
}

INSTANTIATE_TEST_SUITE_P(List, ListShortened, ::testing::Values(
    ShortenedCase{ "all_weights_zero", "A.MOD 0\nA.MOD,0\n", 2, "0" },
    ShortenedCase{ "negative_total", "A.MOD -5\n", 1, "-5" },
    /* 70000 reads 4464, so the two cancel. */
    ShortenedCase{ "weights_read_16_bits_wide", "A.MOD -4464\nA.MOD 70000\n", 2, "0" },
    /* What find writes: each path a word cut at its first '/' and a weight of 0. */
    ShortenedCase{ "paths_as_find_writes_them", "./mods/a.xm\n./mods/sub/b.xm\n", 2, "0", true },
    /* The weights a Linux path cannot carry in a list file. */
    ShortenedCase{ "weighted_linux_paths", "Amiga/TecnoBallz/area1-game.mod 5\nPC/a.xm 3\n",
        2, "0", true }),
    [](const ::testing::TestParamInfo<ShortenedCase> &i) { return std::string(i.param.what); });

struct VanishedCase {
	const char *what;
	std::string list;
	std::string shown;      /* the path as the message gives it */
};

class Vanished : public E2E, public ::testing::WithParamInterface<VanishedCase> {};

// The list has a single entry, so the draw can have one outcome only and the test does not depend
// on chance.
TEST_P(Vanished, EndsWith1AfterTheDraw)
{
	WriteConfig(box);
	// A path that exists but is a folder has to be reported in the same words as one that is
	// missing.
	MakeDir(box, "DIR.MOD");
	WriteFile(box, "one.lst", GetParam().list);
	RunResult r = Launch(box, { "-w0", "-@one.lst" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Reading in list-file one.lst.\n"
	    "The file one.lst contained 1 files.\n1 files found.\n"
	    "The file \"" + GetParam().shown + "\" seems to have vanished.\n"
	    "Whatever it was you did, stop it!\n"));
}

// The entry is counted as a file before its path is checked, so each row expects "1 files found."
// first. The message shows the path as the list has it, backslash included. A closing bracket ends
// the word but an opening one stays in it, so "[A.MOD] 3" gives "[A.MOD". A line without a word is
// shown whole, with its line end.
INSTANTIATE_TEST_SUITE_P(List, Vanished, ::testing::Values(
    VanishedCase{ "missing_file", "NOPE.MOD\n", "NOPE.MOD" },
    VanishedCase{ "missing_with_weight", "mods\\NOPE.MOD 4\n", "mods\\NOPE.MOD" },
    VanishedCase{ "a_directory", "DIR.MOD\n", "DIR.MOD" },
    VanishedCase{ "no_word", "  ,;\n", "  ,;\n" },
    VanishedCase{ "bracket_in_front", "[A.MOD] 3\n", "[A.MOD" }),
    [](const ::testing::TestParamInfo<VanishedCase> &i) { return std::string(i.param.what); });

struct KeyCase {
	const char *what;
	std::string keys;
	std::string line;
	int status;
};

class AbortKeyToAFile : public E2E, public ::testing::WithParamInterface<KeyCase> {};

/*
 * The abort lines keep their code page 437 bytes where the output is no
 * terminal.  The key comes from the controlling terminal, as standard input
 * is a pipe.
 */
TEST_P(AbortKeyToAFile, PrintsTheAbortLineAndEnds)
{
	RunOptions opt;
	PtyRun run;

	WriteConfigAndSong(box);
	opt.input = "abc\n";
	opt.stdoutfile = box.root + "/out";
	opt.env = { "LC_ALL=C.UTF-8" };
	PtyStart(&run, box, { "-w20000" }, opt);
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "never took the terminal";
	PtyType(&run, GetParam().keys);
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, GetParam().status) << Describe(r);
	EXPECT_EQ(Visible(ReadFile(box, "../out")), Visible(SongHead() + GetParam().line));
	/* An abort is no failure: nothing is told on the terminal, standard error. */
	EXPECT_EQ(r.out.find("tunepik: "), std::string::npos) << Visible(r.out);
	EXPECT_FALSE(ReadRecord(box).present);
}

// Esc is a normal end with status 0, while q in either case ends with 255. Keys typed behind the q
// must change neither the line nor the status.
INSTANTIATE_TEST_SUITE_P(Keys, AbortKeyToAFile, ::testing::Values(
    KeyCase{ "esc", "\x1b", ESC_ABORT, 0 },
    KeyCase{ "Q", "Q", Q_ABORT, 255 },
    KeyCase{ "q", "q", Q_ABORT, 255 },
    KeyCase{ "q_then_more", "qxyz", Q_ABORT, 255 }),
    [](const ::testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.what); });

class PlayerStatus : public E2E, public ::testing::WithParamInterface<int> {};

TEST_P(PlayerStatus, BecomesTheRunsStatus)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	// Tells the fake player which status to end with; the launcher has to pass it on unchanged.
	opt.playerstatus = GetParam();
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, GetParam()) << Describe(r);
	EXPECT_EQ(r.out, SongHead());
	EXPECT_EQ(r.err, "");
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present);
	// The player gets its own path as the first argument and then the song, with nothing between
	// them, as the configuration file has no parameter line here.
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "A.MOD" }));
}

// An exit status has 8 bits, so 0 and 255 are its limits. 255 is also what the launcher gives for
// some ends of its own; the record checked in the test is what tells the two apart.
INSTANTIATE_TEST_SUITE_P(Statuses, PlayerStatus, ::testing::Values(0, 3, 200, 255));

struct StartCase {
	const char *what;
	std::string player;             /* the player line, "@" standing for the sandbox root */
	std::vector<std::pair<std::string, std::string>> files;  /* name under root, kind */
	int status;                     /* the run's status */
	std::string reason;             /* strerror text when it cannot start */
};

class PlayerStart : public E2E, public ::testing::WithParamInterface<StartCase> {};

// Replaces the first "@" and leaves a text without one as it is. That suits a player line, which
// has at most one in these tables; PATH can have several and gets a loop in PlayerOnPath.
static std::string
AtRoot(const Sandbox &box, std::string s)
{
	std::size_t at = s.find('@');

	if (at != std::string::npos)
		s.replace(at, 1, box.root);
	return s;
}

/*
 * Kinds of file made under the root: "fake" a link to the fake player, "sh N"
 * a script that ends with N, "plain" an unexecutable file, "junk" an
 * executable file that no system can load, "dir" a folder.
 */
static void
MakePlayerFile(const Sandbox &box, const std::string &name, const std::string &kind)
{
	// Names count from the sandbox root, not from the folder the run works in, which is run/ below
	// it. No parent folders are made, so a row must list a folder before the files in it. A failed
	// ASSERT leaves this function but not the test that called it.
	std::string path = box.root + "/" + name;

	if (kind == "fake")
		ASSERT_EQ(symlink(FakePlayer().c_str(), path.c_str()), 0);
	else if (kind == "dir")
		ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
	else {
		// For "sh 5" the part from the fourth character on is "5", which gives a script with the
		// line "exit 5". In the junk text the literal is split after \x7f because E is a
		// hexadecimal digit and would otherwise be read as part of the escape.
		std::string body = kind.rfind("sh ", 0) == 0 ? "#!/bin/sh\nexit " + kind.substr(3) + "\n" :
		    kind == "junk" ? "\x7f" "ELF\x01\x01 not really" : "just text\n";

		FILE *f = std::fopen(path.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		std::fwrite(body.data(), 1, body.size(), f);
		std::fclose(f);
		// fopen creates files without execute permission, and the umask can take away more, so the
		// mode is set outright. The file is closed by then, as Linux refuses to run a file that is
		// still open for writing.
		ASSERT_EQ(chmod(path.c_str(), kind == "plain" ? 0644 : 0755), 0);
	}
}

/*
 * What a run of WriteConfigAndSong's files with player prints, when it
 * cannot be started for reason (empty when it can): a player that is not
 * there or may not be run is found out before the search, one that the
 * system cannot load only at the hand-over.
 */
static std::string
StartOut(const std::string &player, const std::string &reason)
{
	if (reason.empty())
		return SongHead(1, player);
	if (reason == "Exec format error")
		return SongHead(1, player) + CannotStart(player, reason);
	return BANNER + PlayerLine(1, player) + CannotStart(player, reason);
}

TEST_P(PlayerStart, EndsAsThePlayerOrWithTheReason)
{
	const StartCase &c = GetParam();
	std::string player = AtRoot(box, c.player);
	RunOptions opt;

	for (const auto &f : c.files)
		MakePlayerFile(box, f.first, f.second);
	WriteFile(box, "TUNEPIK.CFG", player + "\n");
	WriteFile(box, "A.MOD", MODULE);
	opt.playerstatus = 7;
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(r.out, StartOut(player, c.reason));
	EXPECT_EQ(r.err, c.reason.empty() ? "" : CannotStartTold(player, c.reason));
	PlayerRecord rec = ReadRecord(box);
	EXPECT_EQ(rec.present, c.status == 7);
	if (rec.present) {
		EXPECT_EQ(rec.argv, (std::vector<std::string>{ player, "A.MOD" }));
	}
}

// 127 means that nothing was found, 126 that something was found but could not be run. The bare
// name is tried first, then .COM, then .EXE, and a candidate without execute permission is passed
// over: in exe_after_unrunnable_com the script play.EXE runs and gives 6. A name with an extension
// of its own gets none added, but a dot in a folder's name, as in dir.d/play, does not count as
// one.
INSTANTIATE_TEST_SUITE_P(Player, PlayerStart, ::testing::Values(
    StartCase{ "found", "@/play", { { "play", "fake" } }, 7, "" },
    StartCase{ "not_found", "@/nothere", {}, 127, "No such file or directory" },
    StartCase{ "no_such_folder", "@/nofolder/play", {}, 127, "No such file or directory" },
    /* Regression: a file where a folder should be was reported as a missing file. */
    StartCase{ "file_as_folder", "@/plain/play", { { "plain", "plain" } }, 127, "Not a directory" },
    StartCase{ "not_executable", "@/play", { { "play", "plain" } }, 126, "Permission denied" },
    StartCase{ "not_loadable", "@/play", { { "play", "junk" } }, 126, "Exec format error" },
    StartCase{ "a_folder", "@/play", { { "play", "dir" } }, 126, "Permission denied" },
    StartCase{ "with_com", "@/play", { { "play.COM", "fake" } }, 7, "" },
    StartCase{ "with_exe", "@/play", { { "play.EXE", "fake" } }, 7, "" },
    StartCase{ "bare_before_com", "@/play", { { "play", "fake" }, { "play.COM", "sh 5" } }, 7, "" },
    StartCase{ "com_before_exe", "@/play", { { "play.COM", "sh 5" }, { "play.EXE", "sh 6" } }, 5, "" },
    StartCase{ "exe_after_unrunnable_com", "@/play", { { "play.COM", "plain" },
        { "play.EXE", "sh 6" } }, 6, "" },
    StartCase{ "only_unrunnable_exe", "@/play", { { "play.EXE", "plain" } }, 126,
        "Permission denied" },
    StartCase{ "extension_not_added", "@/play.bin", { { "play.bin.COM", "fake" } }, 127,
        "No such file or directory" },
    StartCase{ "dot_in_folder_only", "@/dir.d/play", { { "dir.d", "dir" },
        { "dir.d/play.EXE", "fake" } }, 7, "" },
    StartCase{ "backslashes", "@\\play", { { "play", "fake" } }, 7, "" },
    StartCase{ "trailing_spaces_kept", "@/play  ", { { "play  ", "fake" },
        { "play", "sh 9" } }, 7, "" }),
    [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.what); });

struct PathCase {
	const char *what;
	std::string player;             /* the player line */
	std::string path;               /* PATH, "@" standing for the sandbox root */
	std::vector<std::pair<std::string, std::string>> files;  /* as PlayerStart's; run/ is here */
	int status;                     /* the run's: 7 is the fake player's */
	std::string reason;             /* strerror text when it cannot start */
};

static void
PrintTo(const PathCase &c, std::ostream *os)
{
	*os << c.what;
}

class PlayerOnPath : public E2E, public ::testing::WithParamInterface<PathCase> {};

/* Scripts that end with 5 or 6 stand where the fake player must not be the one found. */
TEST_P(PlayerOnPath, IsFoundAsTheShellFindsIt)
{
	const PathCase &c = GetParam();
	std::string path = c.path;
	RunOptions opt;

	for (std::size_t at; (at = path.find('@')) != std::string::npos;)
		path.replace(at, 1, box.root);
	for (const auto &f : c.files)
		MakePlayerFile(box, f.first, f.second);
	WriteFile(box, "TUNEPIK.CFG", c.player + "\n");
	WriteFile(box, "A.MOD", MODULE);
	opt.env.push_back("PATH=" + path);
	opt.playerstatus = 7;
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(r.out, StartOut(c.player, c.reason));
	EXPECT_EQ(r.err, c.reason.empty() ? "" : CannotStartTold(c.player, c.reason));
	PlayerRecord rec = ReadRecord(box);
	EXPECT_EQ(rec.present, c.status == 7);
	if (rec.present) {
		EXPECT_EQ(rec.argv, (std::vector<std::string>{ c.player, "A.MOD" }));
	}
}

// In extensions_in_each_folder_in_turn a/play.EXE wins over bin/play, because a folder is tried
// with all the extensions before the next one is looked at. In only_what_may_not_run the first
// folder does not exist and the second holds a file without execute permission; the refusal
// outweighs the missing folder, so the result is 126 and not 127.
INSTANTIATE_TEST_SUITE_P(Player, PlayerOnPath, ::testing::Values(
    PathCase{ "on_path", "play", "@/bin", { { "bin", "dir" }, { "bin/play", "fake" } }, 7, "" },
    /* Regression: a bare name ran the program of that name in the current folder. */
    PathCase{ "planted_here_is_not_run", "play", "@/bin", { { "bin", "dir" },
        { "bin/play", "fake" }, { "run/play", "sh 5" } }, 7, "" },
    PathCase{ "planted_here_and_none_on_path", "play", "@/bin", { { "run/play", "sh 5" } },
        127, "No such file or directory" },
    PathCase{ "first_folder_first", "play", "@/a:@/bin", { { "a", "dir" }, { "bin", "dir" },
        { "a/play", "sh 5" }, { "bin/play", "fake" } }, 5, "" },
    PathCase{ "extensions_in_each_folder_in_turn", "play", "@/a:@/bin", { { "a", "dir" },
        { "bin", "dir" }, { "a/play.EXE", "sh 5" }, { "bin/play", "fake" } }, 5, "" },
    /* One that may not be run is passed over, as execvp passes it over. */
    PathCase{ "past_what_may_not_run", "play", "@/noexec:@/dir:@/bin", { { "noexec", "dir" },
        { "dir", "dir" }, { "bin", "dir" }, { "noexec/play", "plain" }, { "dir/play", "dir" },
        { "bin/play", "fake" } }, 7, "" },
    PathCase{ "only_what_may_not_run", "play", "@/nofolder:@/noexec", { { "noexec", "dir" },
        { "noexec/play", "plain" } }, 126, "Permission denied" },
    /* One that the system cannot load ends the search, as it ends execvp's. */
    PathCase{ "stops_at_what_fails_to_run", "play", "@/noexec:@/junk:@/bin", { { "noexec", "dir" },
        { "junk", "dir" }, { "bin", "dir" }, { "noexec/play", "plain" }, { "junk/play", "junk" },
        { "bin/play", "fake" } }, 126, "Exec format error" },
    PathCase{ "empty_folder_is_the_current_one", "play", ":@/bin", { { "bin", "dir" },
        { "bin/play", "fake" }, { "run/play", "sh 5" } }, 5, "" },
    PathCase{ "empty_last_folder", "play", "@/bin:", { { "run/play", "sh 5" } }, 5, "" },
    PathCase{ "empty_path_is_the_current_folder", "play", "", { { "run/play", "sh 5" } }, 5, "" },
    PathCase{ "slash_as_written", "./play", "@/bin", { { "bin", "dir" }, { "bin/play", "fake" },
        { "run/play", "sh 5" } }, 5, "" },
    PathCase{ "folder_in_the_name_not_on_path", "sub/play", "@/bin", { { "bin", "dir" },
        { "bin/sub", "dir" }, { "bin/sub/play", "fake" } }, 127, "No such file or directory" },
    PathCase{ "backslash_makes_a_folder", "sub\\play", "@", { { "sub", "dir" },
        { "sub/play", "fake" } }, 127, "No such file or directory" }),
    [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.what); });

/* Without PATH the system's folders are searched, and the current one is not. */
TEST_F(E2E, PlayerWithoutPathIsLookedForInTheSystemsFolders)
{
	// A decoy in the current folder that ends with 5. The system's own true ends with 0, so the
	// status shows which of the two ran.
	MakePlayerFile(box, "run/true", "sh 5");
	WriteFile(box, "TUNEPIK.CFG", "true\n");
	WriteFile(box, "A.MOD", MODULE);
	// env -u removes PATH altogether. Setting it to nothing would be a different case, since an
	// empty PATH stands for the current folder, as a row of PlayerOnPath shows.
	RunResult r = RunProgram(box, { "/usr/bin/env", "-u", "PATH", Launcher(), "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, SongHead(1, "true"));
}

/* The file named after the message is the one read, wherever it was found. */
TEST_F(E2E, TooFewPlayersNamesTheFileRead)
{
	const std::string xdg = InBox(box, "$R/xdg/tunepik/tunepik.cfg");
	RunOptions opt;

	WriteFile(box, xdg, FakePlayer() + "\n");
	WriteFile(box, "A.MOD", MODULE);
	opt.env.push_back(InBox(box, "XDG_CONFIG_HOME=$R/xdg"));
	RunResult r = Launch(box, { "-w0", "-p2" }, opt);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + TooFew(2, xdg));
	EXPECT_EQ(r.err, TooFewTold(2));
}
