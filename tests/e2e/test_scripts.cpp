/*
 * The launcher in scripts: --print and -z, which print the pick's path and
 * nothing else, and -nK, which draws K distinct picks, printed or handed to
 * the player together.
 */
#include <cmath>
#include <map>

#include "harness.h"

/* The bytes of a number x that gives u = (floor(x / 2) + 1/2) / 2^63 close to want. */
static std::string
U(double want)
{
	return NumberBytes((std::uint64_t)std::ldexp(want, 64));
}

/* The value u that the launcher makes of the number U(want). */
static long double
UOf(double want)
{
	std::uint64_t x = (std::uint64_t)std::ldexp(want, 64);

	return ((long double)(x >> 1) + 0.5L) / std::ldexp(1.0L, 63);
}

struct ScriptCase {
	const char *what;
	std::vector<std::string> files;         /* each holding MODULE */
	std::string list;                       /* w.lst, unless empty */
	std::string numbers;                    /* the --random-source file, unless empty */
	std::vector<std::string> args;
	std::string out;                        /* standard output, every byte */
	std::string err;
	int status;
};

static void
PrintTo(const ScriptCase &c, std::ostream *os)
{
	*os << c.what;
}

class Scripts : public E2E, public ::testing::WithParamInterface<ScriptCase> {};

/*
 * Runs without TUNEPIK.CFG anywhere: a run that prints its picks reads none,
 * and its standard output holds the paths and nothing else.
 */
TEST_P(Scripts, PrintOnlyThePaths)
{
	const ScriptCase &c = GetParam();
	std::vector<std::string> args = c.args;

	for (const std::string &f : c.files)
		WriteFile(box, f, MODULE);
	if (!c.list.empty())
		WriteFile(box, "w.lst", c.list);
	if (!c.numbers.empty()) {
		WriteFile(box, "numbers", c.numbers);
		args.insert(args.begin(), "--random-source=numbers");
	}
	RunResult r = Launch(box, args);

	EXPECT_EQ(Visible(r.out), Visible(c.out));
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.status, c.status) << Describe(r);
}

