/*
 * The file masks as a catalogue: what the search takes as a candidate, the
 * count and walk passes, and directories that change between them.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "unit.h"

using Masks = InTempDir;

/* Counts with the masks given, and returns what CountMods printed; its checkpoints go to marks. */
static std::string
Count(std::vector<std::string> masks, std::int64_t *found,
    checkpoints *marks = nullptr)
{
	static checkpoints unused;
	std::vector<char *> argv;

	for (auto &m : masks)
		argv.push_back(m.data());
	return CaptureOut([&] {
		*found = CountMods((std::int64_t)argv.size(), argv.data(),
		    marks != nullptr ? marks : &unused, nullptr);
	});
}

/*
 * Walks the masks to position selected, from a checkpoint of marks when one
 * serves (null: from the start); returns the path left, and checks the walk
 * is silent.
 */
static std::string
Chose(std::vector<std::string> masks, std::int64_t selected,
    const checkpoints *marks = nullptr)
{
	std::vector<char *> argv;
	char fname[BUFSIZE] = "?";

	for (auto &m : masks)
		argv.push_back(m.data());
	EXPECT_EQ(CaptureOut([&] {
		ChoseMod((std::int64_t)argv.size(), argv.data(), selected, fname,
		    marks, nullptr);
	}), "");
	return fname;
}

/* Makes folders a, b and c, each holding one module named after it, unless left out. */
static void
OneFileEach(const std::string &without = "")
{
	for (std::string d : { "a", "b", "c" }) {
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
		if (d != without)
			WriteFile(d + "/" + d + ".mod", "");
	}
}

TEST_F(Masks, OnlyVisibleRegularFilesAndLinksToThemAreCandidates)
{
	std::int64_t n = 0;
	std::string longname = std::string(251, 'L') + ".mod";  /* 255, the longest */

	WriteFile("song.mod", "");
	WriteFile("MixedCase_Long_Name.MOD", "");
	WriteFile(longname, "");
	ASSERT_EQ(symlink("song.mod", "link.mod"), 0);
	WriteFile(".hidden.mod", "");
	ASSERT_EQ(mkdir("dir.mod", 0755), 0);
	ASSERT_EQ(mkfifo("fifo.mod", 0644), 0);
	ASSERT_EQ(symlink("nowhere.mod", "broken.mod"), 0);
	ASSERT_EQ(symlink("dir.mod", "linkdir.mod"), 0);
	ASSERT_EQ(symlink(".hidden.mod", "tohidden.mod"), 0);
	WriteFile("back\\slash.mod", "");
	WriteFile("song.txt", "");

	EXPECT_EQ(Count({ "*.mod" }, &n), "Searching for *.mod\n");
	EXPECT_EQ(n, 5);
	EXPECT_EQ(weighted, 5);

	std::set<std::string> got;
	for (int pos = 1; pos <= 5; pos++)
		got.insert(Chose({ "*.mod" }, pos));
	EXPECT_EQ(got, (std::set<std::string>{ "song.mod", "link.mod",
	    "MixedCase_Long_Name.MOD", longname, "tohidden.mod" }));
	EXPECT_EQ(Chose({ "*.mod" }, 6), ".....");
}

/* Names on disk keep their case; the mask's letters match either case. */
TEST_F(Masks, CaseIsFoldedInTheMatchButKeptInThePath)
{
	std::int64_t n = 0;

	ASSERT_EQ(mkdir("Mods", 0755), 0);
	WriteFile("Mods/Song.Mod", "");
	EXPECT_EQ(Count({ "Mods\\*.MOD" }, &n), "Searching for Mods\\*.MOD\n");
	EXPECT_EQ(n, 1);
	EXPECT_EQ(Chose({ "Mods\\*.MOD" }, 1), "Mods\\Song.Mod");
	EXPECT_EQ(Chose({ "Mods/S*" }, 1), "Mods/Song.Mod");
	/* The directory part is used as typed: its case is not folded. */
	EXPECT_EQ(Count({ "MODS/*.mod" }, &n), "Searching for MODS/*.mod\n");
	EXPECT_EQ(n, 0);
}

TEST_F(Masks, MaskThatFindsNothingAddsNothing)
{
	std::int64_t n = -1;

	WriteFile("song.mod", "");
	EXPECT_EQ(Count({ "*.xm", "nodir/*.mod", "song.mod/*", "" }, &n),
	    "Searching for *.xm\nSearching for nodir/*.mod\n"
	    "Searching for song.mod/*\nSearching for \n");
	EXPECT_EQ(n, 0);
	EXPECT_EQ(weighted, 0);

	/* Between masks that find files, it changes neither positions nor count. */
	EXPECT_EQ(Count({ "*.xm", "*.mod", "*.s3m" }, &n),
	    "Searching for *.xm\nSearching for *.mod\nSearching for *.s3m\n");
	EXPECT_EQ(n, 1);
	EXPECT_EQ(weighted, 1);
	EXPECT_EQ(Chose({ "*.xm", "*.mod", "*.s3m" }, 1), "song.mod");
}

