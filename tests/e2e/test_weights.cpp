/*
 * Weighted playlists: a line #WEIGHT:N gives the next entry weight N, in a
 * playlist however it is one, drawn from a fixed random source.
 */
#include <unistd.h>

#include "harness.h"

/* The line of standard error about line n of a malformed #WEIGHT: in the list name. */
static std::string
MalformedWeight(const std::string &name, int n)
{
	return "tunepik: " + name + ":" + std::to_string(n) + ": #WEIGHT: takes a number "
	    "from 0 to 1000000000, digits only; the next entry weighs 1\n";
}

struct WeightDrawCase {
	const char *what;
	std::string name;               /* the list file, "-" for one through a pipe */
	std::string list;
	std::int64_t pos, total;        /* the position drawn of the total weight */
	std::string picked;             /* what the player is handed */
};

static void
PrintTo(const WeightDrawCase &c, std::ostream *os)
{
	*os << c.what;
}

class WeightDraw : public E2E, public ::testing::WithParamInterface<WeightDrawCase> {};

/*
 * The position drawn falls on the entry that the weights say, with the
 * total they add up to: a draw of another total lands elsewhere.
 */
TEST_P(WeightDraw, LandsWhereTheWeightsSay)
{
	const WeightDrawCase &c = GetParam();
	RunOptions opt;

	WriteCatalogue(box, { "A.MOD", "B.MOD", "C D/E [1].MOD" });
	if (c.name == "-")
		opt.input = c.list;
	else
		WriteFile(box, c.name, c.list);
	WriteFile(box, "pos.rnd", DrawBytes(c.pos, c.total));
	RunResult r = Launch(box, { "-w0", "--random-source=pos.rnd", "-@" + c.name }, opt);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.err, "") << Describe(r);
	ASSERT_TRUE(rec.present) << Describe(r);
	EXPECT_EQ(rec.argv.back(), c.picked);
}

INSTANTIATE_TEST_SUITE_P(Playlists, WeightDraw, ::testing::Values(
    WeightDrawCase{ "first_of_three", "w.m3u", "#WEIGHT:3\nA.MOD\nB.MOD\n", 1, 4, "A.MOD" },
    WeightDrawCase{ "last_of_three", "w.m3u", "#WEIGHT:3\nA.MOD\nB.MOD\n", 3, 4, "A.MOD" },
    WeightDrawCase{ "after_the_weighted", "w.m3u", "#WEIGHT:3\nA.MOD\nB.MOD\n", 4, 4, "B.MOD" },
    WeightDrawCase{ "by_its_first_line", "w.txt", "#EXTM3U\nA.MOD\n#WEIGHT:2\nB.MOD\n", 3, 3,
        "B.MOD" },
    WeightDrawCase{ "crlf_and_comments_between", "w.m3u",
        "#EXTM3U\r\n#WEIGHT:4\r\n#EXTINF:12,x\r\n\r\nB.MOD\r\nA.MOD\r\n", 4, 5, "B.MOD" },
    WeightDrawCase{ "through_a_pipe", "-", "#WEIGHT:2\nA.MOD\n#WEIGHT:0\nB.MOD\nC D/E [1].MOD\n",
        3, 3, "C D/E [1].MOD" },
    WeightDrawCase{ "through_a_pipe_first", "-", "#WEIGHT:2\nA.MOD\n#WEIGHT:0\nB.MOD\n"
        "C D/E [1].MOD\n", 2, 3, "A.MOD" },
    WeightDrawCase{ "a_later_one_replaces", "w.m3u", "#WEIGHT:5\n#EXTINF:1,x\n#WEIGHT:1\n"
        "A.MOD\nB.MOD\n", 2, 2, "B.MOD" },
    WeightDrawCase{ "trailing_weighs_nothing", "w.m3u", "A.MOD\n#WEIGHT:9\n", 1, 1, "A.MOD" },
    WeightDrawCase{ "zero_is_never_drawn", "w.m3u", "#WEIGHT:0\nA.MOD\nB.MOD\n#WEIGHT:0\n"
        "C D/E [1].MOD\n", 1, 1, "B.MOD" },
    /* Weights past 16 and 32 bits, and a total past 2^31. */
    WeightDrawCase{ "past_16_bits", "w.m3u", "#WEIGHT:65536\nA.MOD\nB.MOD\n", 65536, 65537,
        "A.MOD" },
    WeightDrawCase{ "past_16_bits_after", "w.m3u", "#WEIGHT:65536\nA.MOD\nB.MOD\n", 65537,
        65537, "B.MOD" },
    WeightDrawCase{ "largest", "w.m3u", "#WEIGHT:1000000000\nA.MOD\n#WEIGHT:1000000000\n"
        "B.MOD\n#WEIGHT:1000000000\nC D/E [1].MOD\n", 2000000001, 3000000000, "C D/E [1].MOD" },
    WeightDrawCase{ "largest_last_of_the_first", "w.m3u", "#WEIGHT:1000000000\nA.MOD\n"
        "#WEIGHT:1000000000\nB.MOD\n#WEIGHT:1000000000\nC D/E [1].MOD\n", 1000000000,
        3000000000, "A.MOD" }),
    [](const ::testing::TestParamInfo<WeightDrawCase> &i) { return std::string(i.param.what); });

