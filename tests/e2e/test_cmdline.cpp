/*
 * The command line as a shell hands it over: absolute masks, the end of the
 * options, the options that begin with '/', help and version.
 */
#include "harness.h"

/* What --help prints after the banner. */
static const std::string HELP =
    "\n"
    "Usage: tunepik [-wN] [-pN] [-@LIST] [-nK] [--print [-z]] [--] [MASK ...]\n"
    "       tunepik --help | --version\n"
    "\n"
    "Picks one module at random, weighted, from the files the masks find and\n"
    "the entries of a list file, shows its title, counts down, and hands it to\n"
    "the player that TUNEPIK.CFG names.  Without a mask or -@, *.mod is searched.\n"
    "\n"
    "  -@LIST     take modules from the list file LIST as well; -@- reads\n"
    "             standard input, and a pipe is read as a playlist\n"
    "  -pN        use player N of TUNEPIK.CFG (default 1)\n"
    "  -wN        count down N clock ticks, 18.2 a second (default 19)\n"
    "  --random-source=FILE\n"
    "             take the random numbers from FILE instead of the kernel\n"
    "  --no-repeat[=N]\n"
    "             leave the last N picks (1000) out of the draw\n"
    "  --history=FILE\n"
    "             keep the picks in FILE, not $XDG_STATE_HOME/tunepik/history\n"
    "  --print    print the pick's path instead of playing it, and no other line\n"
    "  -z, --null end each path printed with a NUL instead of a line feed\n"
    "  -nK, --count=K\n"
    "             K different picks, drawn one after another (K from 1 to\n"
    "             1000000), printed or handed to the player all at once\n"
    "  --         every argument after it is a mask\n"
    "  --help     print this help;  --version  print the version\n"
    "Options may begin with / as well, and the number follows the letter in the\n"
    "same argument: -w40, not -w 40.  A mask is a file mask such as '*.mod' or\n"
    "'mods/**/*.xm', or a folder; an argument that begins with / is a mask when\n"
    "its first folder exists.\n"
    "\n"
    "Keys during the countdown: Esc calls the run off (status 0), Q calls it off\n"
    "(status 255), and any other key starts the player at once.\n"
    "\n"
    "TUNEPIK.CFG, its name in any case, is looked for in the current folder, then\n"
    "in $XDG_CONFIG_HOME/tunepik/ (or ~/.config/tunepik/), in tunepik/ in each\n"
    "folder of $XDG_CONFIG_DIRS (or /etc/xdg), then in share/tunepik/ beside the\n"
    "program's folder, where cmake --install puts one naming xmp, openmpt123\n"
    "and mikmod.  One owned by another user, or that anyone may write, is not used.\n"
    "Each player line names a player, looked for along PATH unless it has a folder,\n"
    "and a line [-a -b] after it gives the player's parameters.\n"
    "\n"
    "A list file names a module a line, with an optional weight: mods\\intro.mod 5\n"
    "A playlist (*.m3u, *.m3u8) names one a line, relative to its own folder;\n"
    "a line #WEIGHT:N before an entry gives it weight N (0 to 1000000000).\n"
    "\n"
    "The whole story: man tunepik\n";

/* In the rows "$D" stands for the run's folder as an absolute path. */
struct ArgsCase {
	// Becomes the name of the generated test through the lambda at the end of the table, so it may
	// hold only letters, digits and underscores, and no two rows may share one.
	const char *what;
	// Each row that gets as far as playing has -w0 in it, because the default countdown of 19
	// ticks at 18.2 a second would add about one second to each of them.
	std::vector<std::string> args;
	std::string out;        /* after the banner, or the whole output when banner is false */
	int status;
	// Kept apart from the path in out because the two can differ: a mask typed with a backslash
	// prints $D\A.MOD but hands over $D/A.MOD, and -dash.s3m is handed over as ./-dash.s3m, which
	// a player cannot take for an option.
	std::string handed;     /* the module the player got, or "" when it never ran */
	// Compared in every row, so a row that leaves it out demands that nothing is written there.
	std::string err = "";   /* standard error */
	// The rows are filled in by position, so one that sets this must write err as well, even when
	// it is empty, as the version rows do.
	bool banner = true;
};

// GoogleTest finds this by the type of its argument and prints the row's name in its messages
// instead of the raw bytes of the struct. It has to stay in the namespace of ArgsCase.
static void
PrintTo(const ArgsCase &c, std::ostream *os)
{
	*os << c.what;
}