/* A file that two masks match is a candidate once under each. */
TEST_F(Masks, TwoMasksMatchingOneFileCountItTwice)
{
	std::int64_t n = 0;

	WriteFile("SONG.MOD", "");
	EXPECT_EQ(Count({ "*.mod", "s*.mod" }, &n),
	    "Searching for *.mod\nSearching for s*.mod\n");
	EXPECT_EQ(n, 2);
	EXPECT_EQ(weighted, 2);
	EXPECT_EQ(Chose({ "*.mod", "s*.mod" }, 1), "SONG.MOD");
	EXPECT_EQ(Chose({ "*.mod", "s*.mod" }, 2), "SONG.MOD");
	EXPECT_EQ(Chose({ "*.mod", "s*.mod" }, 3), ".....");

	EXPECT_EQ(Count({ "SONG.MOD", "SONG.MOD" }, &n),
	    "Searching for SONG.MOD\nSearching for SONG.MOD\n");
	EXPECT_EQ(n, 2);
}

/* Positions follow the masks in command-line order. */
TEST_F(Masks, WalkFollowsTheMasksInOrder)
{
	std::vector<std::string> masks = { "c\\*", "a/*", "b\\*" };
	std::int64_t n = 0;

	OneFileEach();
	Count(masks, &n);
	ASSERT_EQ(n, 3);
	EXPECT_EQ(Chose(masks, 1), "c\\c.mod");
	EXPECT_EQ(Chose(masks, 2), "a/a.mod");
	EXPECT_EQ(Chose(masks, 3), "b\\b.mod");
}

/* The walk lowers the tally once per file visited, the hit included, and no further. */
TEST_F(Masks, WalkLowersTheTallyOncePerFileVisited)
{
	std::vector<std::string> masks = { "a/*", "b/*" };
	std::int64_t n = 0;

	ASSERT_EQ(mkdir("a", 0755), 0);
	ASSERT_EQ(mkdir("b", 0755), 0);
	WriteFile("a/1.mod", "");
	WriteFile("a/2.mod", "");
	WriteFile("b/3.mod", "");
	Count(masks, &n);
	ASSERT_EQ(n, 3);

	weighted = 3;
	EXPECT_EQ(Chose(masks, 3), "b/3.mod");
	EXPECT_EQ(weighted, 0);

	weighted = 2;
	Chose(masks, 2);
	EXPECT_EQ(weighted, 0);

	/* Positions of 0 and below, or past the files, give the sentinel after visiting all. */
	for (std::int64_t pos : { 0, -1, -5, 4, 1000 }) {
		weighted = pos;
		EXPECT_EQ(Chose(masks, pos), ".....") << pos;
		EXPECT_EQ(weighted, pos - 3) << pos;
	}
}

/* Regression: a name part of 256 bytes or more was copied into a name-sized buffer and never matched. */
TEST_F(Masks, NamePartLongerThanAnyNameStillMatches)
{
	std::string name = std::string(251, 'a') + ".mod";    /* 255, the longest */
	std::int64_t n = 0;

	WriteFile(name, "");
	for (std::string mask : { std::string(251, 'a') + "*****.mod",
	    std::string(250, 'a') + std::string(300, '*') + ".MOD" }) {
		weighted = 0;
		Count({ mask }, &n);
		EXPECT_EQ(n, 1) << mask.size();
		EXPECT_EQ(Chose({ mask }, 1), name) << mask.size();
	}
}

/* A mask of MASKPARTS parts after its written-out folders finds its files; one more part, nothing. */
TEST_F(Masks, MaskOfTooManyPartsFindsNothing)
{
	std::string within = "*/";
	std::int64_t n = 0;

	ASSERT_EQ(mkdir("d", 0755), 0);
	WriteFile("d/song.mod", "");
	for (int i = 2; i < dos::MASKPARTS; i++)
		within += "./";
	Count({ within + "*.mod" }, &n);
	EXPECT_EQ(n, 1);
	Count({ "./" + within + "*.mod" }, &n);
	EXPECT_EQ(n, 1);                /* the folders before the first wildcard are no parts */
	Count({ within + "./*.mod" }, &n);
	EXPECT_EQ(n, 0);
	weighted = 0;
}

/* A file whose composed path would not fit is passed over as if the mask had not found it. */
TEST_F(Masks, FileWhosePathWouldNotFitIsNoCandidate)
{
	std::string dots, fits = "abcdefghij1.mod", toolong = "abcdefghij12.mod";
	std::int64_t n = 0;

	/* A directory part that names "." in 4080 characters. */
	for (int i = 0; i < 2040; i++)
		dots += "./";
	ASSERT_EQ(dots.size() + fits.size(), BUFSIZE - 1);
	WriteFile(fits, "");
	WriteFile(toolong, "");
	Count({ dots + "*.mod" }, &n);
	EXPECT_EQ(n, 1);
	EXPECT_EQ(weighted, 1);
	EXPECT_EQ(Chose({ dots + "*.mod" }, 1), dots + fits);
	EXPECT_EQ(Chose({ dots + "*.mod" }, 2), ".....");
}