/*
 * A malformed #WEIGHT: line is told of once, on standard error, with its
 * file and line, though the walk reads past it again; its entry weighs 1,
 * and standard output is that of any playlist.
 */
TEST_F(E2E, MalformedWeightToldOfOnce)
{
	const std::string list = "#EXTM3U\n#WEIGHT:5\nA.MOD\n#WEIGHT:five\nB.MOD\n"
	    "#WEIGHT:2\n#WEIGHT:-2\nC D/E [1].MOD\n";

	WriteCatalogue(box, { "A.MOD", "B.MOD", "C D/E [1].MOD" }, "w.m3u", list);
	for (const std::string &name : { std::string("w.m3u"), std::string("-") }) {
		RunOptions opt;

		SCOPED_TRACE(name);
		if (name == "-")
			opt.input = list;
		WriteFile(box, "pos.rnd", DrawBytes(7, 7));
		RunResult r = Launch(box, { "-w0", "--random-source=pos.rnd", "-@" + name }, opt);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(r.err, MalformedWeight(name, 4) + MalformedWeight(name, 7)) << Describe(r);
		EXPECT_EQ(r.out.find("tunepik"), std::string::npos) << Describe(r);
		EXPECT_NE(r.out.find("Reading in list-file " + name + ".\nThe file " + name +
		    " contained 3 files.\n3 files found.\n"), std::string::npos) << Describe(r);
		ASSERT_TRUE(rec.present) << Describe(r);
		EXPECT_EQ(rec.argv.back(), "C D/E [1].MOD");
	}
}

