/*
 * Whole collections: masks that reach into folders (wildcards in directory
 * parts, "**") and a mask that names a folder, over a generated tree, with
 * every position drawn once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "harness.h"

/*
 * The draw of a total below 32768 with the seed the time of day gives: the
 * first value of the generator, scaled.  The tests choose the time, and so
 * the position, through a preloaded clock.
 */
static int
PositionFor(unsigned seed, int total)
{
	std::uint32_t s = seed * 22695477u + 1u;

	return (int)(s >> 16 & 0x7FFF) * total / 32768 + 1;
}

/* Returns the nanoseconds after midnight, 1 January 1970, UTC, that draw pos of total. */
static long long
ClockFor(int pos, int total)
{
	for (unsigned seed = 0; seed < 65536; seed++)
		if (PositionFor(seed, total) == pos)
			return seed * 10000000LL;       /* hundredths of a second */
	ADD_FAILURE() << "no seed draws " << pos << " of " << total;
	return 0;
}

/* How a run is started: as the test's user, or as nobody where the test runs as root. */
struct Runner {
	std::vector<std::string> through;       /* the command that starts the launcher, if any */
	std::string launcher = Launcher();
	std::string player = FakePlayer();
	std::string clock = FIXCLOCK_LIB;
};

/* Runs as nobody where the test runs as root; returns false when that is not possible. */
static bool
UnprivilegedRunner(const Sandbox &box, Runner *run)
{
	return Unprivileged(box, &run->through, { &run->launcher, &run->player, &run->clock });
}

/* Writes the configuration that names the runner's player. */
static void
WriteRunnerConfig(const Sandbox &box, const Runner &run)
{
	WriteFile(box, "TUNEPIK.CFG", run.player + "\n");
}

/* Runs the launcher with args, drawing position pos of total. */
static RunResult
DrawAt(const Sandbox &box, const Runner &run, const std::vector<std::string> &args,
    int pos, int total)
{
	std::vector<std::string> argv = run.through;
	RunOptions opt;

	argv.push_back(run.launcher);
	argv.insert(argv.end(), args.begin(), args.end());
	opt.env = Preload(run.clock);
	opt.env.push_back("TZ=UTC0");
	opt.env.push_back("FIXCLOCK_NS=" + std::to_string(ClockFor(pos, total)));
	return RunProgram(box, argv, opt);
}

/*
 * The tree, in the run's folder:
 *   mods/Top.MOD  second.xm  README.txt  cover.png  .dot.mod
 *   mods/Sub One [live]/Song (final).Mod
 *   mods/a/a1.S3M  notes.txt
 *   mods/a/b/deep.it  Deep.mod  deep.mod.gz  loop -> ..
 *   mods/links/to-a -> ../a  links/dangling -> nowhere
 *   mods/.hidden/secret.mod
 *   mods/dir.mod/in.mod
 *   mods/empty/
 *   mods/locked/inlocked.mod, the folder unreadable
 *   other/x.it
 */
static void
MakeTree(const Sandbox &box)
{
	for (const char *f : { "mods/Top.MOD", "mods/second.xm", "mods/README.txt",
	    "mods/cover.png", "mods/.dot.mod", "mods/Sub One [live]/Song (final).Mod",
	    "mods/a/a1.S3M", "mods/a/notes.txt", "mods/a/b/deep.it",
	    "mods/a/b/Deep.mod", "mods/a/b/deep.mod.gz", "mods/.hidden/secret.mod",
	    "mods/dir.mod/in.mod", "mods/locked/inlocked.mod", "other/x.it" })
		WriteFile(box, f, "");
	MakeDir(box, "mods/links");
	MakeDir(box, "mods/empty");
	ASSERT_EQ(symlink("..", (box.dir + "/mods/a/b/loop").c_str()), 0);
	ASSERT_EQ(symlink("../a", (box.dir + "/mods/links/to-a").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", (box.dir + "/mods/links/dangling").c_str()), 0);
	ASSERT_EQ(chmod((box.dir + "/mods/locked").c_str(), 0), 0);
}

struct TreeCase {
	const char *what;
	std::string mask;
	std::set<std::string> found;    /* the paths drawn, as printed */
};

static void
PrintTo(const TreeCase &c, std::ostream *os)
{
	*os << c.what;
}

class TreeMasks : public E2E, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeMasks, DrawEveryFileOnceAtItsPosition)
{
	const TreeCase &c = GetParam();
	const int total = (int)c.found.size();
	std::multiset<std::string> drawn;
	Runner run;

	if (!UnprivilegedRunner(box, &run))
		GTEST_SKIP() << "running as root without /usr/bin/setpriv: a folder "
		    "that cannot be read cannot be made";
	WriteRunnerConfig(box, run);
	MakeTree(box);
	const std::string head = BANNER + PlayerLine(1, run.player) + "Searching for " + c.mask +
	    "\n" + std::to_string(total) + " files found.\n";

	if (total == 0) {
		RunResult r = DrawAt(box, run, { "-w0", c.mask }, 1, 1);

		EXPECT_EQ(r.out, head) << Visible(r.out);
		EXPECT_EQ(r.status, 1) << Describe(r);
		return;
	}
	for (int pos = 1; pos <= total; pos++) {
		RunResult r = DrawAt(box, run, { "-w0", c.mask }, pos, total);
		PlayerRecord rec = ReadRecord(box);
		std::string path = "?";

		ASSERT_EQ(r.out.compare(0, head.size(), head), 0)
		    << "position " << pos << ":\n" << Visible(r.out) << r.err;
		if (r.out.size() > head.size() + 13)
			path = r.out.substr(head.size() + 12, r.out.size() - head.size() - 13);
		EXPECT_EQ(r.out, head + "Now Playing " + path + "\n") << Visible(r.out);
		EXPECT_EQ(r.status, 0) << Describe(r);
		ASSERT_TRUE(rec.present && !rec.argv.empty()) << "position " << pos;
		EXPECT_EQ(rec.argv.back(), Separated(path, '/')) << "position " << pos;
		drawn.insert(path);
	}
	EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()), c.found);
	EXPECT_EQ(drawn.size(), c.found.size()) << "a file was drawn at two positions";
}