// E2E brings the box and the parameter interface brings GetParam(). GoogleTest builds a new object
// of this class for each row.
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
	// The leading dash makes the name look like an option, and the ending keeps it out of *.mod.
	// In each row that plays, just one module is found, so the random pick is certain and no
	// --random-source is needed.
	WriteFile(box, "-dash.s3m", "");
	WriteFile(box, "x", "A.MOD\n");
	std::vector<std::string> args;
	// The rows are written before the folder of the run is known, so "$D" is replaced only here,
	// and in the expected texts below.
	for (const std::string &a : c.args)
		args.push_back(InBox(box, a));
	RunResult r = Launch(box, args);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible((c.banner ? BANNER : "") + InBox(box, c.out)));
	EXPECT_EQ(r.err, InBox(box, c.err));
	if (c.handed.empty()) {
		EXPECT_FALSE(rec.present);
	} else {
		// An assertion that ends the test, since without a record there are no arguments for the
		// next line to look at.
		ASSERT_TRUE(rec.present);
		// Only the last argument is compared, so the parameter -two that the second player gets
		// ahead of the module does not disturb the slash_player row.
		EXPECT_EQ(rec.argv.back(), InBox(box, c.handed));
	}
}

// Stands first in the expected output of the rows that search with player 1; slash_player spells
// out PlayerLine(2) instead.
static const std::string P1 = PlayerLine();

// An argument that begins with '/' is a mask when its first folder exists, and otherwise an
// option: $D/A.MOD is searched, /p2 selects a player, and /nonexistent/x.mod is an unknown option
// with status 1. After -- even /w1 is a mask. Order matters for --help and --version, which end
// the reading: "--version -x" prints the version with status 0, while "-x --version" stops at -x
// with status 1. A mask that names nothing is reported on standard error, yet the status stays 0
// as long as another mask finds a file.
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
        P1 + "Searching for $D/none/*/x.it\n0 files found.\n", 1, "",
        "tunepik: $D/none/*/x.it: No such file or directory\n" + Told("0 files found") },
    ArgsCase{ "root_folder_alone", { "-w0", "/" }, USAGE, 1, "", Unknown("/") },
    ArgsCase{ "absolute_path_under_no_folder", { "-w0", "/nonexistent/x.mod" }, USAGE, 1, "",
        Unknown("/nonexistent/x.mod") },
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
        "1 files found.\nNow Playing A.MOD\n", 0, "A.MOD",
        "tunepik: --: No such file or directory\ntunepik: -x: No such file or directory\n"
        "tunepik: /w1: No such file or directory\n" },
    ArgsCase{ "help", { "--help" }, HELP, 0, "" },
    ArgsCase{ "help_ends_the_reading", { "-w0", "--help", "-x", "--version" }, HELP, 0, "" },
    ArgsCase{ "version", { "--version" }, "tunepik 2.1\n", 0, "", "", false },
    ArgsCase{ "version_after_good_ones", { "-w0", "-p2", "A.MOD", "--version", "-x" },
        "tunepik 2.1\n", 0, "", "", false },
    ArgsCase{ "version_after_a_bad_option", { "-x", "--version" }, USAGE, 1, "", Unknown("-x") },
    ArgsCase{ "version_after_the_end", { "-w0", "--", "--version", "A.MOD" },
        P1 + "Searching for --version\nSearching for A.MOD\n1 files found.\n"
        "Now Playing A.MOD\n", 0, "A.MOD", "tunepik: --version: No such file or directory\n" },
    ArgsCase{ "other_long_option", { "--foo" }, USAGE, 1, "", Unknown("--foo") },
    ArgsCase{ "long_option_by_slash", { "/-help" }, USAGE, 1, "", Unknown("/-help") },
    ArgsCase{ "short_help_is_no_option", { "-h" }, USAGE, 1, "", Unknown("-h") }),
    [](const ::testing::TestParamInfo<ArgsCase> &i) { return std::string(i.param.what); });

/* Regression: --help began with the invalid-parameters text and named files that do not exist. */
TEST_F(E2E, HelpSaysNothingOfTheUsageText)
{
	// The help row above already compares the whole text, so this test looks only for old wording
	// and for line width, and goes on holding when HELP is edited.
	RunResult r = Launch(box, { "--help" });

	// The search is case-sensitive, so the plain "tunepik" of the usage lines does not count as a
	// find.
	for (const char *stale : { "invalid", "Tunepik.Exe", "Tunepik.Doc", "filmask.002" })
		EXPECT_EQ(r.out.find(stale), std::string::npos) << stale;
	for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
		end = r.out.find('\n', at);
		// The difference leaves out the line feed, so an empty line counts as 0, and it is a
		// number of bytes. The banner's lines are measured too, as the loop starts at the first
		// byte of the output.
		EXPECT_LE(end - at, 79u) << r.out.substr(at, end - at);
	}
}