/*
 * The directories change between the count and the walk: the walk counts
 * what it finds now.  Each folder holds one file at most, so the positions
 * do not depend on the order of the directory.
 */
TEST_F(Masks, FilesRemovedBetweenThePassesLeaveTheSentinel)
{
	std::vector<std::string> masks = { "a/*.mod", "b/*.mod", "c/*.mod" };
	std::int64_t n = 0;

	OneFileEach();
	Count(masks, &n);
	ASSERT_EQ(n, 3);

	ASSERT_EQ(unlink("b/b.mod"), 0);
	weighted = 3;
	EXPECT_EQ(Chose(masks, 3), ".....");
	EXPECT_EQ(weighted, 1);
	/* A position still covered takes the file that stands there now. */
	weighted = 2;
	EXPECT_EQ(Chose(masks, 2), "c/c.mod");
	EXPECT_EQ(weighted, 0);
}

TEST_F(Masks, FilesAddedBetweenThePassesAreTakenWhereTheyStand)
{
	std::vector<std::string> masks = { "a/*.mod", "b/*.mod", "c/*.mod" };
	std::int64_t n = 0;

	OneFileEach("b");
	Count(masks, &n);
	ASSERT_EQ(n, 2);

	WriteFile("b/b.mod", "");
	weighted = 2;
	EXPECT_EQ(Chose(masks, 2), "b/b.mod");
	EXPECT_EQ(weighted, 0);
	weighted = 3;
	EXPECT_EQ(Chose(masks, 3), "c/c.mod");
}

/* Returns every path that the walk gives at positions 1 to n, in order. */
static std::vector<std::string>
EveryPosition(const std::vector<std::string> &masks, std::int64_t n)
{
	std::vector<std::string> paths;

	for (std::int64_t pos = 1; pos <= n; pos++)
		paths.push_back(Chose(masks, pos));
	return paths;
}

/* A folder mask takes the modules by their extension, in any case, compressed or not. */
TEST_F(Masks, FolderMaskTakesModulesByExtension)
{
	const std::set<std::string> modules = { "a.mod", "b.S3M", "c.Xm", "d.it",
	    "e.mptm", "f.MTM", "g.669", "h.med", "i.okt", "j.stm", "k.far", "l.ult",
	    "m.amf", "n.dbm", "o.dmf", "p.dsm", "q.gdm", "r.imf", "s.j2b", "t.mdl",
	    "u.mo3", "v.mt2", "w.psm", "x.ptm", "y.umx", "z.mod.gz", "za.XM.BZ2",
	    "zb.it.xz", "zc.s3m.Zip", "gz.mod", "x.zip.mod", "two.dots..mod" };
	const std::set<std::string> others = { "TUNEPIK.CFG", "README.txt",
	    "cover.png", "mod", "xm", "x.gz", "y.mod.gz.gz", "z.modx", "w.mo",
	    "song.mod.tar", "a.gz.zip", "amod", "s3m.txt", ".hidden.mod", "ends.in.it.",
	    "back\\slash.mod" };
	std::set<std::string> want;
	std::int64_t n = 0;

	ASSERT_EQ(mkdir("m", 0755), 0);
	for (const std::string &f : modules) {
		WriteFile("m/" + f, "");
		want.insert("m/" + f);
	}
	for (const std::string &f : others)
		WriteFile("m/" + f, "");
	ASSERT_EQ(mkdir("m/dir.xm", 0755), 0);         /* a folder is no module, ... */
	WriteFile("m/dir.xm/in.it", "");                /* ... but is searched */
	want.insert("m/dir.xm/in.it");

	EXPECT_EQ(Count({ "m" }, &n), "Searching for m\n");
	ASSERT_EQ(n, (std::int64_t)want.size());
	std::vector<std::string> got = EveryPosition({ "m" }, n);
	EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
	EXPECT_EQ(Chose({ "m" }, n + 1), ".....");
}

/* Regression guard: a path that would not fit is never composed, at any depth of the tree. */
TEST_F(Masks, DeepTreeKeepsTheFitRule)
{
	std::string tree, part(199, 'd');
	std::int64_t n = 0;

	for (int i = 0; i < 20; i++) {
		tree += part + "/";
		ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
	}
	ASSERT_EQ(tree.size(), 4000u);
	std::string fits = std::string(91, 'f') + ".mod", toolong = "x" + fits;
	ASSERT_EQ(tree.size() + fits.size(), BUFSIZE - 1);
	/* The longer one's path is too long to name from here. */
	ASSERT_EQ(chdir(tree.c_str()), 0);
	WriteFile(fits, "");
	WriteFile(toolong, "");
	ASSERT_EQ(chdir(dir.c_str()), 0);

	Count({ "**/*.mod" }, &n);
	EXPECT_EQ(n, 1);
	EXPECT_EQ(Chose({ "**/*.mod" }, 1), tree + fits);
	/* "./" takes two more characters: neither file fits behind it. */
	weighted = 0;
	Count({ "./**/*.mod" }, &n);
	EXPECT_EQ(n, 0);
	Count({ "." }, &n);
	EXPECT_EQ(n, 0);
}

