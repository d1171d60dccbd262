/*
 * Runs that remember what they played: the picks left out of the draw, the
 * history file that runs share, where it lives, and a history that cannot
 * be used, which never stops the music.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "harness.h"

/* The history of most tests, in the run's folder. */
static const std::string HISTORY = "--history=hist";

/* The lines of text, without their line feeds. */
static std::vector<std::string>
Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::size_t at = 0, lf;

	while ((lf = text.find('\n', at)) != std::string::npos) {
		lines.push_back(text.substr(at, lf - at));
		at = lf + 1;
	}
	if (at < text.size())
		lines.push_back(text.substr(at));
	return lines;
}

/* Runs the launcher with args and opt; returns the module handed over, or "" after a failure. */
static std::string
Pick(const Sandbox &box, const std::vector<std::string> &args,
    const RunOptions &opt = RunOptions())
{
	RunResult r = Launch(box, args, opt);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, opt.playerstatus) << Describe(r);
	EXPECT_EQ(r.err, "") << Describe(r);
	return rec.present && !rec.argv.empty() ? rec.argv.back() : "";
}

static const std::vector<std::string> TEN = { "S0.MOD", "S1.MOD", "S2.MOD", "S3.MOD",
    "S4.MOD", "S5.MOD", "S6.MOD", "S7.MOD", "S8.MOD", "S9.MOD" };

/*
 * Ten files: nine runs play nine of them, and the tenth either the one
 * left or the first run's, whose leaving out would leave less than a fifth.
 */
TEST_F(E2E, TenFilesNineDifferentPicksThenTheLastOrTheFirst)
{
	std::vector<std::string> picks, want = { "#EXTM3U" };

	WriteCatalogue(box, TEN);
	for (int run = 0; run < 10; run++) {
		std::string p = Pick(box, { "-w0", HISTORY });

		ASSERT_NE(p, "") << "run " << run;
		if (run < 9) {
			EXPECT_EQ(std::count(picks.begin(), picks.end(), p), 0)
			    << p << " again in run " << run;
		}
		picks.push_back(p);
	}
	std::set<std::string> left(TEN.begin(), TEN.end());
	for (int run = 0; run < 9; run++)
		left.erase(picks[run]);
	ASSERT_EQ(left.size(), 1u);
	EXPECT_TRUE(picks[9] == *left.begin() || picks[9] == picks[0])
	    << picks[9] << ": neither " << *left.begin() << " nor " << picks[0];
	for (const std::string &p : picks)
		want.push_back(InBox(box, "$D/" + p));
	EXPECT_EQ(Lines(ReadFile(box, "hist")), want);
}

struct HistoryCase {
	const char *what;
	std::string list;                       /* w.lst or pl/p.m3u, when not empty */
	std::string history;                    /* the file before the run, $D for the folder */
	std::vector<std::string> args;
	std::string picked;                     /* as the player is handed it */
	std::string after;                      /* the file after it */
};

static void
PrintTo(const HistoryCase &c, std::ostream *os)
{
	*os << c.what;
}

class Remembered : public E2E, public ::testing::WithParamInterface<HistoryCase> {};

/*
 * Every run draws position 1 with the random number 1, whatever the total:
 * the first candidate that is not left out.  Masks that name one file each
 * stand in the order they are given.
 */
TEST_P(Remembered, LeftOutOfTheDrawAndWrittenDown)
{
	const HistoryCase &c = GetParam();
	bool playlist = std::find(c.args.begin(), c.args.end(), "-@pl/p.m3u") != c.args.end();

	WriteCatalogue(box, { "A.MOD", "B.MOD", "C.MOD", "Long_name_of_a_song.MOD", "Song_1.MOD" });
	MakeDir(box, "sub");
	if (playlist)
		WriteFile(box, "pl/p.m3u", InBox(box, c.list));
	else if (!c.list.empty())
		WriteFile(box, "w.lst", c.list);
	if (!c.history.empty())
		WriteFile(box, "hist", InBox(box, c.history));
	WriteFile(box, "first.rnd", NumberBytes(1));
	std::vector<std::string> args = c.args;
	args.insert(args.begin(), "--random-source=first.rnd");
	EXPECT_EQ(Pick(box, args), InBox(box, c.picked));
	EXPECT_EQ(Visible(ReadFile(box, "hist")), Visible(InBox(box, c.after)));
}

static const std::string LONGLINE = std::string(5000, 'x') + "\n";

