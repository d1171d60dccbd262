/*
 * Whole collections: masks that reach into folders (wildcards in directory
 * parts, "**") and a mask that names a folder, over a generated tree, with
 * every position drawn once.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "harness.h"

/* How a run is started: as the test's user, or as nobody where the test runs as root. */
struct Runner {
	std::vector<std::string> through;       /* the command that starts the launcher, if any */
	std::string launcher = Launcher();
	std::string player = FakePlayer();
};

/* Runs as nobody where the test runs as root; returns false when that is not possible. */
static bool
UnprivilegedRunner(const Sandbox &box, Runner *run)
{
	return Unprivileged(box, &run->through, { &run->launcher, &run->player });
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

	/* Outside the run's folder, where no mask finds it. */
	WriteFile(box, "../draw", DrawBytes(pos, total));
	argv.push_back(run.launcher);
	argv.push_back("--random-source=" + box.root + "/draw");
	argv.insert(argv.end(), args.begin(), args.end());
	return RunProgram(box, argv);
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

/* Why a test of the tree is skipped. */
static const char NOTREE[] = "running as root without /usr/bin/setpriv: a folder that cannot "
    "be read cannot be made";

/*
 * Makes the tree, and the configuration for run as UnprivilegedRunner makes
 * it.  Returns false when it cannot.
 */
static bool
TreeRunner(const Sandbox &box, Runner *run)
{
	if (!UnprivilegedRunner(box, run))
		return false;
	WriteRunnerConfig(box, *run);
	MakeTree(box);
	return true;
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

	if (!TreeRunner(box, &run))
		GTEST_SKIP() << NOTREE;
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
    /* ... and the wildcard part follows links, but not the loop back up into mods/a. */
    TreeCase{ "deep_star_then_wildcard_part_at_every_depth", "**/*/*.s3m",
        { "mods/a/a1.S3M", "mods/links/to-a/a1.S3M" } },
    /* Regression: a path that several "**" could split was found once for every split. */
    TreeCase{ "two_deep_stars_each_path_once", "mods/**/*/**/*.it",
        { "mods/a/b/deep.it", "mods/links/to-a/b/deep.it" } },
    TreeCase{ "two_deep_stars_from_here_each_path_once", "**/*/**/*.it",
        { "mods/a/b/deep.it", "other/x.it", "mods/links/to-a/b/deep.it" } },
    /* Regression: wildcard parts went round the loop as often as the mask had them. */
    TreeCase{ "star_parts_never_round_a_loop", "mods/*/*/*/*/*/*/*/*/*/*/*/*/*/*.S3M", {} },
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

struct UnsearchedCase {
	const char *what;
	std::string mask;
	std::string reason;     /* why it cannot be searched at all, or "" when it can */
};

static void
PrintTo(const UnsearchedCase &c, std::ostream *os)
{
	*os << c.what;
}

class UnsearchedMask : public E2E, public ::testing::WithParamInterface<UnsearchedCase> {};

/*
 * Regression: a mask whose folder could not be opened found nothing without
 * saying why.  A mask after it still finds its file.
 */
TEST_P(UnsearchedMask, IsNamedOnStandardErrorWithTheReason)
{
	const UnsearchedCase &c = GetParam();
	Runner run;

	if (!TreeRunner(box, &run))
		GTEST_SKIP() << NOTREE;
	RunResult r = DrawAt(box, run, { "-w0", c.mask, "other/x.it" }, 1, 1);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine(1, run.player) + "Searching for " + c.mask +
	    "\nSearching for other/x.it\n1 files found.\nNow Playing other/x.it\n");
	EXPECT_EQ(r.err, c.reason.empty() ? "" : "tunepik: " + c.mask + ": " + c.reason + "\n");
}

static const std::string NOTFOUND = "No such file or directory";

INSTANTIATE_TEST_SUITE_P(Collections, UnsearchedMask, ::testing::Values(
    UnsearchedCase{ "folder_missing", "nodir/*.mod", NOTFOUND },
    UnsearchedCase{ "folder_below_missing", "mods/a/zz/*.mod", NOTFOUND },
    UnsearchedCase{ "folder_a_file", "mods/Top.MOD/*.mod", "Not a directory" },
    UnsearchedCase{ "folder_unreadable", "mods/locked/*.mod", "Permission denied" },
    UnsearchedCase{ "file_in_an_unreadable_folder", "mods/locked/inlocked.mod",
        "Permission denied" },
    UnsearchedCase{ "folder_mask_missing", "songs", NOTFOUND },
    UnsearchedCase{ "folder_mask_a_file", "mods/Top.MOD/", "Not a directory" },
    UnsearchedCase{ "folder_mask_unreadable", "mods/locked", "Permission denied" },
    /* Without wildcards a mask names one thing, and says when it is not there. */
    UnsearchedCase{ "file_missing", "mods/none.mod", NOTFOUND },
    UnsearchedCase{ "file_a_dangling_link", "mods/links/dangling", NOTFOUND },
    /* These are searched, and find nothing. */
    UnsearchedCase{ "folder_missing_below_a_wildcard", "mods/*/none/*.mod", "" },
    UnsearchedCase{ "nothing_matches", "mods/*.zzz", "" },
    UnsearchedCase{ "folder_mask_empty", "mods/empty", "" },
    UnsearchedCase{ "file_hidden", "mods/.dot.mod", "" }),
    [](const ::testing::TestParamInfo<UnsearchedCase> &i) { return std::string(i.param.what); });

/* With every mask unsearched, the run ends as it always did, and says why as well. */
TEST_F(E2E, UnsearchedMasksAloneFindNothing)
{
	Runner run;

	WriteRunnerConfig(box, run);
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = DrawAt(box, run, { "-w0", "songs/*.mod", "songs" }, 1, 1);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine(1, run.player) + "Searching for songs/*.mod\n"
	    "Searching for songs\n0 files found.\n");
	EXPECT_EQ(r.err, "tunepik: songs/*.mod: " + NOTFOUND + "\ntunepik: songs: " + NOTFOUND +
	    "\n" + Told("0 files found"));
}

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