/* The walk goes TREEDEPTH - 1 folders below the mask's start and no deeper. */
TEST_F(Masks, TreeDeeperThanTheWalkIsCut)
{
	std::string tree;
	std::int64_t n = 0;

	for (int depth = 1; depth <= 257; depth++) {
		tree += "a/";
		ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
		if (depth >= 254)
			WriteFile(tree + std::to_string(depth) + ".mod", "");
	}
	Count({ "**/*.mod" }, &n);
	ASSERT_EQ(n, 2);
	std::string at254, at255;
	for (int depth = 1; depth <= 255; depth++)
		(depth <= 254 ? at254 : at255) += "a/";
	EXPECT_EQ(std::set<std::string>({ Chose({ "**/*.mod" }, 1), Chose({ "**/*.mod" }, 2) }),
	    (std::set<std::string>{ at254 + "254.mod", at254 + at255 + "255.mod" }));
}

/*
 * Compares, at every position, the walk from a checkpoint with the walk
 * from the start, and prints what differs; then the directories each
 * opened on the way to the last file.  Counts first.
 */
static void
CompareWalks(const std::vector<std::string> &masks, checkpoints *marks)
{
	std::int64_t n = 0, full, fast;

	Count(masks, &n, marks);
	for (std::int64_t pos = -1; pos <= n + 1; pos++) {
		std::string a, b;
		std::int64_t left;

		weighted = pos;
		a = Chose(masks, pos);
		left = weighted;
		weighted = pos;
		b = Chose(masks, pos, marks);
		if (a != b || weighted != left)
			dos::printf("%s at %lld: %s, %lld from the start; %s, %lld from a checkpoint\n",
			    masks[0].c_str(), (long long)pos, a.c_str(), (long long)left,
			    b.c_str(), (long long)weighted);
	}
	full = dos::treeopened();
	Chose(masks, n);
	full = dos::treeopened() - full;
	fast = dos::treeopened();
	Chose(masks, n, marks);
	fast = dos::treeopened() - fast;
	dos::printf("%s: %lld files, %lld checkpoints, %lld and %lld folders\n",
	    masks[0].c_str(), (long long)n, (long long)marks->n, (long long)full,
	    (long long)fast);
	weighted = 0;
}

/*
 * At every position, a walk that starts at a checkpoint leaves the same
 * path and tally as a walk from the start: over a folder long enough for
 * the spacing to double, one with links among its files, two masks on one
 * folder, and a folder that is not there.  Several masks share one table.
 */
TEST_F(Masks, WalkFromACheckpointEqualsAFullWalk)
{
	const std::vector<std::vector<std::string>> runs = {
		{ "big/*.mod" }, { "big\\s*.MOD" }, { "links/*.mod" },
		{ "big/*.mod", "big/s1*.mod" }, { "nowhere/*.mod" }, { "*.mod" },
	};
	static checkpoints marks;

	ASSERT_EQ(mkdir("big", 0755), 0);
	ASSERT_EQ(mkdir("big/sub.mod", 0755), 0);
	for (int i = 0; i < 700; i++)
		WriteFile("big/" + std::string(i % 3 ? "s" : "t") + std::to_string(i) +
		    (i % 5 ? ".mod" : ".txt"), "");
	WriteFile("big/.hidden.mod", "");
	ASSERT_EQ(mkdir("links", 0755), 0);
	for (int i = 0; i < 40; i++) {
		WriteFile("links/f" + std::to_string(i) + ".mod", "");
		if (i % 10 == 5) {
			ASSERT_EQ(symlink(("f" + std::to_string(i) + ".mod").c_str(),
			    ("links/l" + std::to_string(i) + ".mod").c_str()), 0);
		}
	}
	ASSERT_EQ(symlink("../big", "links/dir.mod"), 0);
	ASSERT_EQ(mkdir("cover", 0755), 0);
	for (int i = 0; i < 40; i++)
		WriteFile("cover/f" + std::to_string(i) + ".mod", "");
	ASSERT_EQ(symlink("f1.mod", "cover/cover.jpg"), 0);
	WriteFile("top.mod", "");
	usleep(150000);         /* folders this fresh take no checkpoints */
	for (const auto &masks : runs) {
		std::string out = CaptureOut([&] { CompareWalks(masks, &marks); });
		long long files = 0;

		/* Nothing but the summary: no position differs. */
		ASSERT_EQ(std::sscanf(out.c_str() + masks[0].size(), ": %lld files",
		    &files), 1) << out;
		EXPECT_EQ(marks.n > 1, files > 1) << out;
	}
	std::int64_t n = 0;

	Count({ "big/*.mod" }, &n, &marks);
	EXPECT_GT(marks.every, 1);
	Count({ "links/*.mod" }, &n, &marks);
	EXPECT_LT(marks.n, 20);         /* none after the first link */
	/* Regression: a link that the mask does not match stopped them too. */
	Count({ "cover/*.mod" }, &n, &marks);
	EXPECT_EQ(marks.n, 40);
	weighted = 0;
}