INSTANTIATE_TEST_SUITE_P(History, Remembered, ::testing::Values(
    HistoryCase{ "without_history", "", "", { "-w0", HISTORY, "A.MOD", "B.MOD" }, "A.MOD",
        "#EXTM3U\n$D/A.MOD\n" },
    HistoryCase{ "last_pick_left_out", "", "$D/A.MOD\n", { "-w0", HISTORY, "A.MOD", "B.MOD" },
        "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "no_repeat_0_remembers_nothing", "", "$D/A.MOD\n",
        { "-w0", "--no-repeat=0", HISTORY, "A.MOD", "B.MOD" }, "A.MOD", "$D/A.MOD\n" },
    HistoryCase{ "no_repeat_0_after_history", "", "$D/A.MOD\n",
        { "-w0", HISTORY, "--no-repeat=0", "A.MOD", "B.MOD" }, "A.MOD", "$D/A.MOD\n" },
    HistoryCase{ "files_gone_cost_nothing", "", "/nowhere/x.mod\n$D/gone.MOD\n$D/A.MOD\n",
        { "-w0", HISTORY, "A.MOD", "B.MOD" }, "B.MOD",
        "#EXTM3U\n/nowhere/x.mod\n$D/gone.MOD\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "only_the_last_n_left_out", "", "$D/A.MOD\n$D/gone.MOD\n",
        { "-w0", "--no-repeat=1", HISTORY, "A.MOD", "B.MOD" }, "A.MOD",
        "#EXTM3U\n$D/A.MOD\n$D/gone.MOD\n$D/A.MOD\n" },
    /* Regression: a run with a small --no-repeat cut the history to its own number of picks. */
    HistoryCase{ "small_n_never_shortens", "", "$D/x\n$D/y\n$D/A.MOD\n",
        { "-w0", "--no-repeat=2", HISTORY, "A.MOD", "B.MOD" }, "B.MOD",
        "#EXTM3U\n$D/x\n$D/y\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "playlist_head_not_a_pick", "", "#EXTM3U\n$D/A.MOD\n#EXTINF:1,a\n",
        { "-w0", HISTORY, "A.MOD", "B.MOD" }, "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "bad_lines_passed_over", "", LONGLINE + std::string("a\0b\n", 4) + "\n$D/A.MOD",
        { "-w0", HISTORY, "A.MOD", "B.MOD" }, "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "a_fifth_left", "A.MOD 4\nB.MOD\n", "$D/A.MOD\n",
        { "-w0", HISTORY, "-@w.lst" }, "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "never_less_than_a_fifth", "A.MOD 5\nB.MOD\n", "$D/A.MOD\n",
        { "-w0", HISTORY, "-@w.lst" }, "A.MOD", "#EXTM3U\n$D/A.MOD\n$D/A.MOD\n" },
    HistoryCase{ "oldest_come_back_first", "A.MOD 2\nB.MOD 3\nC.MOD\n",
        "$D/B.MOD\n$D/A.MOD\n", { "-w0", HISTORY, "-@w.lst" }, "B.MOD",
        "#EXTM3U\n$D/B.MOD\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "lexically_normal_paths", "sub\\..\\A.MOD\n.\\\\B.MOD\n", "$D/B.MOD\n",
        { "-w0", HISTORY, "-@w.lst" }, "sub/../A.MOD", "#EXTM3U\n$D/B.MOD\n$D/A.MOD\n" },
    HistoryCase{ "long_name", "sub\\..\\Long_name_of_a_song.MOD\nB.MOD\n",
        "$D/Long_name_of_a_song.MOD\n", { "-w0", HISTORY, "-@w.lst" }, "B.MOD",
        "#EXTM3U\n$D/Long_name_of_a_song.MOD\n$D/B.MOD\n" },
    HistoryCase{ "name_across_words", "sub\\..\\Song_1.MOD\nB.MOD\n", "$D/Song_1.MOD\n",
        { "-w0", HISTORY, "-@w.lst" }, "B.MOD", "#EXTM3U\n$D/Song_1.MOD\n$D/B.MOD\n" },
    HistoryCase{ "short_name_long_path", "sub\\..\\sub\\..\\A.MOD\nB.MOD\n", "$D/A.MOD\n",
        { "-w0", HISTORY, "-@w.lst" }, "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "playlist_entries", "#EXTM3U\n../A.MOD\n$D/B.MOD\n", "$D/A.MOD\n",
        { "-w0", HISTORY, "-@pl/p.m3u" }, "$D/B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" },
    HistoryCase{ "mask_and_list_together", "B.MOD\n", "$D/A.MOD\n",
        { "-w0", HISTORY, "A.MOD", "-@w.lst" }, "B.MOD", "#EXTM3U\n$D/A.MOD\n$D/B.MOD\n" }),
    [](const ::testing::TestParamInfo<HistoryCase> &i) { return std::string(i.param.what); });