/* With the weights 1 of three candidates, A B C, the keys ln(u) put them in the order of their u. */
INSTANTIATE_TEST_SUITE_P(Print, Scripts, ::testing::Values(
    ScriptCase{ "print_alone", { "A.MOD" }, "", "", { "--print" }, "A.MOD\n", "", 0 },
    ScriptCase{ "null", { "A.MOD" }, "", "", { "--print", "-z" }, std::string("A.MOD\0", 6),
        "", 0 },
    ScriptCase{ "null_long", { "A.MOD" }, "", "", { "--null", "--print" },
        std::string("A.MOD\0", 6), "", 0 },
    /* Position 2 of 3 is the list's entry, printed as the player gets it. */
    ScriptCase{ "mask_and_list", { "A.MOD", "m/C.MOD" }, "m\\C.MOD 2\n", DrawBytes(2, 3),
        { "--print", "A.MOD", "-@w.lst" }, "m/C.MOD\n", "", 0 },
    ScriptCase{ "mask_and_list_first", { "A.MOD", "m/C.MOD" }, "m\\C.MOD 2\n",
        DrawBytes(1, 3), { "--print", "A.MOD", "-@w.lst" }, "A.MOD\n", "", 0 },
    /* A name that could pass for an option gets "./", as the player would. */
    ScriptCase{ "dash_name", { "-x.mod" }, "", "", { "--print", "--", "-x.mod" },
        "./-x.mod\n", "", 0 },
    /* A name is printed as it is, a line feed in it too: -z is for such names. */
    ScriptCase{ "line_feed_in_name", { "a\nb.mod" }, "", "", { "--print", "-z", "--", "a\nb.mod" },
        std::string("a\nb.mod\0", 8), "", 0 },
    ScriptCase{ "vanished", {}, "GONE.MOD\n", "", { "--print", "-@w.lst" }, "",
        "tunepik: The file \"GONE.MOD\" seems to have vanished: No such file or directory\n", 1 },
    /* Every failure has its line on standard error, and its status. */
    ScriptCase{ "no_candidate", { "A.MOD" }, "", "", { "--print", "none*.mod" }, "",
        "tunepik: 0 files found\n", 1 },
    ScriptCase{ "no_list", {}, "", "", { "--print", "-@none.lst" }, "",
        "tunepik: There was an error opening the list-file none.lst: No such file or directory\n",
        255 },
    ScriptCase{ "no_candidate_n", { "A.MOD" }, "", "", { "--print", "-n3", "none*.mod" }, "",
        "tunepik: 0 files found\n", 1 },
    /* A wrong command line keeps the usage text off the paths' output. */
    ScriptCase{ "bad_option", { "A.MOD" }, "", "", { "--print", "-x" }, "", Unknown("-x"), 1 },
    ScriptCase{ "bad_option_first", { "A.MOD" }, "", "", { "-x", "--print" }, "", Unknown("-x"),
        1 },

    /* -n: K below, equal to and above the number of candidates. */
    ScriptCase{ "n3_of_3", { "A.MOD", "B.MOD", "C.MOD" }, "A.MOD\nB.MOD\nC.MOD\n",
        U(0.2) + U(0.9) + U(0.5), { "-n3", "--print", "-@w.lst" }, "B.MOD\nC.MOD\nA.MOD\n", "",
        0 },
    ScriptCase{ "n9_of_3", { "A.MOD", "B.MOD", "C.MOD" }, "A.MOD\nB.MOD\nC.MOD\n",
        U(0.2) + U(0.9) + U(0.5), { "--count=9", "--print", "-@w.lst" },
        "B.MOD\nC.MOD\nA.MOD\n", "", 0 },
    /*
     * -n2 of 3: A and B are held with ln 0.8 and ln 0.5 = T; C reads the jump
     * ceil(ln u / T): 4 for u = 0.1, which its weight of 1 does not reach...
     */
    ScriptCase{ "n2_of_3_jump_over", { "A.MOD", "B.MOD", "C.MOD" }, "A.MOD\nB.MOD\nC.MOD\n",
        U(0.8) + U(0.5) + U(0.1), { "-n2", "--print", "-@w.lst" }, "A.MOD\nB.MOD\n", "", 0 },
    /* ... and 1 for u = 0.9: C takes B's place, with ln(1 - (1 - 0.5)(1 - 0.99)), the largest. */
    ScriptCase{ "n2_of_3_jump_onto", { "A.MOD", "B.MOD", "C.MOD" }, "A.MOD\nB.MOD\nC.MOD\n",
        U(0.8) + U(0.5) + U(0.9) + U(0.99), { "-n2", "--print", "-@w.lst" },
        "C.MOD\nA.MOD\n", "", 0 },
    /* The same from masks, one file each. */
    ScriptCase{ "n2_of_3_masks", { "A.MOD", "B.MOD", "C.MOD" }, "",
        U(0.8) + U(0.5) + U(0.9) + U(0.99), { "-n2", "--print", "A.MOD", "B.MOD", "C.MOD" },
        "C.MOD\nA.MOD\n", "", 0 },
    /* Weights 0 and below are never drawn and read no number; weight 3 makes ln 0.5 / 3 first. */
    ScriptCase{ "weights_zero_and_negative", { "A.MOD", "B.MOD", "C.MOD", "D.MOD" },
        "A.MOD 0\nB.MOD -4\nC.MOD 1\nD.MOD 3\n", U(0.7) + U(0.5),
        { "-n4", "--print", "-@w.lst" }, "D.MOD\nC.MOD\n", "", 0 },
    ScriptCase{ "no_positive_weight", { "A.MOD", "B.MOD" }, "A.MOD 0\nB.MOD -1\n", "",
        { "-n2", "--print", "-@w.lst" }, "", "tunepik: no candidate weighs more than 0\n", 1 },
    ScriptCase{ "n_null", { "A.MOD", "B.MOD" }, "A.MOD\nB.MOD\n", U(0.2) + U(0.9),
        { "-zn2", "--print", "-@w.lst" }, "", Unknown("-zn2"), 1 },
    ScriptCase{ "n2_null", { "A.MOD", "B.MOD" }, "A.MOD\nB.MOD\n", U(0.2) + U(0.9),
        { "-n2", "-z", "--print", "-@w.lst" }, std::string("B.MOD\0A.MOD\0", 12), "", 0 },
    /* The first pick that cannot be opened ends the run before any path is printed. */
    ScriptCase{ "n2_one_vanished", { "A.MOD" }, "A.MOD\nGONE.MOD\n", U(0.2) + U(0.9),
        { "-n2", "--print", "-@w.lst" }, "",
        "tunepik: The file \"GONE.MOD\" seems to have vanished: No such file or directory\n", 1 }),
    [](const ::testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.what); });