/* A folder that gains, loses or renames a file between the passes is walked from its start. */
TEST_F(Masks, FolderChangedBetweenThePassesIsWalkedInFull)
{
	static checkpoints marks;

	for (int how = 0; how < 3; how++) {
		std::string d = "d" + std::to_string(how), mask = d + "/*.mod";
		std::int64_t n = 0;

		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
		for (int i = 0; i < 300; i++)
			WriteFile(d + "/m" + std::to_string(i) + ".mod", "");
		usleep(150000);
		Count({ mask }, &n, &marks);
		ASSERT_EQ(marks.on, 1);
		if (how == 0)
			WriteFile(d + "/new.mod", "");
		else if (how == 1)
			ASSERT_EQ(unlink((d + "/m7.mod").c_str()), 0);
		else
			ASSERT_EQ(rename((d + "/m7.mod").c_str(), (d + "/n7.mod").c_str()), 0);
		for (std::int64_t pos = 1; pos <= n + 1; pos++) {
			std::string full = Chose({ mask }, pos);

			ASSERT_EQ(Chose({ mask }, pos, &marks), full) << how << " at " << pos;
		}
	}
	weighted = 0;
}

/*
 * The tree for the walks below, in the test's folder (f: files, each a
 * module):
 *   t/top1.mod top2.mod  t/.hidden/h.mod  t/empty/  t/locked/l.mod (unreadable)
 *   t/aN/bM/ for N, M in 0..4: 12 files, and t/aN/bM/cK/ for K in 0..1: 6 files
 *   t/a1/up -> ..  t/a2/tob -> b0  t/a3/b1/cfile -> ../b0/f0.mod  (links)
 * 300 files under "**", in folders that hold files and folders both.
 */
static void
MakeTree(const std::string &t = "t")
{
	for (std::string d : { t, t + "/.hidden", t + "/empty", t + "/locked" })
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
	WriteFile(t + "/top1.mod", "");
	WriteFile(t + "/top2.mod", "");
	WriteFile(t + "/.hidden/h.mod", "");
	WriteFile(t + "/locked/l.mod", "");
	for (int a = 0; a < 5; a++) {
		std::string da = t + "/a" + std::to_string(a);

		ASSERT_EQ(mkdir(da.c_str(), 0755), 0);
		for (int b = 0; b < 5; b++) {
			std::string db = da + "/b" + std::to_string(b);

			ASSERT_EQ(mkdir(db.c_str(), 0755), 0);
			for (int f = 0; f < 12; f++)
				WriteFile(db + "/f" + std::to_string(f) + ".mod", "");
			for (int c = 0; c < 2; c++) {
				std::string dc = db + "/c" + std::to_string(c);

				ASSERT_EQ(mkdir(dc.c_str(), 0755), 0);
				for (int f = 0; f < 6; f++)
					WriteFile(dc + "/g" + std::to_string(f) + ".MOD", "");
			}
		}
	}
	ASSERT_EQ(symlink("..", (t + "/a1/up").c_str()), 0);
	ASSERT_EQ(symlink("b0", (t + "/a2/tob").c_str()), 0);
	ASSERT_EQ(symlink("../b0/f0.mod", (t + "/a3/b1/cfile.mod").c_str()), 0);
	ASSERT_EQ(chmod((t + "/locked").c_str(), 0), 0);
}

/* Runs body in a child as nobody where the test runs as root, so that a folder can be unreadable. */
static Outcome
AsNobody(const std::string &dir, const std::function<void()> &body)
{
	chmod(dir.c_str(), 0777);
	return InChild([&] {
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(99);
		body();
	});
}

/*
 * The walk over a tree starts at a checkpoint and gives what a walk from
 * the start gives, at every position: "**", a folder mask, directory
 * wildcards (which follow links), a wildcard part under "**", several masks
 * over the tree, with links, a loop, hidden, empty and unreadable folders.
 * Where the tree has no link that can change unseen before it, the walk to
 * the last file opens fewer folders than a walk from the start.
 */