/*
 * With --no-repeat=1 over weights 5, 1, 1, 1, no pick comes twice in a row,
 * and after an entry of weight 1 the others keep their proportions: the
 * entry of weight 5 comes 5 times in 7.  About 1,150 picks follow one of
 * weight 1, and 0.03 is 2.2 standard deviations, which numbers from the
 * kernel would miss once in 40 runs: each run's numbers come instead from
 * a generator with a fixed seed, through --random-source, so that the test
 * is the same every time and never fails by chance.
 */
TEST_F(E2E, NoRepeatOneKeepsTheProportionsOfTheRest)
{
	const int runs = 2000;
	std::mt19937_64 numbers(21);
	std::string last;
	int afterone = 0, fiveafterone = 0;

	WriteCatalogue(box, { "F.MOD", "O1.MOD", "O2.MOD", "O3.MOD" }, "w.lst",
	    "F.MOD 5\nO1.MOD\nO2.MOD\nO3.MOD\n");
	for (int run = 0; run < runs; run++) {
		/* Four numbers: one is rejected less than once in 2^62. */
		std::string draw;
		for (int i = 0; i < 4; i++)
			draw += NumberBytes(numbers());
		WriteFile(box, "draw", draw);
		std::string p = Pick(box, { "-w0", "--no-repeat=1", HISTORY, "--random-source=draw",
		    "-@w.lst" });

		ASSERT_NE(p, "") << "run " << run;
		ASSERT_NE(p, last) << "twice in a row, run " << run;
		if (!last.empty() && last != "F.MOD") {
			afterone++;
			fiveafterone += p == "F.MOD";
		}
		last = p;
	}
	ASSERT_GT(afterone, 0);
	EXPECT_NEAR((double)fiveafterone / afterone, 5.0 / 7, 0.03)
	    << fiveafterone << " of " << afterone;
	std::vector<std::string> lines = Lines(ReadFile(box, "hist"));
	/* A run that remembers one pick keeps the thousand that others may. */
	ASSERT_EQ(lines.size(), 1001u);
	EXPECT_EQ(lines.front(), "#EXTM3U");
	EXPECT_EQ(lines.back(), InBox(box, "$D/" + last));
}

/*
 * Two jukebox loops at once, each in a folder of its own, share a history:
 * none loses the other's picks, every line is whole, and each loop's lines
 * stand in the order of its hand-overs.
 */
TEST_F(E2E, TwoLoopsAtOnceKeepEachOthersPicks)
{
	const int runs = 50;
	const std::string history = "--history=" + box.root + "/shared";
	Sandbox other = MakeSandbox();
	std::vector<std::string> mine, theirs;

	WriteCatalogue(box, { "A.MOD", "B.MOD", "C.MOD" });
	WriteCatalogue(other, { "X.MOD", "Y.MOD", "Z.MOD" });
	auto loop = [&history](const Sandbox &b, std::vector<std::string> *picks) {
		for (int run = 0; run < runs; run++)
			picks->push_back(InBox(b, "$D/") + Pick(b, { "-w0", history }));
	};
	std::thread one(loop, std::cref(box), &mine), two(loop, std::cref(other), &theirs);
	one.join();
	two.join();
	std::vector<std::string> lines = Lines(ReadFile(box, "../shared")), ofmine, oftheirs;

	ASSERT_EQ(lines.size(), (std::size_t)(2 * runs) + 1);
	EXPECT_EQ(lines[0], "#EXTM3U");
	for (const std::string &l : std::vector<std::string>(lines.begin() + 1, lines.end())) {
		if (l.rfind(InBox(box, "$D/"), 0) == 0)
			ofmine.push_back(l);
		else if (l.rfind(InBox(other, "$D/"), 0) == 0)
			oftheirs.push_back(l);
		else
			ADD_FAILURE() << "torn line " << Visible(l);
	}
	EXPECT_EQ(ofmine, mine);
	EXPECT_EQ(oftheirs, theirs);
	RemoveSandbox(other);
}

