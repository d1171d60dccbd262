/*
 * The weighted draw as seen from outside: entries that can never be drawn,
 * the only ones that can, a catalogue too big for 16-bit counts, and the
 * file of random numbers that --random-source names.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "harness.h"

/* Runs enough to meet different draws. */
constexpr int DRAWS = 8;

/* Runs args DRAWS times and returns the module each run handed over. */
static std::set<std::string>
Drawn(const Sandbox &box, const std::vector<std::string> &args)
{
	std::set<std::string> seen;

	for (int i = 0; i < DRAWS; i++) {
		RunResult r = Launch(box, args);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.status, 0) << Describe(r) << "\n" << Visible(r.out);
		if (rec.present && !rec.argv.empty())
			seen.insert(rec.argv.back());
	}
	return seen;
}

struct DrawCase {
	const char *what;
	std::vector<std::string> mods;
	std::string list;
	std::vector<std::string> args;
	std::set<std::string> only;     /* the modules that may be drawn */
};

class OnlyDrawn : public E2E, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(OnlyDrawn, TheseModulesWhateverTheDraw)
{
	const DrawCase &c = GetParam();

	WriteCatalogue(box, c.mods, "w.lst", c.list);
	std::set<std::string> seen = Drawn(box, c.args);

	EXPECT_FALSE(seen.empty());
	for (const std::string &s : seen)
		EXPECT_TRUE(c.only.count(s)) << s << " was drawn";
}