TEST_F(Masks, TreeWalkFromACheckpointEqualsAFullWalk)
{
	struct Run {
		std::vector<std::string> masks;
		bool skips;     /* the last file is reached from a checkpoint */
	};
	const std::vector<Run> runs = {
		{ { "t/**/*.mod" }, false },            /* t/a3/b1/cfile.mod stops them */
		{ { "t/**/*.MOD" }, false },
		{ { "t/a4/**/*.mod" }, true },
		{ { "t/a4" }, true },
		{ { "t/a4\\" }, true },
		{ { "t/*/b4/*.mod" }, true },
		{ { "t/*/*/c?/*.mod" }, true },
		{ { "t/**/c1/*.mod" }, true },
		{ { "t/**/b?/*.mod" }, false },
		{ { "t/a4/**", "t/a0/b0/*.mod", "t/a4" }, true },
		{ { "t/a0/b0/*.mod", "t/a4/b4/*.mod" }, true },
		{ { "t/*/*/*/g0.mod", "nowhere/*.mod", "t/a4/**/*.mod" }, true },
		{ { "t/locked/*.mod", "t/empty/**", "t/empty" }, false },
	};
	Outcome o;

	MakeTree();
	usleep(150000);         /* folders this fresh take no checkpoints */
	o = AsNobody(dir, [&] {
		static checkpoints marks;

		for (const Run &r : runs)
			CompareWalks(r.masks, &marks);
	});
	ASSERT_EQ(o.status, 0) << o.out;
	std::istringstream lines(o.out);
	std::string line;
	for (const Run &r : runs) {
		long long files = 0, taken = 0, full = 0, fast = 0;

		ASSERT_TRUE(std::getline(lines, line)) << o.out;
		ASSERT_EQ(std::sscanf(line.c_str() + r.masks[0].size(),
		    ": %lld files, %lld checkpoints, %lld and %lld folders", &files,
		    &taken, &full, &fast), 4) << line;
		if (r.skips) {
			EXPECT_LT(fast, full) << line;
		}
	}
	EXPECT_FALSE(std::getline(lines, line)) << line;
}

/*
 * A tree that gains, loses or renames something between the passes, deep
 * and before the checkpoint or in its own folder, is walked as from the
 * start.
 */
TEST_F(Masks, TreeChangedBetweenThePassesIsWalkedInFull)
{
	const std::vector<std::string> changes = { "add deep", "remove deep",
	    "add beside", "rename folder", "new folder", "remove folder" };
	static checkpoints marks;

	for (std::size_t i = 0; i < changes.size(); i++)
		MakeTree("t" + std::to_string(i));
	usleep(150000);
	for (std::size_t i = 0; i < changes.size(); i++) {
		const std::string t = "t" + std::to_string(i) + "/a4", &how = changes[i];
		std::vector<std::string> masks = { t + "/**/*.mod" };
		std::int64_t n = 0;

		Count(masks, &n, &marks);
		ASSERT_GT(marks.n, 100) << how;
		if (how == "add deep")
			WriteFile(t + "/b0/c0/new.mod", "");
		else if (how == "remove deep")
			ASSERT_EQ(unlink((t + "/b1/c1/g2.MOD").c_str()), 0);
		else if (how == "add beside")
			WriteFile(t + "/b4/c1/new.mod", "");
		else if (how == "rename folder")
			ASSERT_EQ(rename((t + "/b0/c0").c_str(), (t + "/b0/d0").c_str()), 0);
		else if (how == "new folder") {
			ASSERT_EQ(mkdir((t + "/b0/c1/new").c_str(), 0755), 0);
			WriteFile(t + "/b0/c1/new/n.mod", "");
		} else {
			for (int f = 0; f < 6; f++)
				ASSERT_EQ(unlink((t + "/b2/c0/g" + std::to_string(f) + ".MOD").c_str()), 0);
			ASSERT_EQ(rmdir((t + "/b2/c0").c_str()), 0);
		}
		for (std::int64_t pos = 1; pos <= n + 2; pos++) {
			std::string full = Chose(masks, pos);

			ASSERT_EQ(Chose(masks, pos, &marks), full) << how << " at " << pos;
		}
	}
	weighted = 0;
}

/*
 * An independent reading of a mask: '*' any run of bytes, '?' one byte, the
 * rest itself, ASCII letters in either case.  The names below are ASCII.
 */
static bool
GlobMatch(const char *p, const char *s)
{
	if (*p == '\0')
		return *s == '\0';
	if (*p == '*')
		return GlobMatch(p + 1, s) || (*s != '\0' && GlobMatch(p, s + 1));
	if (*s == '\0')
		return false;
	if (*p != '?' && std::tolower((unsigned char)*p) != std::tolower((unsigned char)*s))
		return false;
	return GlobMatch(p + 1, s + 1);
}

/* The names in the folder at disk, "." and ".." left out. */
static std::vector<std::string>
NamesIn(const std::string &disk)
{
	std::vector<std::string> names;
	std::error_code ec;

	for (const auto &e : std::filesystem::directory_iterator(disk, ec))
		names.push_back(e.path().filename().string());
	return names;
}

/*
 * Adds to found every path that parts[i..] match below the folder at disk,
 * written as shown: "**" takes any number of folders that are neither links
 * nor hidden, a wildcard part a folder (or a link to one) that is not
 * hidden, a part without wildcards the folder of that very name, and the
 * last part a file (or a link to one) that is not hidden.  A path that two
 * ways match is added once, as the set keeps it.
 */