/* After --, --print is a mask, and the run one with a player, which needs its configuration. */
TEST_F(E2E, PrintAfterTheOptionsIsAMask)
{
	WriteFile(box, "A.MOD", MODULE);
	RunResult r = Launch(box, { "--", "--print" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + NoConfig(box)));
}

struct BadCount {
	const char *what;
	std::string arg;
	std::string err;
};

class BadCounts : public E2E, public ::testing::WithParamInterface<BadCount> {};

/* A count that is no number from 1 to 1,000,000 is a bad option, with the usage text. */
TEST_P(BadCounts, AreBadOptions)
{
	const BadCount &c = GetParam();

	WriteConfigAndSong(box);
	RunResult r = Launch(box, { "-w0", c.arg });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + USAGE));
	EXPECT_EQ(r.err, c.err.empty() ? "tunepik: '" + c.arg + "' takes a number of picks "
	    "from 1 to 1000000, as in -n20\n" : c.err);
	EXPECT_FALSE(ReadRecord(box).present);
}

INSTANTIATE_TEST_SUITE_P(Count, BadCounts, ::testing::Values(
    BadCount{ "zero", "-n0", "" }, BadCount{ "letters", "-nabc", "" },
    BadCount{ "too_many", "-n1000001", "" }, BadCount{ "empty", "-n", "" },
    BadCount{ "sign", "-n+2", "" }, BadCount{ "trailing", "-n2x", "" },
    BadCount{ "huge", "-n99999999999999999999", "" },
    BadCount{ "long_zero", "--count=0", "" }, BadCount{ "long_empty", "--count=", "" },
    BadCount{ "long_without_value", "--count", Unknown("--count") },
    /* The options for scripts have no '/' forms, nor capitals. */
    BadCount{ "slash_n", "/n2", Unknown("/n2") }, BadCount{ "capital_n", "-N2", Unknown("-N2") },
    BadCount{ "slash_z", "/z", Unknown("/z") }, BadCount{ "z_with_more", "-zz", Unknown("-zz") }),
    [](const ::testing::TestParamInfo<BadCount> &i) { return std::string(i.param.what); });

/* The largest count is taken: a weighted shuffle of the whole collection. */
TEST_F(E2E, CountOfAMillionShufflesTheCollection)
{
	std::string list;

	for (int i = 0; i < 50; i++) {
		WriteFile(box, "m" + std::to_string(i) + ".mod", "");
		list += "m" + std::to_string(i) + ".mod " + std::to_string(i % 3) + "\n";
	}
	WriteFile(box, "w.lst", list);
	RunResult r = Launch(box, { "-n1000000", "--print", "-@w.lst" });

	ASSERT_EQ(r.status, 0) << Describe(r);
	std::map<std::string, int> seen;
	std::size_t at = 0, lf;
	while ((lf = r.out.find('\n', at)) != std::string::npos) {
		seen[r.out.substr(at, lf - at)]++;
		at = lf + 1;
	}
	/* The 17 names of weight 0 are never drawn, the 33 others each once. */
	EXPECT_EQ(seen.size(), 33u);
	for (auto &s : seen) {
		int i = std::stoi(s.first.substr(1));

		EXPECT_NE(i % 3, 0) << s.first;
		EXPECT_EQ(s.second, 1) << s.first;
	}
}