INSTANTIATE_TEST_SUITE_P(Draw, OnlyDrawn, ::testing::Values(
    DrawCase{ "single_mask_file", { "A.MOD", "B.S3M" }, "", { "-w0" }, { "A.MOD" } },
    DrawCase{ "single_list_entry", { "A.MOD", "B.MOD" }, "B.MOD\n", { "-w0", "-@w.lst" },
        { "B.MOD" } },
    DrawCase{ "zero_weights_never", { "A.MOD", "B.MOD", "C.MOD" },
        "A.MOD 0\nB.MOD 1\nC.MOD 0\n", { "-w0", "-@w.lst" }, { "B.MOD" } },
    DrawCase{ "zero_then_three", { "A.MOD", "B.MOD" }, "A.MOD 0\nB.MOD 3\n",
        { "-w0", "-@w.lst" }, { "B.MOD" } },
    DrawCase{ "three_and_minus_three", { "A.MOD", "B.MOD" }, "A.MOD 3\nB.MOD -3\n",
        { "-w0", "-@w.lst" }, { "A.MOD" } },
    DrawCase{ "negative_between", { "A.MOD", "B.MOD", "C.MOD" },
        "A.MOD 5\nB.MOD -2\nC.MOD 3\n", { "-w0", "-@w.lst" }, { "A.MOD", "C.MOD" } },
    DrawCase{ "mask_file_and_zero_entry", { "A.MOD", "B.MOD" }, "B.MOD 0\n",
        { "-w0", "A.MOD", "-@w.lst" }, { "A.MOD" } },
    DrawCase{ "zero_total_takes_the_first_mask_file", { "A.MOD" }, "A.MOD -1\n",
        { "-w0", "A.MOD", "-@w.lst" }, { "A.MOD" } },
    /* Sums past 32767: a 16-bit tally would end most of these runs as "shortened". */
    DrawCase{ "sum_above_32767", { "A.MOD", "B.MOD" }, "A.MOD 20000\nB.MOD 20000\n",
        { "-w0", "-@w.lst" }, { "A.MOD", "B.MOD" } },
    DrawCase{ "full_weights_and_one", { "A.MOD", "B.MOD", "C.MOD" },
        "A.MOD 32767\nB.MOD 32767\nC.MOD 1\n", { "-w0", "-@w.lst" },
        { "A.MOD", "B.MOD", "C.MOD" } }),
    [](const ::testing::TestParamInfo<DrawCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, FortyThousandFilesAreCountedInFull)
{
	/* A 16-bit count would report -25536. */
	constexpr int FILES = 40000;
	std::string dir = box.dir + "/many";

	WriteConfig(box);
	MakeDir(box, "many");
	for (int i = 0; i < FILES; i++) {
		std::string p = dir + "/m" + std::to_string(i) + ".mod";
		int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);

		ASSERT_GE(fd, 0) << p;
		close(fd);
	}
	RunResult r = Launch(box, { "-w0", "many/*.mod" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	std::string head = BANNER + PlayerLine() + "Searching for many/*.mod\n40000 files found.\n"
	    "Now Playing many/m";
	EXPECT_EQ(r.out.substr(0, head.size()), head);
	PlayerRecord rec = ReadRecord(box);
	ASSERT_TRUE(rec.present);
	ASSERT_EQ(rec.argv.size(), 2u);
	EXPECT_EQ(rec.argv[1].substr(0, 6), "many/m");
	/* An empty module has no title, so the line ends right after the path. */
	EXPECT_EQ(r.out.substr(head.size() - 18), "Now Playing " + rec.argv[1] + "\n");
}

struct SourceCase {
	const char *what;
	std::vector<std::string> args;
	std::string err;        /* "" for a run that goes on to the player */
};

static void
PrintTo(const SourceCase &c, std::ostream *os)
{
	*os << c.what;
}

class RandomSourceOpen : public E2E, public ::testing::WithParamInterface<SourceCase> {};

/* A file that cannot be opened ends the run as the options are read, before any search. */
TEST_P(RandomSourceOpen, FailsBeforeAnySearch)
{
	const SourceCase &c = GetParam();

	WriteConfigAndSong(box);
	WriteFile(box, "eight", std::string(8, '\0'));
	RunResult r = Launch(box, c.args);

	EXPECT_EQ(r.err, c.err);
	if (c.err.empty()) {
		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_TRUE(ReadRecord(box).present);
	} else {
		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_EQ(Visible(r.out), Visible(BANNER));
		EXPECT_FALSE(ReadRecord(box).present);
	}
}

INSTANTIATE_TEST_SUITE_P(Draw, RandomSourceOpen, ::testing::Values(
    SourceCase{ "missing_joined", { "-w0", "--random-source=none" },
        "tunepik: none: No such file or directory\n" },
    SourceCase{ "missing_apart", { "-w0", "--random-source", "none", "A.MOD" },
        "tunepik: none: No such file or directory\n" },
    SourceCase{ "empty_name", { "-w0", "--random-source=" },
        "tunepik: : No such file or directory\n" },
    /* The name after the option is a file's, even one that reads as an option. */
    SourceCase{ "name_like_an_option", { "-w0", "--random-source", "--version" },
        "tunepik: --version: No such file or directory\n" },
    SourceCase{ "folder_below_a_file", { "-w0", "--random-source=A.MOD/x" },
        "tunepik: A.MOD/x: Not a directory\n" },
    /* The last one named is the one opened. */
    SourceCase{ "later_replaces_earlier", { "-w0", "--random-source=none",
        "--random-source", "eight" }, "" },
    SourceCase{ "later_missing", { "-w0", "--random-source=eight",
        "--random-source=none" }, "tunepik: none: No such file or directory\n" }),
    [](const ::testing::TestParamInfo<SourceCase> &i) { return std::string(i.param.what); });

/* List entries of weights that add up to sum, each "f", a file that does not exist. */
static std::string
Filler(std::int64_t sum)
{
	std::string lines;

	for (; sum >= 32767; sum -= 32767)
		lines += "f 32767\n";
	if (sum > 0)
		lines += "f " + std::to_string(sum) + "\n";
	return lines;
}

struct SourceDraw {
	std::int64_t total, pos;
	std::string bytes;      /* the file's; "" for DrawBytes(pos, total) */
	bool apart = false;     /* the file's name as the next argument */
};

static void
PrintTo(const SourceDraw &c, std::ostream *os)
{
	*os << "position " << c.pos << " of " << c.total;
}

class RandomSourceDraws : public E2E, public ::testing::WithParamInterface<SourceDraw> {};

/*
 * A list of weight total whose only file, HIT.MOD, stands at position pos
 * alone: the run hands it over only when the file's numbers draw exactly pos.
 */
TEST_P(RandomSourceDraws, ThePositionItsNumbersName)
{
	const SourceDraw &c = GetParam();
	std::vector<std::string> args = { "-w0", "-@w.lst" };

	WriteCatalogue(box, { "HIT.MOD" }, "w.lst", Filler(c.pos - 1) + "HIT.MOD 1\n" +
	    Filler(c.total - c.pos));
	WriteFile(box, "draw", c.bytes.empty() ? DrawBytes(c.pos, c.total) : c.bytes);
	if (c.apart)
		args.insert(args.begin(), { "--random-source", "draw" });
	else
		args.insert(args.begin(), "--random-source=draw");
	RunResult r = Launch(box, args);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	ASSERT_TRUE(rec.present && !rec.argv.empty()) << r.out.substr(r.out.rfind("found.\n"));
	EXPECT_EQ(rec.argv.back(), "HIT.MOD");
}

static const std::int64_t P31 = (std::int64_t)1 << 31;

INSTANTIATE_TEST_SUITE_P(Draw, RandomSourceDraws, ::testing::Values(
    SourceDraw{ 1, 1, "" }, SourceDraw{ 2, 1, "" }, SourceDraw{ 2, 2, "", true },
    SourceDraw{ 3, 1, "" }, SourceDraw{ 3, 2, "" }, SourceDraw{ 3, 3, "" },
    SourceDraw{ 10, 1, "" }, SourceDraw{ 10, 4, "", true }, SourceDraw{ 10, 10, "" },
    SourceDraw{ 32767, 1, "" }, SourceDraw{ 32767, 10266, "" }, SourceDraw{ 32767, 32767, "" },
    SourceDraw{ 32768, 1, "" }, SourceDraw{ 32768, 16385, "" }, SourceDraw{ 32768, 32768, "" },
    SourceDraw{ 100000, 1, "" }, SourceDraw{ 100000, 54321, "" }, SourceDraw{ 100000, 100000, "" },
    SourceDraw{ P31, 1, "" }, SourceDraw{ P31, P31 / 2 + 1, "" }, SourceDraw{ P31, P31, "" },
    /* 0 times a total that is no power of two is rejected: the second number decides. */
    SourceDraw{ 3, 3, NumberBytes(0) + DrawBytes(3, 3) },
    SourceDraw{ 10, 7, NumberBytes(0) + DrawBytes(7, 10) },
    SourceDraw{ 100000, 54321, NumberBytes(0) + NumberBytes(0) + DrawBytes(54321, 100000) },
    /* 63 rejected numbers in a row are still passed over. */
    SourceDraw{ 3, 2, std::string(63 * 8, '\0') + DrawBytes(2, 3) },
    /* ... and for a power of two it is not: position 1. */
    SourceDraw{ P31, 1, NumberBytes(0) }));

/* A file that ends before a number is taken ends the run after the count, with status 1. */
TEST_F(E2E, RandomSourceThatEndsTooSoon)
{
	WriteCatalogue(box, { "A.MOD" }, "w.lst", "A.MOD\nB.MOD\nC.MOD\n");
	for (const std::string &bytes : { std::string(), std::string(7, '\xFF'),
	    NumberBytes(0), NumberBytes(0) + std::string(7, '\xFF') }) {
		WriteFile(box, "draw", bytes);
		RunResult r = Launch(box, { "-w0", "--random-source=draw", "-@w.lst" });

		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_EQ(r.err, "tunepik: draw: end of file\n") << bytes.size() << " bytes";
		EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Reading in list-file "
		    "w.lst.\nThe file w.lst contained 3 files.\n3 files found.\n"));
		EXPECT_FALSE(ReadRecord(box).present);
	}
}

