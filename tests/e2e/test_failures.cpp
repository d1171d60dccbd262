/*
 * The failures that end a run, told on standard error as well when standard
 * output goes elsewhere: once, as one line, and never twice in one file.
 */
#include <unistd.h>

#include "harness.h"

/* In the rows "$D" stands for the run's folder as an absolute path. */
struct FailCase {
	const char *what;
	std::string config;     /* TUNEPIK.CFG: "" WriteConfig's, "-" none */
	std::string list;       /* songs.lst, when not empty */
	std::vector<std::string> args;
	std::string out;        /* after the banner */
	int status;
	std::string told;       /* the line that repeats the failure on standard error */
	std::string own = "";   /* what the run writes there anyway, before it */
};

/* The out of a row without a configuration file: what NoConfig says for the run's folder. */
static const std::string NOCONFIG = "(no configuration)";

/* The row's output after the banner, for the run in box. */
static std::string
OutOf(const Sandbox &box, const FailCase &c)
{
	return c.out == NOCONFIG ? NoConfig(box) : InBox(box, c.out);
}

static void
PrintTo(const FailCase &c, std::ostream *os)
{
	*os << c.what;
}

class Failure : public E2E, public ::testing::WithParamInterface<FailCase> {
protected:
	void
	Write(const FailCase &c)
	{
		if (c.config.empty())
			WriteConfig(box);
		else if (c.config != "-")
			WriteFile(box, "TUNEPIK.CFG", InBox(box, c.config));
		WriteFile(box, "A.MOD", MODULE);
		if (!c.list.empty())
			WriteFile(box, "songs.lst", c.list);
	}
};

/* Regression: with standard output redirected, a run that failed ended without a word. */
TEST_P(Failure, IsToldOnStandardErrorWhenStandardOutputGoesElsewhere)
{
	const FailCase &c = GetParam();

	Write(c);
	for (const char *to : { "", "/dev/null" }) {
		RunOptions opt;

		opt.stdoutfile = to;
		RunResult r = Launch(box, c.args, opt);

		EXPECT_EQ(r.status, c.status) << to << ": " << Describe(r);
		if (*to == '\0') {
			EXPECT_EQ(Visible(r.out), Visible(BANNER + OutOf(box, c)));
		}
		EXPECT_EQ(Visible(r.err), Visible(c.own + InBox(box, c.told))) << to;
		EXPECT_FALSE(ReadRecord(box).present);
	}
}

/* Both outputs in one file: every message once, as it always was. */
TEST_P(Failure, IsToldOnceWhenBothGoToOneFile)
{
	const FailCase &c = GetParam();
	std::vector<std::string> argv = { "/bin/sh", "-c", "exec \"$0\" \"$@\" >log 2>&1",
	    Launcher() };

	Write(c);
	argv.insert(argv.end(), c.args.begin(), c.args.end());
	RunResult r = RunProgram(box, argv);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(Visible(ReadFile(box, "log")), Visible(BANNER + OutOf(box, c) + c.own));
	EXPECT_EQ(r.out + r.err, "");
}

static const std::string P1 = PlayerLine();
static const std::string NOTFOUND = "No such file or directory";