/* n numbers of a fixed sequence (splitmix64), as the bytes of a --random-source file. */
static std::string
Numbers(int n)
{
	std::uint64_t s = 42, z;
	std::string bytes;

	for (int i = 0; i < n; i++) {
		z = (s += 0x9E3779B97F4A7C15u);
		z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9u;
		z = (z ^ z >> 27) * 0x94D049BB133111EBu;
		bytes += NumberBytes(z ^ z >> 31);
	}
	return bytes;
}

/*
 * Guards against a bulk count that lets a run of lines pass the draw other
 * than one by one would: the same entries, from the same numbers, give the
 * same picks whether the lines are cut many at once (LF), read one at a
 * time (a CR inside each line, which the reading drops), or, with weights
 * of 1, taken from a playlist, a line at a time.
 */
TEST_F(E2E, CountDrawsAlikeInBulkAndOneByOne)
{
	constexpr int LINES = 20000;
	std::string bulk, slow, flat, playlist;

	MakeDir(box, "m");
	for (int i = 0; i < LINES; i++) {
		std::string n = std::to_string(i) + ".mod";

		WriteFile(box, "m/" + n, "");
		bulk += "m\\" + n + " " + std::to_string(i % 9 - 2) + "\n";
		slow += "m\\" + n + "\r " + std::to_string(i % 9 - 2) + "\n";
		flat += "m\\" + n + "\n";
		playlist += "m/" + n + "\n";
	}
	WriteFile(box, "bulk.lst", bulk);
	WriteFile(box, "slow.lst", slow);
	WriteFile(box, "flat.lst", flat);
	WriteFile(box, "all.m3u", playlist);
	WriteFile(box, "numbers", Numbers(4000));
	for (const char *k : { "-n1", "-n7", "-n60" }) {
		std::vector<RunResult> r;

		for (const char *list : { "-@bulk.lst", "-@slow.lst", "-@flat.lst", "-@all.m3u" })
			r.push_back(Launch(box, { k, "--print", "--random-source=numbers", list }));
		for (const RunResult &one : r)
			EXPECT_EQ(one.status, 0) << Describe(one);
		EXPECT_NE(r[0].out, r[2].out) << k;
		EXPECT_EQ(r[0].out, r[1].out) << k;
		EXPECT_EQ(r[2].out, r[3].out) << k;
	}
}

/* With a player: a now-playing line for each pick in draw order, then all of them to the player. */
TEST_F(E2E, CountHandsAllPicksToThePlayer)
{
	WriteCatalogue(box, { "A.MOD", "B.MOD", "C.MOD" }, "w.lst", "A.MOD\nB.MOD\nC.MOD\n");
	WriteFile(box, "numbers", U(0.2) + U(0.9) + U(0.5));
	RunResult r = Launch(box, { "-w0", "-n3", "--random-source=numbers", "-@w.lst" });
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Reading in list-file w.lst.\n"
	    "The file w.lst contained 3 files.\n3 files found.\n"
	    "Now Playing B.MOD: \"My Song\"\nNow Playing C.MOD: \"My Song\"\n"
	    "Now Playing A.MOD: \"My Song\"\n"));
	EXPECT_EQ(r.err, "");
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "B.MOD", "C.MOD", "A.MOD" }));
}