/*
 * Guards against a source whose numbers are all rejected making the run loop
 * for ever: the 64th rejected number of a draw ends it, with status 1.
 */
TEST_F(E2E, RandomSourceThatIsAlwaysRejected)
{
	WriteCatalogue(box, { "A.MOD" }, "w.lst", "A.MOD\nB.MOD\nC.MOD\n");
	WriteFile(box, "draw", std::string(64 * 8, '\0') + DrawBytes(1, 3));
	for (const char *source : { "draw", "/dev/zero" }) {
		RunResult r = Launch(box, { "-w0", std::string("--random-source=") + source,
		    "-@w.lst" });

		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_EQ(r.err, std::string("tunepik: ") + source + ": too many numbers "
		    "rejected\n");
		EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Reading in list-file "
		    "w.lst.\nThe file w.lst contained 3 files.\n3 files found.\n"));
		EXPECT_FALSE(ReadRecord(box).present);
	}
}

/*
 * Guards against picks that follow from one run to the next, as a seed from
 * the clock made them: over 1,000 runs in a row, the correlation between a
 * pick's position and the next one's is near 0.  For independent picks its
 * standard deviation is 1 / sqrt(999), so |r| passes 0.15 (4.7 of them)
 * about once in 470,000 runs of the test; a seed from the clock gives near 1.
 */
TEST_F(E2E, ConsecutiveRunsPickIndependently)
{
	constexpr int RUNS = 1000, FILES = 100;
	std::string list;
	std::vector<double> pos;

	for (int i = 1; i <= FILES; i++)
		list += "m" + std::to_string(i) + ".mod\n";
	WriteCatalogue(box, {}, "w.lst", list);
	for (int i = 1; i <= FILES; i++)
		WriteFile(box, "m" + std::to_string(i) + ".mod", "");
	for (int i = 0; i < RUNS; i++) {
		RunResult r = Launch(box, { "-w0", "-@w.lst" });
		PlayerRecord rec = ReadRecord(box);

		ASSERT_EQ(r.status, 0) << Describe(r);
		ASSERT_TRUE(rec.present && !rec.argv.empty());
		pos.push_back(std::atof(rec.argv.back().c_str() + 1));
	}
	double mx = 0, my = 0, sxy = 0, sxx = 0, syy = 0, n = RUNS - 1;

	for (int i = 0; i + 1 < RUNS; i++) {
		mx += pos[i] / n;
		my += pos[i + 1] / n;
	}
	for (int i = 0; i + 1 < RUNS; i++) {
		sxy += (pos[i] - mx) * (pos[i + 1] - my);
		sxx += (pos[i] - mx) * (pos[i] - mx);
		syy += (pos[i + 1] - my) * (pos[i + 1] - my);
	}
	EXPECT_LT(std::fabs(sxy / std::sqrt(sxx * syy)), 0.15);
}