static void
Oracle(const std::vector<std::string> &parts, std::size_t i,
    const std::string &disk, const std::string &shown, std::set<std::string> *found)
{
	struct stat st;
	const std::string &p = parts[i];
	bool wild = p.find_first_of("*?") != std::string::npos;

	if (i + 1 == parts.size()) {
		for (const std::string &e : NamesIn(disk))
			if (e[0] != '.' && GlobMatch(p.c_str(), e.c_str()) &&
			    stat((disk + "/" + e).c_str(), &st) == 0 && S_ISREG(st.st_mode))
				found->insert(shown + e);
		return;
	}
	if (p == "**") {
		Oracle(parts, i + 1, disk, shown, found);
		for (const std::string &e : NamesIn(disk))
			if (e[0] != '.' && lstat((disk + "/" + e).c_str(), &st) == 0 &&
			    S_ISDIR(st.st_mode))
				Oracle(parts, i, disk + "/" + e, shown + e + "/", found);
		return;
	}
	if (!wild) {
		if (stat((disk + "/" + p).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
			Oracle(parts, i + 1, disk + "/" + p, shown + p + "/", found);
		return;
	}
	for (const std::string &e : NamesIn(disk))
		if (e[0] != '.' && GlobMatch(p.c_str(), e.c_str()) &&
		    stat((disk + "/" + e).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
			Oracle(parts, i + 1, disk + "/" + e, shown + e + "/", found);
}

/* Returns the paths that mask matches here, by the reading above, its separators all '/'. */
static std::set<std::string>
OracleFinds(std::string mask)
{
	std::vector<std::string> parts;
	std::set<std::string> found;
	std::size_t at;

	for (char &c : mask)
		if (c == '\\')
			c = '/';
	if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, "**") == 0)
		mask += "/*";           /* a "**" at the end: every file at any depth */
	while ((at = mask.find('/')) != std::string::npos) {
		parts.push_back(mask.substr(0, at));
		mask.erase(0, at + 1);
	}
	parts.push_back(mask);
	Oracle(parts, 0, ".", "", &found);
	return found;
}

/*
 * The tree for the masks below: folders named with and without "s" at
 * several depths, files beside folders, hidden ones, and links:
 *   col/a.xm  col/s1/b.xm  col/s1/s2/d.xm  col/s1/s2/s3/c.xm
 *   col/x/s/s/e.xm  col/x/s/s/notes.txt  col/s1/.h.xm  col/.hs/f.xm
 *   col/sx/ (empty)  col/ls -> s1/s2  col/lf.xm -> a.xm
 *   col/s1/s2/s3/s4/s5/g.xm
 */
static void
MakeSTree()
{
	for (std::string d : { "col", "col/s1", "col/s1/s2", "col/s1/s2/s3",
	    "col/s1/s2/s3/s4", "col/s1/s2/s3/s4/s5", "col/x", "col/x/s",
	    "col/x/s/s", "col/.hs", "col/sx" })
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
	for (std::string f : { "col/a.xm", "col/s1/b.xm", "col/s1/s2/d.xm",
	    "col/s1/s2/s3/c.xm", "col/x/s/s/e.xm", "col/x/s/s/notes.txt",
	    "col/s1/.h.xm", "col/.hs/f.xm", "col/s1/s2/s3/s4/s5/g.xm" })
		WriteFile(f, "");
	ASSERT_EQ(symlink("s1/s2", "col/ls"), 0);
	ASSERT_EQ(symlink("a.xm", "col/lf.xm"), 0);
}

/*
 * Regression: a mask with several "**" found a file once for every way its
 * path could be split among them.  Each path a mask matches is found once,
 * at some position, by the count and the walk both, from the start and from
 * a checkpoint.
 */
TEST_F(Masks, EachPathOnceHoweverManyWaysTheMaskMatchesIt)
{
	const std::vector<std::string> masks = {
		"col/**/*s*/**/*.xm", "col/**/**/*.xm", "col/**/*/**/*/**/*.xm",
		"col/*/**/s?/*.xm", "col/**/s2/**/*.xm", "col/**/s*/s*/*.xm",
		"col/**/s3/c.xm", "col/**", "col/s1/**/*", "col\\**\\*S*\\**\\*.XM",
		"col/**/.hs/*.xm", "col/*/s2/*.xm", "col/**/l*/**/*.xm",
		"col/**/*/*/**", "col/**/*x*/**/s/**/*.*", "col/**/s*/**/s*/**/*.xm",
	};
	static checkpoints marks;

	MakeSTree();
	usleep(150000);         /* folders this fresh take no checkpoints */
	for (const std::string &m : masks) {
		std::set<std::string> want = OracleFinds(m);
		std::vector<std::string> got;
		std::int64_t n = 0;

		Count({ m }, &n, &marks);
		ASSERT_EQ(n, (std::int64_t)want.size()) << m;
		for (std::int64_t pos = 1; pos <= n; pos++)
			for (const checkpoints *from : { (const checkpoints *)nullptr,
			    (const checkpoints *)&marks }) {
				std::string path = Chose({ m }, pos, from);

				for (char &c : path)
					if (c == '\\')
						c = '/';
				if (from == nullptr)
					got.push_back(path);
				else
					EXPECT_EQ(path, got.back()) << m << " at " << pos;
			}
		EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
		    std::multiset<std::string>(want.begin(), want.end())) << m;
	}
	/* A folder mask takes its modules as "**" finds them. */
	std::int64_t n = 0;
	Count({ "col" }, &n);
	std::vector<std::string> got = EveryPosition({ "col" }, n);
	std::set<std::string> want = OracleFinds("col/**/*.xm");
	EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
	    std::multiset<std::string>(want.begin(), want.end()));
	weighted = 0;
}