/* The player's own parameters come first, and a picked name that could pass for an option gets "./". */
TEST_F(E2E, CountKeepsThePlayersParametersFirst)
{
	WriteFile(box, "TUNEPIK.CFG", FakePlayer() + "\n[-a -b]\n");
	WriteFile(box, "-x.mod", MODULE);
	WriteFile(box, "B.MOD", MODULE);
	WriteFile(box, "numbers", U(0.9) + U(0.2));
	RunResult r = Launch(box, { "-w0", "-n2", "--random-source=numbers", "--", "-x.mod",
	    "B.MOD" });
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "-a", "-b", "./-x.mod",
	    "B.MOD" }));
}

/* Paths that add up to more than any system lets a program start with end the run before the countdown. */
TEST_F(E2E, CountBeyondTheArgumentLimitSaysSo)
{
	constexpr int PATHS = 4000;
	std::string name(3000, 'n'), list;

	WriteConfig(box);
	/* 12 MB of paths: Linux takes at most 6 MiB of arguments, whatever the stack. */
	for (int i = 0; i < PATHS; i++)
		list += name + std::to_string(i) + ".mod\n";
	WriteFile(box, "w.m3u", list);
	RunResult r = Launch(box, { "-w0", "-n4000", "-@w.m3u" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.err, "tunepik: the 4000 paths do not fit in one command line\n");
	EXPECT_EQ(r.out.find("Now Playing"), std::string::npos);
	EXPECT_FALSE(ReadRecord(box).present);
}

/* A run that prints its pick takes no key: one typed ahead stays for whoever reads next. */
TEST_F(E2E, PrintLeavesTheTerminalAlone)
{
	PtyRun run;

	WriteFile(box, "A.MOD", MODULE);
	PtyStart(&run, box, { "--print" }, RunOptions(), "x");
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible("A.MOD\r\n"));
	EXPECT_EQ(run.left, "x");
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
}

/*
 * Guards against a draw that is not weighted sampling without replacement:
 * over the weights 8, 4, 2, 1, 1, -n2 gives the ordered pair (a, b) with
 * chance w_a/W w_b/(W - w_a).  Over RUNS runs, the six pairs of the three
 * lightest, each under 1%, are one cell; the chi-square statistic of the 15
 * cells, 14 degrees of freedom, passes 61 with a chance of 8e-8, so that a
 * correct program fails this test less than once in 100,000 runs even
 * allowing for the approximation (every cell expects more than 30).
 */
TEST_F(E2E, CountDrawsWeightedWithoutReplacement)
{
	constexpr int RUNS = 3000;
	const int w[] = { 8, 4, 2, 1, 1 };
	const double total = 16;
	std::map<std::string, int> seen;
	std::map<std::string, double> want;
	std::map<std::string, std::string> cell;
	double chi = 0;

	WriteFile(box, "w.lst", "a 8\nb 4\nc 2\nd 1\ne 1\n");
	for (const char *name : { "a", "b", "c", "d", "e" })
		WriteFile(box, name, "");
	for (int i = 0; i < 5; i++)
		for (int j = 0; j < 5; j++) {
			std::string pair = std::string(1, (char)('a' + i)) + "\n" +
			    std::string(1, (char)('a' + j)) + "\n";
			double p;

			if (i == j)
				continue;
			p = w[i] / total * w[j] / (total - w[i]);
			cell[pair] = p < 0.01 ? "light" : pair;
			want[cell[pair]] += p;
		}
	for (int n = 0; n < RUNS; n++) {
		RunResult r = Launch(box, { "-n2", "--print", "-@w.lst" });

		ASSERT_EQ(r.status, 0) << Describe(r);
		ASSERT_TRUE(cell.count(r.out)) << Visible(r.out);
		seen[cell[r.out]]++;
	}
	ASSERT_EQ(want.size(), 15u);
	for (auto &c : want) {
		double e = c.second * RUNS;

		chi += (seen[c.first] - e) * (seen[c.first] - e) / e;
	}
	EXPECT_LT(chi, 61) << "chi-square of 14 degrees of freedom";
}