INSTANTIATE_TEST_SUITE_P(Collections, TreeMasks, ::testing::Values(
    TreeCase{ "deep_star_any_depth_no_links_no_hidden", "mods/**/*.mod",
        { "mods/Top.MOD", "mods/Sub One [live]/Song (final).Mod", "mods/a/b/Deep.mod",
          "mods/dir.mod/in.mod" } },
    TreeCase{ "deep_star_backslashes_as_typed", "mods\\**\\*.IT",
        { "mods\\a\\b\\deep.it" } },
    TreeCase{ "deep_star_from_here", "**/*.it",
        { "mods/a/b/deep.it", "other/x.it" } },
    TreeCase{ "deep_star_then_literal_part", "mods/**/b/*",
        { "mods/a/b/deep.it", "mods/a/b/Deep.mod", "mods/a/b/deep.mod.gz" } },
    /* A folder that a wildcard part matches is also one that "**" goes into. */
    TreeCase{ "deep_star_then_wildcard_part", "mods/**/?/*.it", { "mods/a/b/deep.it" } },
    /* ... and the wildcard part follows links, the loop too, one level. */
    TreeCase{ "deep_star_then_wildcard_part_at_every_depth", "**/*/*.s3m",
        { "mods/a/a1.S3M", "mods/links/to-a/a1.S3M", "mods/a/b/loop/a1.S3M" } },
    TreeCase{ "deep_star_at_the_end_every_file", "mods/a/**",
        { "mods/a/a1.S3M", "mods/a/notes.txt", "mods/a/b/deep.it", "mods/a/b/Deep.mod",
          "mods/a/b/deep.mod.gz" } },
    /* A wildcard part follows a link, as the shell's would: the mask's depth bounds it. */
    TreeCase{ "star_directory_parts", "mods/*/*/*.S3M",
        { "mods/links/to-a/a1.S3M" } },
    TreeCase{ "star_directory_parts_backslashes", "mods\\*\\*.s3m",
        { "mods\\a\\a1.S3M" } },
    TreeCase{ "literal_part_keeps_its_case", "MODS/?/*.s3m", {} },
    TreeCase{ "question_mark_part", "mods/?/*.s3m", { "mods/a/a1.S3M" } },
    TreeCase{ "wildcard_part_folds_case_keeps_the_name", "mods/SUB*/*",
        { "mods/Sub One [live]/Song (final).Mod" } },
    TreeCase{ "wildcard_then_literal_part_through_a_link", "mods/*/to-a/b/*.it",
        { "mods/links/to-a/b/deep.it" } },
    /* Written out, a link, a hidden folder and brackets are used as typed. */
    TreeCase{ "literal_link_before_deep_star", "mods/links/to-a/**/*.it",
        { "mods/links/to-a/b/deep.it" } },
    TreeCase{ "literal_hidden_folder", "mods/.hidden/*.mod", { "mods/.hidden/secret.mod" } },
    TreeCase{ "wildcard_never_matches_hidden", "mods/*/secret.mod", {} },
    TreeCase{ "literal_part_with_space_and_bracket", "mods/Sub One [live]/*.mod",
        { "mods/Sub One [live]/Song (final).Mod" } },
    TreeCase{ "unreadable_folder", "mods/locked/*.mod", {} },
    TreeCase{ "empty_folder", "mods/empty/**", {} },
    /* A folder: its modules, any depth, by the rules of "**". */
    TreeCase{ "folder", "mods",
        { "mods/Top.MOD", "mods/second.xm", "mods/Sub One [live]/Song (final).Mod",
          "mods/a/a1.S3M", "mods/a/b/deep.it", "mods/a/b/Deep.mod", "mods/a/b/deep.mod.gz",
          "mods/dir.mod/in.mod" } },
    TreeCase{ "folder_with_backslash", "mods\\a\\",
        { "mods\\a\\a1.S3M", "mods\\a\\b\\deep.it", "mods\\a\\b\\Deep.mod",
          "mods\\a\\b\\deep.mod.gz" } },
    TreeCase{ "folder_with_slash", "mods/a/b/",
        { "mods/a/b/deep.it", "mods/a/b/Deep.mod", "mods/a/b/deep.mod.gz" } },
    TreeCase{ "folder_through_a_link", "mods/links/to-a",
        { "mods/links/to-a/a1.S3M", "mods/links/to-a/b/deep.it",
          "mods/links/to-a/b/Deep.mod", "mods/links/to-a/b/deep.mod.gz" } },
    TreeCase{ "folder_here", ".",
        { "./mods/Top.MOD", "./mods/second.xm", "./mods/Sub One [live]/Song (final).Mod",
          "./mods/a/a1.S3M", "./mods/a/b/deep.it", "./mods/a/b/Deep.mod",
          "./mods/a/b/deep.mod.gz", "./mods/dir.mod/in.mod", "./other/x.it" } },
    TreeCase{ "folder_empty", "mods/empty", {} }),
    [](const ::testing::TestParamInfo<TreeCase> &i) { return std::string(i.param.what); });