/* A playlist whose weights are all 0 has entries but nothing to draw. */
TEST_F(E2E, AllWeightsZeroEndsWith1)
{
	WriteCatalogue(box, { "A.MOD" }, "w.m3u", "#WEIGHT:0\nA.MOD\n");
	RunResult r = Launch(box, { "-w0", "-@w.m3u" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Reading in list-file w.m3u.\n"
	    "The file w.m3u contained 1 files.\n1 files found.\n"
	    "The list-file w.m3u seems to have spontaneously shortened.\nWhat gives?\n");
	EXPECT_EQ(ReadRecord(box).present, false);
}

/* The weight that entry i of the long playlists below has. */
static std::int64_t
LongWeight(int i)
{
	return i % 11 == 3 ? 0 : i % 7 == 0 ? 1 : (std::int64_t)(i % 13) * 100003 + 2;
}

/*
 * Writes a playlist of n entries with LongWeight's weights, which the walk
 * from a checkpoint must read as the count did, in every form a #WEIGHT:
 * line may stand before its entry: right before it, before comments and
 * empty lines, replacing another, after a malformed one, or none at all;
 * with CR LF line ends on some.  Returns the names in order.
 */
static std::vector<std::string>
WriteLongPlaylist(const Sandbox &box, int n, const std::string &name)
{
	std::vector<std::string> names;
	std::string list = "#EXTM3U\n";

	for (int i = 0; i < n; i++) {
		std::string w = std::to_string(LongWeight(i)), song =
		    std::string(1 + i % 19, 's') + " " + std::to_string(i) + ".MOD";

		switch (LongWeight(i) == 1 ? 9 : i % 4) {
		case 0:
			list += "#WEIGHT:" + w + "\n";
			break;
		case 1:
			list += "#WEIGHT:" + w + "\r\n#EXTINF:" + std::to_string(i) + ",x\n\n";
			break;
		case 2:
			list += "#WEIGHT:77\n#WEIGHT:" + w + "\n";
			break;
		case 3:
			list += "#WEIGHT:" + w + "\n#EXTINF:1,y\r\n";
			break;
		default:
			/* Weight 1 by a malformed line, after another, or by no line. */
			list += i % 3 == 0 ? "#WEIGHT:55\n#WEIGHT:x\n" : i % 3 == 1 ? "#EXTINF:1,z\n" : "";
			break;
		}
		list += song + (i % 5 == 0 ? "\r\n" : "\n");
		names.push_back(song);
		WriteFile(box, song, "");
	}
	WriteFile(box, name, list);
	return names;
}

/*
 * A long weighted playlist, old enough to take checkpoints, walked from them
 * to the first and the last position of entries everywhere in it: each
 * #WEIGHT: line that gives a weight lies before its entry, where a walk
 * that starts at the entry would not read it.
 */
TEST_F(E2E, WeightedPlaylistFromCheckpoints)
{
	const int n = 3000;
	std::vector<std::string> names;
	std::int64_t total = 0, before = 0;

	WriteConfig(box);
	names = WriteLongPlaylist(box, n, "w.m3u");
	/* Older than two clock ticks, the list takes checkpoints. */
	usleep(300000);
	for (int i = 0; i < n; i++)
		total += LongWeight(i);
	for (int i = 0; i < n; i++) {
		std::int64_t w = LongWeight(i);

		if (w > 0 && (i % 97 == 5 || i == n - 1 || i < 3))
			for (std::int64_t pos : { before + 1, before + w }) {
				WriteFile(box, "pos.rnd", DrawBytes(pos, total));
				RunResult r = Launch(box, { "-w0", "--random-source=pos.rnd", "-@w.m3u" });
				PlayerRecord rec = ReadRecord(box);

				EXPECT_EQ(r.status, 0) << Describe(r);
				ASSERT_TRUE(rec.present) << "position " << pos << ": " << Describe(r);
				EXPECT_EQ(rec.argv.back(), names[(std::size_t)i]) << "position " << pos;
			}
		before += w;
	}
}

/*
 * With --no-repeat, a remembered entry of a weighted playlist weighs 0 in
 * the count and its checkpoints, and its weight goes to its pick: every
 * other entry is remembered, and position p of the rest is drawn among the
 * rest's weights.  The remembered weigh less than four fifths of the total,
 * so that all of them are left out.
 */
TEST_F(E2E, RememberedWeightedEntriesWeighNothing)
{
	const int n = 3000;
	std::vector<std::string> names;
	std::vector<std::size_t> rest;
	std::string history;
	std::int64_t total = 0, all = 0;

	WriteConfig(box);
	names = WriteLongPlaylist(box, n, "w.m3u");
	for (int i = 0; i < n; i++) {
		all += LongWeight(i);
		if (i % 2 == 0 && i % 3 != 0)
			history += InBox(box, "$D/") + names[(std::size_t)i] + "\n";
		else {
			rest.push_back((std::size_t)i);
			total += LongWeight(i);
		}
	}
	ASSERT_LT(5 * (all - total), 4 * all);
	usleep(300000);
	for (std::size_t k : { (std::size_t)0, (std::size_t)1, (std::size_t)500, (std::size_t)1234,
	    rest.size() - 1 }) {
		std::int64_t before = 0, w;

		for (std::size_t j = 0; j < k; j++)
			before += LongWeight((int)rest[j]);
		w = LongWeight((int)rest[k]);
		if (w == 0)
			continue;
		for (std::int64_t pos : { before + 1, before + w }) {
			WriteFile(box, "hist", history);
			WriteFile(box, "pos.rnd", DrawBytes(pos, total));
			RunResult r = Launch(box, { "-w0", "--no-repeat=5000", "--history=hist",
			    "--random-source=pos.rnd", "-@w.m3u" });
			PlayerRecord rec = ReadRecord(box);

			EXPECT_EQ(r.status, 0) << Describe(r);
			ASSERT_TRUE(rec.present) << "position " << pos << ": " << Describe(r);
			EXPECT_EQ(rec.argv.back(), names[rest[k]]) << "position " << pos;
		}
	}
}