/* The arithmetic the tests above rely on, worked out: the keys and the jump of n2_of_3_jump_*. */
TEST(ScriptNumbers, JumpsAsTheCasesSay)
{
	long double t = std::log(UOf(0.5));

	EXPECT_EQ(std::ceil(std::log(UOf(0.1)) / t), 4);
	EXPECT_EQ(std::ceil(std::log(UOf(0.9)) / t), 1);
	EXPECT_GT(std::log1p(-(-std::expm1(t)) * (1 - UOf(0.99))), std::log(UOf(0.8)));
	EXPECT_GT(std::log(UOf(0.5)) / 3, std::log(UOf(0.7)));
}

struct RepeatCase {
	const char *what;
	std::string list;                       /* w.lst, unless empty */
	std::string history;                    /* hist before the run, $D for the folder */
	std::string numbers;
	std::vector<std::string> args;
	std::string out;
	std::string after;                      /* hist after it, after its first line */
};

static void
PrintTo(const RepeatCase &c, std::ostream *os)
{
	*os << c.what;
}

class CountRepeats : public E2E, public ::testing::WithParamInterface<RepeatCase> {};

/*
 * --print with a history, -n or not: the picks left out as for one pick,
 * the others drawn with keys of their own, and all the picks written down
 * in draw order.  A remembered candidate reads its number as it comes in
 * the count.
 */
TEST_P(CountRepeats, LeaveOutAndWriteDownAllPicks)
{
	const RepeatCase &c = GetParam();
	std::vector<std::string> args = c.args;

	for (const char *f : { "A.MOD", "B.MOD", "C.MOD", "D.MOD", "E.MOD" })
		WriteFile(box, f, MODULE);
	if (!c.list.empty())
		WriteFile(box, "w.lst", c.list);
	WriteFile(box, "hist", InBox(box, c.history));
	WriteFile(box, "numbers", c.numbers);
	args.insert(args.begin(), { "--print", "--history=hist", "--random-source=numbers" });
	RunResult r = Launch(box, args);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(c.out));
	EXPECT_EQ(Visible(ReadFile(box, "hist")), Visible(InBox(box, "#EXTM3U\n" + c.after)));
}

INSTANTIATE_TEST_SUITE_P(Count, CountRepeats, ::testing::Values(
    /* One pick printed is left out and written down as one handed over. */
    RepeatCase{ "print_one", "", "$D/A.MOD\n", U(0.5), { "A.MOD", "B.MOD" }, "B.MOD\n",
        "$D/A.MOD\n$D/B.MOD\n" },
    RepeatCase{ "two_left_out", "", "$D/D.MOD\n$D/E.MOD\n",
        U(0.2) + U(0.9) + U(0.5) + U(0.3) + U(0.4),
        { "-n5", "A.MOD", "B.MOD", "C.MOD", "D.MOD", "E.MOD" }, "B.MOD\nC.MOD\nA.MOD\n",
        "$D/D.MOD\n$D/E.MOD\n$D/B.MOD\n$D/C.MOD\n$D/A.MOD\n" },
    /* Leaving out both would leave nothing: the older comes back. */
    RepeatCase{ "oldest_comes_back", "", "$D/A.MOD\n$D/B.MOD\n", U(0.5) + U(0.5),
        { "-n2", "A.MOD", "B.MOD" }, "A.MOD\n", "$D/A.MOD\n$D/B.MOD\n$D/A.MOD\n" },
    /* A pick that comes back is drawn with its own key: ln 0.9 / 9 beats ln 0.1 ... */
    RepeatCase{ "back_and_drawn", "A.MOD 9\nB.MOD\n", "$D/A.MOD\n", U(0.9) + U(0.1),
        { "-n1", "-@w.lst" }, "A.MOD\n", "$D/A.MOD\n$D/A.MOD\n" },
    /* ... and ln 0.01 / 9 loses to ln 0.9. */
    RepeatCase{ "back_and_beaten", "A.MOD 9\nB.MOD\n", "$D/A.MOD\n", U(0.01) + U(0.9),
        { "-n1", "-@w.lst" }, "B.MOD\n", "$D/A.MOD\n$D/B.MOD\n" },
    /*
     * Three candidates of one remembered pick, which comes back: the keys of
     * ln 0.2, 0.9 and 0.5 draw the second, then the third.
     */
    RepeatCase{ "one_pick_three_ways", "A.MOD\n.\\A.MOD\n.\\.\\A.MOD\n", "$D/A.MOD\n",
        U(0.2) + U(0.9) + U(0.5), { "-n1", "-@w.lst" }, "./A.MOD\n", "$D/A.MOD\n$D/A.MOD\n" },
    RepeatCase{ "one_pick_three_ways_n2", "A.MOD\n.\\A.MOD\n.\\.\\A.MOD\n", "$D/A.MOD\n",
        U(0.2) + U(0.9) + U(0.5), { "-n2", "-@w.lst" }, "./A.MOD\n././A.MOD\n",
        "$D/A.MOD\n$D/A.MOD\n$D/A.MOD\n" },
    /* Left out with a fifth of the weight left, from a list cut in bulk. */
    RepeatCase{ "list_a_fifth_left", "A.MOD 4\nB.MOD\nC.MOD 0\n", "$D/A.MOD\n", U(0.5) + U(0.5),
        { "-n3", "-@w.lst" }, "B.MOD\n", "$D/A.MOD\n$D/B.MOD\n" }),
    [](const ::testing::TestParamInfo<RepeatCase> &i) { return std::string(i.param.what); });