INSTANTIATE_TEST_SUITE_P(Ends, Failure, ::testing::Values(
    FailCase{ "no_configuration", "-", "", { "-w0" }, NOCONFIG, 1, NO_CONFIG_TOLD },
    FailCase{ "list_missing", "", "", { "-w0", "-@missing.rnd" },
        P1 + "There was an error opening the list-file missing.rnd\n", 255,
        Told("There was an error opening the list-file missing.rnd", NOTFOUND) },
    /* A line feed in a name cannot make the line two. */
    FailCase{ "list_name_with_a_line_feed", "", "", { "-w0", "-@a\nb" },
        P1 + "There was an error opening the list-file a\nb\n", 255,
        Told("There was an error opening the list-file a?b", NOTFOUND) },
    /* A full stop that ends a name is the name's. */
    FailCase{ "list_a_folder", "", "", { "-w0", "-@." },
        P1 + "There was an error opening the list-file .\n", 255,
        Told("There was an error opening the list-file .", "Is a directory") },
    FailCase{ "no_module", "", "", { "-w0", "*.xm" },
        P1 + "Searching for *.xm\n0 files found.\n", 1, Told("0 files found") },
    FailCase{ "too_few_players", "", "", { "-w0", "-p2" }, TooFew(2), 1, TooFewTold(2) },
    FailCase{ "too_many_parameters", FakePlayer() + "\n[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18]\n",
        "", { "-w0" }, "The parameter line of player 1 in TUNEPIK.CFG holds more than 17 "
        "parameters.\n" + Read(), 1,
        Told("The parameter line of player 1 in TUNEPIK.CFG holds more than 17 parameters") },
    FailCase{ "list_shortened", "", "A.MOD 0\n", { "-w0", "-@songs.lst" },
        P1 + "Reading in list-file songs.lst.\nThe file songs.lst contained 1 files.\n"
        "1 files found.\nThe list-file songs.lst seems to have spontaneously shortened.\n"
        "What gives?\n(its weights add up to 0; a list of plain paths, one a line, is read "
        "as a playlist when its name ends in .m3u)\n", 1,
        Told("The list-file songs.lst seems to have spontaneously shortened") },
    FailCase{ "module_vanished", "", "gone.mod\n", { "-w0", "-@songs.lst" },
        P1 + "Reading in list-file songs.lst.\nThe file songs.lst contained 1 files.\n"
        "1 files found.\nThe file \"gone.mod\" seems to have vanished.\n"
        "Whatever it was you did, stop it!\n", 1,
        Told("The file \"gone.mod\" seems to have vanished", NOTFOUND) },
    /* A player that would not start is found out before anything is searched. */
    FailCase{ "player_missing", "$D/nothere\n", "", { "-w0" },
        PlayerLine(1, "$D/nothere") + CannotStart("$D/nothere", NOTFOUND), 127,
        CannotStartTold("$D/nothere", NOTFOUND) },
    /* The line on standard error shows the blank, and what a blank there means. */
    FailCase{ "player_with_a_parameter", "nothere -q\n", "", { "-w0" },
        PlayerLine(1, "nothere -q") + CannotStart("nothere -q", NOTFOUND), 127,
        "tunepik: The player 'nothere -q' could not be started: " + NOTFOUND +
        " (its parameters go on a [\xE2\x80\xA6] line under it)\n" },
    FailCase{ "player_with_a_blank_after_it", "$D/A.MOD \n", "", { "-w0" },
        PlayerLine(1, "$D/A.MOD ") + CannotStart("$D/A.MOD ", NOTFOUND), 127,
        CannotStartTold("$D/A.MOD ", NOTFOUND) },
    FailCase{ "player_not_executable", "$D/A.MOD\n", "", { "-w0" },
        PlayerLine(1, "$D/A.MOD") + CannotStart("$D/A.MOD", "Permission denied"), 126,
        CannotStartTold("$D/A.MOD", "Permission denied") },
    /* These say so on standard error already, and once is enough. */
    FailCase{ "bad_option", "", "", { "-x" }, USAGE, 1, "", Unknown("-x") },
    FailCase{ "player_below_one", "", "", { "-w0", "-p0" }, USAGE, 1, "",
        "tunepik: there is no player number 0: players are numbered from 1\n" },
    FailCase{ "random_source_missing", "", "", { "-w0", "--random-source=nope" }, "", 1, "",
        "tunepik: nope: " + NOTFOUND + "\n" }),
    [](const ::testing::TestParamInfo<FailCase> &i) { return std::string(i.param.what); });

/* Standard output and standard error on one terminal: nothing is said twice. */
TEST_F(E2E, FailureOnTheTerminalIsToldOnce)
{
	PtyRun run;

	WriteConfig(box);
	PtyStart(&run, box, { "-w0", "*.xm" });
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(OnTty(BANNER + P1 + "Searching for *.xm\n0 files found.\n")));
}

/*
 * Regression: a player that could not start was found out after the
 * search, the countdown and the history's record.
 */
TEST_F(E2E, PlayerThatWouldNotStartEndsTheRunBeforeTheSearch)
{
	const std::string player = box.root + "/nothere";

	WriteFile(box, "TUNEPIK.CFG", player + "\n");
	WriteFile(box, "mods/A.MOD", MODULE);
	WriteFile(box, "songs.lst", "mods\\A.MOD\n");
	RunResult r = Launch(box, { "-w0", "--history=hist", "mods", "-@songs.lst" });

	EXPECT_EQ(r.status, 127) << Describe(r);
	EXPECT_EQ(r.out, BANNER + "Using list file: songs.lst\n" + PlayerLine(1, player) +
	    CannotStart(player, NOTFOUND));
	EXPECT_EQ(r.err, CannotStartTold(player, NOTFOUND));
	EXPECT_NE(access((box.dir + "/hist").c_str(), F_OK), 0) << "the history was written";
	EXPECT_FALSE(ReadRecord(box).present);
}
