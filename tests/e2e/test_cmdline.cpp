/*
 * The command line as a shell hands it over: absolute masks, the end of the
 * options, the options that begin with '/', help and version.
 */
#include "harness.h"

/* The guide that --help prints after the usage text. */
static const std::string GUIDE =
    "\n"
    "Keys during the countdown: Esc calls the run off (status 0), Q calls it off\n"
    "(status 255), and any other key starts the player at once.\n"
    "TUNEPIK.CFG, its name in any case, is looked for in the current folder, then\n"
    "in $XDG_CONFIG_HOME/tunepik/, or without that variable ~/.config/tunepik/.\n"
    "A list file names a module a line, with an optional weight: mods\\intro.mod 5\n"
    "A playlist (*.m3u, *.m3u8) names one a line, relative to its own folder.\n"
    "--no-repeat[=N] leaves the last N picks (1000) out of the draw; they are kept\n"
    "in $XDG_STATE_HOME/tunepik/history (~/.local/state/...) or --history=FILE.\n"
    "An argument that begins with / is a mask when its first folder exists, and\n"
    "every argument after -- is a mask.  The whole story: man tunepik\n"
    "--random-source=FILE takes the random numbers from FILE, not the kernel.\n";

/* In the rows "$D" stands for the run's folder as an absolute path. */
struct ArgsCase {
	const char *what;
	std::vector<std::string> args;
	std::string out;        /* after the banner, or the whole output when banner is false */
	int status;
	std::string handed;     /* the module the player got, or "" when it never ran */
	bool banner = true;
};

static void
PrintTo(const ArgsCase &c, std::ostream *os)
{
	*os << c.what;
}

class Arguments : public E2E, public ::testing::WithParamInterface<ArgsCase> {};

/*
 * The run's folder holds A.MOD, -dash.s3m, a list file x naming A.MOD, and
 * a configuration whose second player takes the parameter -two.
 */
TEST_P(Arguments, TakeMasksAndOptionsAsAShellHandsThemOver)
{
	const ArgsCase &c = GetParam();

	WriteConfig(box, FakePlayer() + "\n[-two]\n");
	WriteFile(box, "A.MOD", "");
	WriteFile(box, "-dash.s3m", "");
	WriteFile(box, "x", "A.MOD\n");
	std::vector<std::string> args;
	for (const std::string &a : c.args)
		args.push_back(InBox(box, a));
	RunResult r = Launch(box, args);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible((c.banner ? BANNER : "") + InBox(box, c.out)));
	EXPECT_EQ(r.err, "");
	if (c.handed.empty()) {
		EXPECT_FALSE(rec.present);
	} else {
		ASSERT_TRUE(rec.present);
		EXPECT_EQ(rec.argv.back(), InBox(box, c.handed));
	}
}

static const std::string P1 = PlayerLine();

INSTANTIATE_TEST_SUITE_P(CommandLine, Arguments, ::testing::Values(
    ArgsCase{ "absolute_mask_with_wildcard", { "-w0", "$D/*.MOD" },
        P1 + "Searching for $D/*.MOD\n1 files found.\nNow Playing $D/A.MOD\n", 0, "$D/A.MOD" },
    ArgsCase{ "absolute_mask_without_wildcard", { "-w0", "$D/A.MOD" },
        P1 + "Searching for $D/A.MOD\n1 files found.\nNow Playing $D/A.MOD\n", 0, "$D/A.MOD" },
    /* The first component ends at a backslash as well. */
    ArgsCase{ "absolute_mask_with_backslashes", { "-w0", "$D\\*.MOD" },
        P1 + "Searching for $D\\*.MOD\n1 files found.\nNow Playing $D\\A.MOD\n", 0, "$D/A.MOD" },
    /* A mask of a folder that does not exist is still a mask, searched and empty. */
    ArgsCase{ "absolute_mask_below_no_folder", { "-w0", "$D/none/*/x.it" },
        P1 + "Searching for $D/none/*/x.it\n0 files found.\n", 1, "" },
    ArgsCase{ "root_folder_alone", { "-w0", "/" }, USAGE, 1, "" },
    ArgsCase{ "absolute_path_under_no_folder", { "-w0", "/nonexistent/x.mod" }, USAGE, 1, "" },
    ArgsCase{ "slash_wait", { "/w40", "-w0" },
        P1 + "Searching for *.mod\n1 files found.\nNow Playing A.MOD\n", 0, "A.MOD" },
    ArgsCase{ "slash_player", { "-w0", "/p2", "A.MOD" },
        PlayerLine(2) + "Searching for A.MOD\n1 files found.\nNow Playing A.MOD\n", 0, "A.MOD" },
    ArgsCase{ "slash_list", { "-w0", "/@x" },
        P1 + "Reading in list-file x.\nThe file x contained 1 files.\n1 files found.\n"
        "Now Playing A.MOD\n", 0, "A.MOD" },
    ArgsCase{ "end_of_options", { "-w0", "--", "-dash.s3m" },
        P1 + "Searching for -dash.s3m\n1 files found.\nNow Playing -dash.s3m\n", 0,
        "./-dash.s3m" },
    ArgsCase{ "options_after_the_end_are_masks", { "-w0", "--", "--", "-x", "/w1", "A.MOD" },
        P1 + "Searching for --\nSearching for -x\nSearching for /w1\nSearching for A.MOD\n"
        "1 files found.\nNow Playing A.MOD\n", 0, "A.MOD" },
    ArgsCase{ "help", { "--help" }, USAGE + GUIDE, 0, "" },
    ArgsCase{ "help_ends_the_reading", { "-w0", "--help", "-x", "--version" },
        USAGE + GUIDE, 0, "" },
    ArgsCase{ "version", { "--version" }, "tunepik 2.1\n", 0, "", false },
    ArgsCase{ "version_after_good_ones", { "-w0", "-p2", "A.MOD", "--version", "-x" },
        "tunepik 2.1\n", 0, "", false },
    ArgsCase{ "version_after_a_bad_option", { "-x", "--version" }, USAGE, 1, "" },
    ArgsCase{ "version_after_the_end", { "-w0", "--", "--version", "A.MOD" },
        P1 + "Searching for --version\nSearching for A.MOD\n1 files found.\n"
        "Now Playing A.MOD\n", 0, "A.MOD" },
    ArgsCase{ "other_long_option", { "--foo" }, USAGE, 1, "" },
    ArgsCase{ "long_option_by_slash", { "/-help" }, USAGE, 1, "" },
    ArgsCase{ "short_help_is_no_option", { "-h" }, USAGE, 1, "" }),
    [](const ::testing::TestParamInfo<ArgsCase> &i) { return std::string(i.param.what); });