/* Esc during the countdown writes down every pick, in draw order; Q none. */
TEST_F(E2E, CountEscRecordsAllPicksQNone)
{
	for (const char *key : { "\x1b", "q" }) {
		PtyRun run;

		WriteCatalogue(box, { "A.MOD", "B.MOD", "C.MOD" });
		WriteFile(box, "hist", "");
		WriteFile(box, "numbers", U(0.2) + U(0.9) + U(0.5));
		PtyStart(&run, box, { LONGWAIT, "-n3", "--history=hist", "--random-source=numbers",
		    "A.MOD", "B.MOD", "C.MOD" });
		ASSERT_TRUE(PtyWaitFor(&run, OnTty("Now Playing A.MOD: \"My Song\"\n")));
		PtyType(&run, key);
		const RunResult &r = PtyFinish(&run);

		EXPECT_EQ(r.status, key[0] == 'q' ? 255 : 0) << Describe(r);
		EXPECT_FALSE(ReadRecord(box).present);
		EXPECT_EQ(ReadFile(box, "hist"), key[0] == 'q' ? "" :
		    InBox(box, "#EXTM3U\n$D/B.MOD\n$D/C.MOD\n$D/A.MOD\n"));
	}
}

/* A playlist's weights count for -n as a list's do: weight 0 is never drawn, weight 3 goes first. */
TEST_F(E2E, CountTakesAPlaylistsWeights)
{
	for (const char *f : { "A.MOD", "B.MOD", "C.MOD" })
		WriteFile(box, f, MODULE);
	WriteFile(box, "w.m3u", "#EXTM3U\n#WEIGHT:0\nA.MOD\nB.MOD\n#WEIGHT:3\nC.MOD\n");
	WriteFile(box, "numbers", U(0.7) + U(0.5));
	RunResult r = Launch(box, { "-n3", "--print", "--random-source=numbers", "-@w.m3u" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, "C.MOD\nB.MOD\n");
}

/* Guards against a run for a script that ends with 0 when its paths were never written. */
TEST_F(E2E, PrintToAFullDiskEndsWith1)
{
	RunOptions opt;

	WriteFile(box, "A.MOD", MODULE);
	opt.stdoutfile = "/dev/full";
	RunResult r = Launch(box, { "--print" }, opt);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.err, "tunepik: write error: No space left on device\n");
}