/*
 * Guards against links back up making the walk go round for ever (a mask
 * of many "*" parts ran for minutes): a folder the walk is already inside,
 * the folder the mask starts from included, is not entered again, as
 * find -L refuses it; one reached twice side by side is.  From a
 * checkpoint the walk decides the same way and lands on the same files.
 *   r/a.mod  r/d/b.mod  r/d/x/c.mod
 *   r/d/up -> ..  r/d/self -> .  r/d/x/top -> ../..  r/back -> ../r  r/l -> d
 */
TEST_F(Masks, FolderAlreadyOnThePathIsNotEnteredAgain)
{
	const struct {
		std::string mask;
		std::set<std::string> found;
	} cases[] = {
		{ "r/*/*.mod", { "r/d/b.mod", "r/l/b.mod" } },
		{ "r/*/*/*.mod", { "r/d/x/c.mod", "r/l/x/c.mod" } },
		{ "r/*/*/*/*/*/*/*/*/*/*.mod", {} },
		/* The folder written out is where the walk starts: r above it is not on the path. */
		{ "r/d/*/*.mod", { "r/d/up/a.mod", "r/d/x/c.mod" } },
		{ "r/d/*/*/*.mod", { "r/d/x/top/a.mod" } },
	};
	static checkpoints marks;

	for (std::string d : { "r", "r/d", "r/d/x" })
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
	for (std::string f : { "r/a.mod", "r/d/b.mod", "r/d/x/c.mod" })
		WriteFile(f, "");
	ASSERT_EQ(symlink("..", "r/d/up"), 0);
	ASSERT_EQ(symlink(".", "r/d/self"), 0);
	ASSERT_EQ(symlink("../..", "r/d/x/top"), 0);
	ASSERT_EQ(symlink("../r", "r/back"), 0);
	ASSERT_EQ(symlink("d", "r/l"), 0);
	usleep(150000);         /* folders this fresh take no checkpoints */
	for (const auto &c : cases) {
		std::int64_t n = 0;

		Count({ c.mask }, &n, &marks);
		EXPECT_EQ(n, (std::int64_t)c.found.size()) << c.mask;
		if (n != (std::int64_t)c.found.size())
			continue;       /* too many to walk to, one at a time */
		std::vector<std::string> got = EveryPosition({ c.mask }, n);
		EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
		    std::multiset<std::string>(c.found.begin(), c.found.end())) << c.mask;
		for (std::int64_t pos = 1; pos <= n; pos++)
			EXPECT_EQ(Chose({ c.mask }, pos, &marks), got[(std::size_t)pos - 1])
			    << c.mask << " at " << pos;
	}
	weighted = 0;
}

/*
 * A bind mount of a folder inside itself is a loop too: the same device and
 * inode.  In a mount namespace of the test's own, where it may make one.
 *   r/a.mod  r/s/b.mod  r/m, r bound on it
 */
TEST_F(Masks, BindMountBackUpIsNotEnteredAgain)
{
	const struct {
		std::string mask;
		std::string found;      /* the paths at every position, sorted, a line each */
	} cases[] = {
		{ "r/**/*.mod", "r/a.mod\nr/s/b.mod\n" },
		{ "r/*/*.mod", "r/s/b.mod\n" },
		{ "r", "r/a.mod\nr/s/b.mod\n" },
	};

	for (std::string d : { "r", "r/s", "r/m" })
		ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
	WriteFile("r/a.mod", "");
	WriteFile("r/s/b.mod", "");
	for (const auto &c : cases) {
		Outcome o = InChild([&] {
			if (unshare(CLONE_NEWNS) != 0 ||
			    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
			    mount("r", "r/m", nullptr, MS_BIND, nullptr) != 0)
				_exit(77);
			std::int64_t n = 0;

			Count({ c.mask }, &n);
			std::vector<std::string> got = EveryPosition({ c.mask }, n);
			std::sort(got.begin(), got.end());
			for (const std::string &p : got)
				dos::printf("%s\n", p.c_str());
			weighted = 0;
		});

		if (o.status == 77)
			GTEST_SKIP() << "no mount namespace to bind a folder in";
		EXPECT_EQ(o.status, 0) << c.mask;
		EXPECT_EQ(o.out, c.found) << c.mask;
	}
}