/* The names in the folder at path, "." and ".." left out, in the order the directory gives them. */
static std::vector<std::string>
DirOrder(const std::string &path)
{
	std::vector<std::string> names;
	DIR *d = opendir(path.c_str());
	struct dirent *e;

	while (d != nullptr && (e = readdir(d)) != nullptr)
		if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
			names.push_back(e->d_name);
	if (d != nullptr)
		closedir(d);
	return names;
}

/* Returns the real-time clock, waiting first until a second has just begun. */
static struct timespec
NewSecond()
{
	struct timespec t;

	clock_gettime(CLOCK_REALTIME, &t);
	usleep((useconds_t)((1000000000L - t.tv_nsec) / 1000 + 20000));
	clock_gettime(CLOCK_REALTIME, &t);
	return t;
}

/*
 * Regression: where file times are whole seconds, a folder whose file was
 * renamed between the passes, within the second of its last change, kept
 * its stamp, and the walk took the renamed file for the one its checkpoint
 * named by its inode alone, though a file added before it had moved every
 * position on.  Directories that keep their names in hash order place the
 * renamed file where the old one stood, when its new name's hash is the
 * next; the draw is of the old file's position, and it must give what a
 * walk from the start of the folder as it is gives.
 */
TEST_F(E2E, FileRenamedUnseenIsNotTakenForTheOneAtItsCheckpoint)
{
	const int files = 40, candidates = 400;
	std::vector<std::string> order, now;
	std::string renamed, to, added;
	int selected = 0;

	/* Where names fall in the directory's order, seen in a folder of its own. */
	for (int i = 0; i < files; i++)
		WriteFile(box, "probe/m" + std::to_string(i) + ".mod", "");
	for (int i = 0; i < candidates; i++)
		WriteFile(box, "probe/c" + std::to_string(i) + ".mod", "");
	order = DirOrder(box.dir + "/probe");
	for (std::size_t i = 0, m = 0; i + 1 < order.size() && to.empty(); i++) {
		if (order[i][0] != 'm')
			continue;
		m++;
		if (order[i + 1][0] == 'c' && !added.empty()) {
			renamed = order[i];
			to = order[i + 1];
			selected = (int)m;
		} else if (order[i + 1][0] == 'c')
			added = order[i + 1];
	}
	if (to.empty())
		GTEST_SKIP() << "this file system keeps no order of names to rename into";

	WriteConfig(box);
	for (int i = 0; i < files; i++)
		WriteFile(box, "d/m" + std::to_string(i) + ".mod", "");
	/* Outside the run's folder, where no mask finds it. */
	WriteFile(box, "../draw", DrawBytes(selected, files));
	struct timespec t;
	RunOptions opt;
	RunResult r;
	struct stat st;

	opt.env = Preload(COARSETIME_LIB);
	opt.env.push_back("COARSE_TIMES=1");
	opt.env.push_back("BETWEEN_RENAME_FROM=d/" + renamed);
	opt.env.push_back("BETWEEN_RENAME_TO=d/" + to);
	opt.env.push_back("BETWEEN_CREATE=d/" + added);
	for (int attempt = 0; attempt < 5; attempt++) {
		/*
		 * The folder changes, is counted and is rewritten within one
		 * second, the count late enough in it for the folder to have
		 * settled by its whole-second times.
		 */
		t = NewSecond();
		WriteFile(box, "d/touch", "");
		ASSERT_EQ(unlink((box.dir + "/d/touch").c_str()), 0);
		usleep(150000);
		r = Launch(box, { "--random-source=" + box.root + "/draw", "-w0", "d/*.mod" }, opt);
		ASSERT_EQ(stat((box.dir + "/d").c_str(), &st), 0);
		if (st.st_mtim.tv_sec == t.tv_sec)
			break;
		/* Too slow for the second: put the folder back and try again. */
		ASSERT_EQ(rename((box.dir + "/d/" + to).c_str(), (box.dir + "/d/" + renamed).c_str()), 0);
		ASSERT_EQ(unlink((box.dir + "/d/" + added).c_str()), 0);
		ReadRecord(box);
	}
	if (st.st_mtim.tv_sec != t.tv_sec)
		GTEST_SKIP() << "no run fitted within a second";
	ASSERT_NE(r.out.find(std::to_string(files) + " files found.\n"), std::string::npos)
	    << Describe(r);
	now = DirOrder(box.dir + "/d");
	ASSERT_EQ(now.size(), (std::size_t)files + 1);
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present && !rec.argv.empty()) << Describe(r);
	EXPECT_EQ(rec.argv.back(), "d/" + now[selected - 1])
	    << "the draw of " << renamed << ", renamed " << to << " after " << added
	    << " was added";
}