struct PlaceCase {
	const char *what;
	std::vector<std::string> env;   /* $R for the sandbox's root */
	std::string file;               /* where the history goes, from the root */
};

static void
PrintTo(const PlaceCase &c, std::ostream *os)
{
	*os << c.what;
}

class HistoryPlace : public E2E, public ::testing::WithParamInterface<PlaceCase> {};

/* Without --history, the file lives in the state folder, made for the user alone. */
TEST_P(HistoryPlace, InTheStateFolder)
{
	const PlaceCase &c = GetParam();
	RunOptions opt;
	struct stat st;

	WriteConfigAndSong(box);
	for (const std::string &e : c.env)
		opt.env.push_back(InBox(box, e));
	EXPECT_EQ(Pick(box, { "-w0", "--no-repeat" }, opt), "A.MOD");
	EXPECT_EQ(ReadFile(box, "../" + c.file), InBox(box, "#EXTM3U\n$D/A.MOD\n"));
	std::string folder = box.root + "/" + c.file.substr(0, c.file.rfind('/'));
	ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
	EXPECT_EQ(st.st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(History, HistoryPlace, ::testing::Values(
    PlaceCase{ "xdg_state_home", { "XDG_STATE_HOME=$R/state", "HOME=$R/home" },
        "state/tunepik/history" },
    PlaceCase{ "home_without_xdg", { "HOME=$R/home" }, "home/.local/state/tunepik/history" },
    PlaceCase{ "relative_xdg_ignored", { "XDG_STATE_HOME=state", "HOME=$R/home" },
        "home/.local/state/tunepik/history" }),
    [](const ::testing::TestParamInfo<PlaceCase> &i) { return std::string(i.param.what); });

struct UnusableCase {
	const char *what;
	mode_t mode;                    /* of the history file; 0 makes it a folder */
	const char *reason;
	std::string after;              /* what the file holds after the run */
};

static void
PrintTo(const UnusableCase &c, std::ostream *os)
{
	*os << c.what;
}

class UnusableHistory : public E2E, public ::testing::WithParamInterface<UnusableCase> {};

/*
 * A history that cannot be read or written is told of in one line on
 * standard error, and the run picks and hands over as without it.  Root
 * reads and writes every file, so there the run drops to nobody.
 */
TEST_P(UnusableHistory, WarnsAndPlaysOn)
{
	const UnusableCase &c = GetParam();
	const std::string hist = box.dir + "/hist";
	std::string launcher = Launcher(), player = FakePlayer();
	std::vector<std::string> argv;
	RunOptions opt;

	if (!Unprivileged(box, &argv, { &launcher, &player }))
		GTEST_SKIP() << "running as root without /usr/bin/setpriv";
	argv.insert(argv.end(), { launcher, "-w0", HISTORY });
	WriteFile(box, "TUNEPIK.CFG", player + "\n");
	WriteFile(box, "A.MOD", MODULE);
	if (c.mode == 0)
		MakeDir(box, "hist");
	else {
		WriteFile(box, "hist", InBox(box, "$D/A.MOD\n"));
		chmod(hist.c_str(), c.mode);
	}
	opt.playerstatus = 3;
	RunResult r = RunProgram(box, argv, opt);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.err, std::string("tunepik: history hist: ") + c.reason + "\n") << Describe(r);
	EXPECT_EQ(r.out, SongHead(1, player)) << Visible(r.out);
	EXPECT_EQ(r.status, 3) << Describe(r);
	EXPECT_TRUE(rec.present);
	if (c.mode != 0) {
		chmod(hist.c_str(), 0600);
		EXPECT_EQ(ReadFile(box, "hist"), InBox(box, c.after));
	}
}

INSTANTIATE_TEST_SUITE_P(History, UnusableHistory, ::testing::Values(
    UnusableCase{ "unreadable", 0200, "Permission denied", "$D/A.MOD\n" },
    UnusableCase{ "unwritable", 0444, "Permission denied", "$D/A.MOD\n" },
    UnusableCase{ "a_folder", 0, "Is a directory", "" }),
    [](const ::testing::TestParamInfo<UnusableCase> &i) { return std::string(i.param.what); });

/*
 * Regression: the count's checkpoints tally a remembered candidate as 0, so
 * a walk that started at one of them after that pick came back would pass
 * it by.
 */
TEST_F(E2E, PickThatComesBackIsFoundPastTheCheckpoints)
{
	const std::string history = "--history=" + box.root + "/hist";

	WriteCatalogue(box, { "A.MOD", "B.MOD", "C.MOD" }, "w.lst", "A.MOD 5\nB.MOD\n");
	/* Older than two clock ticks, the folder and the list take checkpoints. */
	usleep(300000);
	/* All three remembered: leaving A out too would leave nothing. */
	for (const std::vector<std::string> &masks : std::vector<std::vector<std::string>>{
	    { "A.MOD", "B.MOD", "C.MOD" }, { "*.MOD" } }) {
		std::vector<std::string> args = { "-w0", history };

		args.insert(args.end(), masks.begin(), masks.end());
		WriteFile(box, "../hist", InBox(box, "$D/A.MOD\n$D/B.MOD\n$D/C.MOD\n"));
		EXPECT_EQ(Pick(box, args), "A.MOD") << masks[0];
	}
	/* A comes back, and five positions in six are its. */
	for (int run = 0; run < 6; run++) {
		WriteFile(box, "../hist", InBox(box, "$D/A.MOD\n"));
		std::string p = Pick(box, { "-w0", history, "-@w.lst" });

		EXPECT_TRUE(p == "A.MOD" || p == "B.MOD") << p;
		usleep(10000);
	}
}

/*
 * Writes a list of n entries named by name(i), every other one remembered,
 * in the forms a list writes (a weight, a CR, a folder and back), and
 * checks that position p of the rest is their p-th.
 */
static void
RememberedAmong(Sandbox &box, int n, std::string (*name)(int))
{
	const char *forms[] = { "%s\n", "%s 1\n", "%s\r\n", "sub\\..\\%s\n", "%s,1\r\n" };
	std::string list, history;
	std::vector<std::string> rest;
	char line[128];

	WriteConfigAndSong(box);
	MakeDir(box, "sub");
	for (int i = 0; i < n; i++) {
		std::string it = name(i);

		std::snprintf(line, sizeof line, forms[i % 5], it.c_str());
		list += line;
		if (i % 2 == 0)
			history += InBox(box, "$D/") + it + "\n";
		else {
			rest.push_back(it);
			WriteFile(box, it, "");
		}
	}
	WriteFile(box, "w.lst", list);
	/* Older than two clock ticks, the list takes checkpoints. */
	usleep(300000);
	for (std::int64_t pos : { (std::int64_t)1, (std::int64_t)2, (std::int64_t)777,
	    (std::int64_t)1200, (std::int64_t)rest.size() }) {
		WriteFile(box, "hist", history);
		WriteFile(box, "pos.rnd", DrawBytes(pos, (std::int64_t)rest.size()));
		std::string p = Pick(box, { "-w0", "--no-repeat=5000", HISTORY,
		    "--random-source=pos.rnd", "-@w.lst" });
		std::string want = rest[(std::size_t)pos - 1];

		EXPECT_TRUE(p == want || p == "sub/../" + want) << "position " << pos << ": " << p;
	}
}

/*
 * Regression: the count cuts most lines of a long list in bulk, and a
 * remembered entry among them must weigh 0 in its tally and its checkpoints,
 * or the walk lands on the wrong entry.
 */
TEST_F(E2E, RememberedAmongManyLinesWeighNothing)
{
	/* Lengths that change from line to line, so that paths cross the words of the maps. */
	RememberedAmong(box, 3000, [](int i) {
		char name[64];

		std::snprintf(name, sizeof name, "%0*d_song_%d.MOD", 1 + i % 23, i, i % 7);
		return std::string(name);
	});
}

/*
 * Regression: the look at the last bytes of a path must not pass over a
 * remembered name shorter than they are, whose bytes then hold the
 * delimiter or the folder before it.
 */
TEST_F(E2E, RememberedShortNamesAmongManyLinesWeighNothing)
{
	/* Names of 1 to 15 bytes. */
	RememberedAmong(box, 3000, [](int i) {
		char name[64];

		std::snprintf(name, sizeof name, "%d%.*s", i, i % 12, "abcdefghijkl");
		return std::string(name);
	});
}

/*
 * Regression: a name of 10 to 12 bytes whose folder's '\\' lies in the last
 * bytes of one word of the maps and its end in the next must still be
 * looked at with the folder in its last 12 bytes.
 */
TEST_F(E2E, RememberedNamesAcrossWordsOfTheMapsWeighNothing)
{
	RememberedAmong(box, 3000, [](int i) {
		char name[64];

		std::snprintf(name, sizeof name, "%0*d", 10 + i % 3, i);
		return std::string(name);
	});
}