/* Two masks over one tree: the second's files stand after the first's, each drawn once. */
TEST_F(E2E, TwoTreeMasksInCommandLineOrder)
{
	const std::vector<std::string> masks = { "mods/a/**/*.it", "mods/**/*.s3m" };
	std::vector<std::string> drawn;
	Runner run;

	if (!UnprivilegedRunner(box, &run))
		GTEST_SKIP() << "running as root without /usr/bin/setpriv";
	WriteRunnerConfig(box, run);
	MakeTree(box);
	for (int pos = 1; pos <= 2; pos++) {
		RunResult r = DrawAt(box, run, { "-w0", masks[0], masks[1] }, pos, 2);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.out.find("Searching for mods/a/**/*.it\nSearching for "
		    "mods/**/*.s3m\n2 files found.\n"),
		    BANNER.size() + PlayerLine(1, run.player).size())
		    << Visible(r.out);
		ASSERT_TRUE(rec.present && !rec.argv.empty());
		drawn.push_back(rec.argv.back());
	}
	EXPECT_EQ(drawn, (std::vector<std::string>{ "mods/a/b/deep.it", "mods/a/a1.S3M" }));
}

/*
 * A playlist in a folder of its own, as find and a player write them: each
 * position draws its line's file, relative ones from the playlist's folder.
 */
TEST_F(E2E, PlaylistDrawsEachEntryAtItsPosition)
{
	Runner run;

	WriteRunnerConfig(box, run);
	for (const char *f : { "lists/a b/one [1].mod", "lists/two;2.S3M", "elsewhere/three.xm" })
		WriteFile(box, f, "");
	const std::string three = box.dir + "/elsewhere/three.xm";
	WriteFile(box, "lists/All.M3U", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:10,One\r\n"
	    "a b/one [1].mod\r\n\r\n#EXTINF:20,Two\r\ntwo;2.S3M\r\n" + three + "\r\n");
	const std::vector<std::string> printed = { "lists/a b/one [1].mod", "lists/two;2.S3M",
	    three };
	const std::string head = BANNER + PlayerLine(1, run.player) +
	    "Reading in list-file lists/All.M3U.\n"
	    "The file lists/All.M3U contained 3 files.\n3 files found.\n";

	for (int pos = 1; pos <= 3; pos++) {
		RunResult r = DrawAt(box, run, { "-w0", "-@lists/All.M3U" }, pos, 3);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.out, head + "Now Playing " + printed[pos - 1] + "\n")
		    << "position " << pos << "\n" << Visible(r.out);
		ASSERT_TRUE(rec.present && !rec.argv.empty()) << "position " << pos;
		EXPECT_EQ(rec.argv.back(), printed[pos - 1]);
	}
}

/* A playlist after a mask: its entries stand after the mask's files. */
TEST_F(E2E, PlaylistAfterAMask)
{
	Runner run;
	std::vector<std::string> drawn;

	WriteRunnerConfig(box, run);
	WriteFile(box, "mods/a.mod", "");
	WriteFile(box, "mods/list.m3u8", "b.mod\n");
	WriteFile(box, "mods/b.mod", "");
	for (int pos = 1; pos <= 2; pos++) {
		RunResult r = DrawAt(box, run, { "-w0", "mods/a.*", "-@mods/list.m3u8" }, pos, 2);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.status, 0) << Describe(r) << Visible(r.out);
		ASSERT_TRUE(rec.present && !rec.argv.empty());
		drawn.push_back(rec.argv.back());
	}
	EXPECT_EQ(drawn, (std::vector<std::string>{ "mods/a.mod", "mods/b.mod" }));
}
