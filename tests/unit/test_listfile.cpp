/*
 * The list file: cutting an entry into path and weight, the count and walk
 * passes, and a list that changes between them.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "unit.h"

TEST(CutEntry, PathHandedOnAndWeight)
{
	struct {
		std::string entry, path;
		int weight;
	} cases[] = {
		{ "SONG.MOD", "SONG.MOD", 1 },
		{ "SONG.MOD 5", "SONG.MOD", 5 },
		{ "SONG.MOD,5", "SONG.MOD", 5 },
		{ "SONG.MOD;5", "SONG.MOD", 5 },
		{ "SONG.MOD/5", "SONG.MOD", 5 },
		{ "SONG.MOD [5]", "SONG.MOD", 5 },
		{ "SONG.MOD, 5", "SONG.MOD", 5 },
		{ "SONG.MOD  7", "SONG.MOD", 7 },
		{ "SONG.MOD 5 7", "SONG.MOD", 5 },
		{ "SONG.MOD 5x", "SONG.MOD", 5 },
		{ "SONG.MOD +4", "SONG.MOD", 4 },
		{ "SONG.MOD -2", "SONG.MOD", -2 },
		{ "SONG.MOD x", "SONG.MOD", 0 },
		{ "SONG.MOD ", "SONG.MOD", 1 },
		{ "SONG.MOD  ", "SONG.MOD", 0 },
		{ "SONG.MOD  ,5", "SONG.MOD", 0 },
		{ "SONG.MOD\t5", "SONG.MOD\t5", 1 },
		{ "  SONG.MOD 3", "  SONG.MOD", 3 },
		{ "[SONG.MOD] 3", "[SONG.MOD", 3 },
		{ "C:\\MODS\\A.MOD 2", "C:\\MODS\\A.MOD", 2 },
		{ "C:/MODS/A.MOD", "C:", 0 },
		{ ";comment", ";comment", 1 },
		{ ";comment here", ";comment", 0 },
		{ "SONG.MOD 70000", "SONG.MOD", 4464 },
		{ "SONG.MOD 40000", "SONG.MOD", -25536 },
		{ "\tSONG.MOD 2", "\tSONG.MOD", 2 },
		{ "SONG.MOD\r", "SONG.MOD", 1 },
	};

	for (const auto &c : cases) {
		/* Each entry as read, with its line feed, and as a last line without one. */
		for (const char *end : { "\n", "" }) {
			char buf[LINESIZE];

			std::snprintf(buf, sizeof buf, "%s%s", c.entry.c_str(), end);
			EXPECT_EQ(CutEntry(buf), c.weight) << '"' << c.entry << end << '"';
			EXPECT_EQ(std::string(buf), c.path) << '"' << c.entry << end << '"';
		}
	}
}

/* An entry without a word is an entry of weight 1, handed on as read, line feed and all. */
TEST(CutEntry, EntryWithoutWordIsLeftAsRead)
{
	for (std::string entry : { "\n", "   \n", ",,;\n", "[]/\n", " \r\n", "",
	    "   " }) {
		char buf[LINESIZE];

		std::memcpy(buf, entry.c_str(), entry.size() + 1);
		EXPECT_EQ(CutEntry(buf), 1) << '"' << entry << '"';
		EXPECT_EQ(std::memcmp(buf, entry.c_str(), entry.size() + 1), 0)
		    << '"' << entry << '"';
	}
}

using ListFile = InTempDir;

/* Reads the list in a child; the report shows the count, the tally and the messages. */
static Outcome
Count(const char *name)
{
	return InChild([name] {
		checkpoints marks;
		std::int64_t n = ReadList(name, &marks, nullptr);

		dos::printf("n=%lld w=%lld\n", (long long)n, (long long)weighted);
	});
}

/*
 * Walks the list in a child from the tally start, from a checkpoint of marks
 * when there is one to take (null: from the start); the report shows the
 * path left and the tally.
 */
static Outcome
Walk(const char *name, std::int64_t start, const checkpoints *marks = nullptr)
{
	return InChild([name, start, marks] {
		char buf[BUFSIZE];

		weighted = start;
		ScanList(name, buf, marks, nullptr);
		dos::printf("[%s] w=%lld\n", buf, (long long)weighted);
	});
}

TEST_F(ListFile, CountsEntriesAndSumsWeights)
{
	Outcome o;

	WriteFile("SONGS.LST", "A.MOD 5\nB.MOD -2\r\nC.MOD 3");
	o = Count("SONGS.LST");
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.out, "Reading in list-file SONGS.LST.\n"
	    "The file SONGS.LST contained 3 files.\nn=3 w=6\n");

	WriteFile("EMPTY.LST", "");
	o = Count("EMPTY.LST");
	EXPECT_EQ(o.out, "Reading in list-file EMPTY.LST.\n"
	    "The file EMPTY.LST contained 0 files.\nn=0 w=0\n");

	/* Ctrl-Z ends the list: the entry after it is not counted. */
	WriteFile("Z.LST", "A.MOD\nB.MOD\n\x1A" "C.MOD 100\n");
	o = Count("Z.LST");
	EXPECT_EQ(o.out, "Reading in list-file Z.LST.\n"
	    "The file Z.LST contained 2 files.\nn=2 w=2\n");
}

/* Guards against a 16-bit tally: two weights of 20000 sum to 40000, not -25536. */
TEST_F(ListFile, TallyDoesNotWrapAt16Bits)
{
	WriteFile("BIG.LST", "A.MOD 20000\nB.MOD 20000\n");
	EXPECT_EQ(Count("BIG.LST").out, "Reading in list-file BIG.LST.\n"
	    "The file BIG.LST contained 2 files.\nn=2 w=40000\n");
	EXPECT_EQ(Walk("BIG.LST", 20000).out, "[A.MOD] w=0\n");
	EXPECT_EQ(Walk("BIG.LST", 20001).out, "[B.MOD] w=-19999\n");
	EXPECT_EQ(Walk("BIG.LST", 40000).out, "[B.MOD] w=0\n");
}

/* Lines are read in pieces of 79 characters, and every piece is an entry. */
TEST_F(ListFile, LongLinesAreSeveralEntries)
{
	struct {
		std::string line;
		int entries;
	} cases[] = {
		{ std::string(78, 'a') + "\n", 1 },
		{ std::string(79, 'a') + "\n", 2 },
		{ std::string(100, 'a') + "\n", 2 },
		{ std::string(158, 'a') + "\n", 3 },
		{ std::string(79, 'a'), 1 },
	};

	for (const auto &c : cases) {
		WriteFile("L", c.line);
		EXPECT_EQ(Count("L").out, "Reading in list-file L.\nThe file L contained "
		    + std::to_string(c.entries) + " files.\nn=" +
		    std::to_string(c.entries) + " w=" + std::to_string(c.entries) + "\n")
		    << c.line.size();
	}
	/* The second entry of a 79-character line is the empty rest, its line feed. */
	WriteFile("L", std::string(79, 'a') + "\nB.MOD\n");
	EXPECT_EQ(Walk("L", 1).out, "[" + std::string(79, 'a') + "] w=0\n");
	EXPECT_EQ(Walk("L", 2).out, "[\n] w=0\n");
	EXPECT_EQ(Walk("L", 3).out, "[B.MOD] w=0\n");
}

/* A.MOD 5, B.MOD -2, C.MOD 3: positions 1 to 5 give A.MOD, 6 gives C.MOD, B.MOD never. */
TEST_F(ListFile, WalkStopsWhereTheTallyReachesZero)
{
	WriteFile("SONGS.LST", "A.MOD 5\nB.MOD -2\nC.MOD 3\n");
	for (int pos = 1; pos <= 5; pos++)
		EXPECT_EQ(Walk("SONGS.LST", pos).out,
		    "[A.MOD] w=" + std::to_string(pos - 5) + "\n") << pos;
	EXPECT_EQ(Walk("SONGS.LST", 6).out, "[C.MOD] w=0\n");

	/* A first entry of weight 0 never ends the walk. */
	WriteFile("ZERO.LST", "A.MOD 0\nB.MOD 3\n");
	EXPECT_EQ(Walk("ZERO.LST", 1).out, "[B.MOD] w=-2\n");

	/* A walk that stops on an entry without a word hands it on as read. */
	WriteFile("BLANK.LST", "   \nB.MOD\n");
	EXPECT_EQ(Walk("BLANK.LST", 1).out, "[   \n] w=0\n");

	/* The path is handed on as written, delimiters in front included. */
	WriteFile("ODD.LST", "  [mods\\SONG.MOD] 2\n");
	EXPECT_EQ(Walk("ODD.LST", 2).out, "[  [mods\\SONG.MOD] w=0\n");
}

/*
 * Weights that add up to nothing get a line that says so, which points a
 * list that holds a '/' to playlists and #WEIGHT:; a list that lost entries
 * gets none.
 */
TEST_F(ListFile, WalkPastTheEndEndsWithStatus1)
{
	const std::string shortened = "The list-file SONGS.LST seems to have spontaneously "
	    "shortened.\nWhat gives?\n";
	const std::string playlists = "; a list of plain paths, one a line, is read as a "
	    "playlist when its name ends in .m3u)\n";
	const std::string slashes = "; a list file cuts its paths at '/': write them whole "
	    "in a playlist, whose first line is #EXTM3U, with a line #WEIGHT:N before an "
	    "entry to give it weight N)\n";
	struct {
		std::string list;
		std::int64_t start;
		std::string out;
	} cases[] = {
		{ "A.MOD 0\nB.MOD 0\n", 1, shortened + "(its weights add up to 0" + playlists },
		{ "mods/a.xm\nmods/b.xm\n", 1, shortened + "(its weights add up to 0" + slashes },
		{ "A.MOD 0\nB.MOD 0/1\n", 1, shortened + "(its weights add up to 0" + slashes },
		{ "A.MOD 0\x1A/B.MOD\n", 1, shortened + "(its weights add up to 0" + playlists },
		{ "/A.MOD 5\nB.MOD 2\n", 9, shortened },
		{ "A.MOD -4\nB.MOD 1\n", 1, shortened + "(its weights add up to -3" + playlists },
		{ "A.MOD 2\nB.MOD 3\n", 9, shortened },
		{ "", 1, shortened + "(its weights add up to 0" + playlists },
	};

	for (const auto &c : cases) {
		char buf[BUFSIZE];
		std::int64_t start = c.start;

		WriteFile("SONGS.LST", c.list);
		EXPECT_EXIT({ OutToErr(); weighted = start; ScanList("SONGS.LST", buf, nullptr, nullptr); },
		    testing::ExitedWithCode(1), Exactly(c.out)) << c.list;
	}
}

TEST_F(ListFile, UnopenableListEndsWithStatus255)
{
	char buf[BUFSIZE];

	mkdir("ADIR.LST", 0755);
	for (const char *name : { "MISSING.LST", "", "ADIR.LST" }) {
		checkpoints marks;

		EXPECT_EXIT({ OutToErr(); ReadList(name, &marks, nullptr); },
		    testing::ExitedWithCode(255),
		    Exactly(std::string("There was an error opening the list-file ") +
		    name + "\n")) << '"' << name << '"';
		EXPECT_EXIT({ OutToErr(); weighted = 1; ScanList(name, buf, nullptr, nullptr); },
		    testing::ExitedWithCode(255),
		    Exactly(std::string("There was an error opening the list-file ") +
		    name + "\n")) << '"' << name << '"';
	}
}

/* The walk without a list-file name prints "(null)" itself, not through a null pointer. */
TEST_F(ListFile, WalkWithoutListFileNameEndsWithStatus255)
{
	char buf[BUFSIZE];

	EXPECT_EXIT({ OutToErr(); weighted = 1; ScanList(nullptr, buf, nullptr, nullptr); },
	    testing::ExitedWithCode(255),
	    Exactly("There was an error opening the list-file (null)\n"));
}

/* The list loses entries between the two passes and the position lies among them. */
TEST_F(ListFile, ListCutShortBetweenThePassesEndsWithStatus1)
{
	char buf[BUFSIZE];

	WriteFile("SONGS.LST", "A.MOD\nB.MOD\nC.MOD 3\n");
	EXPECT_EXIT(
	    {
		    OutToErr();
		    checkpoints marks;
		    std::int64_t n = ReadList("SONGS.LST", &marks, nullptr);
		    WriteFile("SONGS.LST", "A.MOD\nB.MOD\n");
		    weighted = n + 2;   /* position 5, within C.MOD */
		    ScanList("SONGS.LST", buf, &marks, nullptr);
	    },
	    testing::ExitedWithCode(1),
	    Exactly("Reading in list-file SONGS.LST.\n"
	    "The file SONGS.LST contained 3 files.\n"
	    "The list-file SONGS.LST seems to have spontaneously shortened.\n"
	    "What gives?\n"));
}

/* A list that changes but still covers the position: the entry now there is taken. */
TEST_F(ListFile, ListChangedBetweenThePassesTakesWhatIsThereNow)
{
	Outcome o;

	WriteFile("SONGS.LST", "A.MOD\nB.MOD\nC.MOD\n");
	o = InChild([] {
		char buf[BUFSIZE];
		checkpoints marks;

		ReadList("SONGS.LST", &marks, nullptr);
		WriteFile("SONGS.LST", "NEW.MOD 2\nC.MOD\n");
		weighted = 2;
		ScanList("SONGS.LST", buf, &marks, nullptr);
		dos::printf("[%s] w=%lld\n", buf, (long long)weighted);
	});
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.out, "Reading in list-file SONGS.LST.\n"
	    "The file SONGS.LST contained 3 files.\n[NEW.MOD] w=0\n");
}

/* Lists with every awkward thing a line can hold, and one long enough for the spacing to double. */
static std::vector<std::string>
AwkwardLists()
{
	std::vector<std::string> lists = {
		"A.MOD\rB.MOD 3\n\rC.MOD 2\nD.MOD\r\n",                 /* CR, lone and before LF */
		"A.MOD 2\r\nB.MOD\r\nC.MOD -1\r\nD.MOD 4\r\n",          /* CR LF */
		"A\r.MOD 2\nB.MOD\r 3\nC.MOD 1\r\r\nD\r",               /* CR alone */
		std::string("A.MOD\0 9\nB.MOD 2\n\0\nC.MOD 3\n", 25),   /* NUL */
		"A.MOD 2\nB.MOD 3\n\x1A" "C.MOD 5\n",                   /* Ctrl-Z */
		std::string(79, 'a') + "\n" + std::string(100, 'b') + " 4\nC.MOD 2\n" +
		    std::string(78, 'd') + "\r\n" + std::string(79, 'e') + "\r\n" +
		    std::string(77, 'f') + " 3\n",                      /* across the line limit */
		"A.MOD 3\nB.MOD -3\nC.MOD 0\nD.MOD 2\nE.MOD -1\nF.MOD 4\n-5\n",
		"A.MOD x\nB.MOD 5x\nC.MOD  \nD.MOD ,,;\nE.MOD 65537\nF.MOD +2\nG.MOD 40000\n",
		"A.MOD 2\nB.MOD 3",                                     /* no final line feed */
		"\n   \n,,;\n",
		"",
	};
	std::string big;

	/* All but the Ctrl-Z list, which would end it. */
	for (std::size_t i = 0; i < 150; i++)
		big += lists[i % 8 + (i % 8 >= 4)].substr(0, 40) + "\n" + "S" +
		    std::to_string(i) + " " + std::to_string((int)(i % 7) - 2) + "\n";
	lists.push_back(big);
	return lists;
}

/*
 * At every position, a walk that starts at a checkpoint leaves the same
 * path, tally, messages and status as a walk from the start.
 */
TEST_F(ListFile, WalkFromACheckpointEqualsAFullWalk)
{
	std::vector<std::string> lists = AwkwardLists();
	static checkpoints marks;

	for (std::size_t i = 0; i < lists.size(); i++)
		WriteFile("L" + std::to_string(i), lists[i]);
	usleep(150000);         /* files this fresh take no checkpoints */
	for (std::size_t i = 0; i < lists.size(); i++) {
		std::string name = "L" + std::to_string(i);

		CountQuietly(name.c_str(), &marks);
		ASSERT_EQ(marks.on, 1) << i;
		EXPECT_GE(marks.n, lists[i].empty() ? 0 : 2) << i;
		for (std::int64_t pos = -2; pos <= marks.peak + 2; pos++) {
			Outcome full = Walk(name.c_str(), pos), fast;

			fast = Walk(name.c_str(), pos, &marks);
			EXPECT_EQ(fast.status, full.status) << i << " at " << pos;
			EXPECT_EQ(fast.out, full.out) << i << " at " << pos;
		}
	}
	EXPECT_GT(marks.every, 1);      /* the long list doubled the spacing */
}

/*
 * A list changed between the passes, in place with the same size, to another
 * length, or replaced by another file, is walked from its start: the result
 * is that of the list as it is now.
 */
TEST_F(ListFile, ListChangedBetweenThePassesIsWalkedInFull)
{
	const std::string before = "A.MOD 1\nB.MOD 2\nC.MOD 3\nD.MOD 4\nE.MOD 5\n";
	const std::string changes[] = {
		"E.MOD 5\nD.MOD 4\nC.MOD 3\nB.MOD 2\nA.MOD 1\n",
		"A.MOD 1\nB.MOD 2\n",
		"X.MOD 9\n" + before,
	};
	static checkpoints marks[9];
	std::string name[9];

	for (int k = 0; k < 9; k++) {
		name[k] = "L" + std::to_string(k);
		WriteFile(name[k], before);
	}
	usleep(150000);
	for (int k = 0; k < 9; k++) {
		CountQuietly(name[k].c_str(), &marks[k]);
		ASSERT_EQ(marks[k].on, 1);
	}
	/* The first three in place at once, the next three later, the last three replaced. */
	for (int k = 0; k < 9; k++) {
		if (k == 3)
			usleep(150000);
		if (k < 6)
			WriteFile(name[k], changes[k % 3]);
		else {
			WriteFile("M", changes[k % 3]);
			ASSERT_EQ(rename("M", name[k].c_str()), 0);
		}
	}
	for (int k = 0; k < 9; k++)
		for (std::int64_t pos = 1; pos <= 16; pos++)
			EXPECT_EQ(Walk(name[k].c_str(), pos, &marks[k]).out,
			    Walk(name[k].c_str(), pos).out) << k << " at " << pos;
}

/*
 * A list file or playlist rewritten between the passes with the same size,
 * where the stamp cannot tell (a file system with coarse times: the stamp
 * counted is made the new one's), so that the walk goes to a checkpoint of
 * the old version.  Where no line ends just before it, or the entry there is
 * another, the walk is the one from the start of the new version.
 */
TEST_F(ListFile, CheckpointOfAnotherVersionSendsTheWalkToTheStart)
{
	struct {
		const char *what, *name;
		std::string before, after;
	} cases[] = {
		/* From a checkpoint: "", the line feed of AA.MOD, at position 2. */
		{ "lines moved", "L.LST", "A.MOD\nB.MOD\nC.MOD\nD.MOD\n",
		    "AA.MOD\nB.MOD\nC.MOD\nD.MO\n" },
		/* From a checkpoint: X.MOD at position 2, where A.MOD holds 1 to 4. */
		{ "other entries", "L.LST", "A.MOD 1\nB.MOD 1\nC.MOD 1\nD.MOD 1\n",
		    "A.MOD 4\nX.MOD 1\nY.MOD 1\nZ.MOD 1\n" },
		/* From a checkpoint: B.MOD at position 2, the same bytes, inside a line now. */
		{ "same bytes inside a line", "L.LST", "A.MOD 1\nB.MOD 1\n", "A.MOD 2 B.MOD 1\n" },
		/* From a checkpoint: "MOD" of "./C.MOD" at position 2. */
		{ "playlist lines moved", "L.M3U", "A.MOD\nB.MOD\nC.MOD\n",
		    "#\n./C.MOD\n./C.MOD\n" },
		/* From a checkpoint: x.mod at position 2, where y.mod is the second entry now. */
		{ "playlist other entries", "L.M3U", "a.mod\nb.mod\nc.mod\nd.mod\n",
		    "#.mod\nx.mod\ny.mod\nz.mod\n" },
	};
	static checkpoints marks[sizeof cases / sizeof cases[0]];
	const std::size_t n = sizeof cases / sizeof cases[0];

	for (std::size_t i = 0; i < n; i++) {
		ASSERT_EQ(cases[i].before.size(), cases[i].after.size()) << cases[i].what;
		WriteFile(std::to_string(i) + cases[i].name, cases[i].before);
	}
	usleep(150000);         /* files this fresh take no checkpoints */
	for (std::size_t i = 0; i < n; i++) {
		std::string name = std::to_string(i) + cases[i].name;

		CountQuietly(name.c_str(), &marks[i]);
		ASSERT_EQ(marks[i].n, marks[i].tally) << cases[i].what;
		WriteFile(name, cases[i].after);
	}
	usleep(150000);
	for (std::size_t i = 0; i < n; i++) {
		std::string name = std::to_string(i) + cases[i].name;
		dos::FILE *f = dos::fopen(name.c_str(), "r");

		ASSERT_NE(f, nullptr);
		ASSERT_EQ(dos::fstamp(f, &marks[i].stamp), 1);
		dos::fclose(f);
		for (std::int64_t pos = 1; pos <= marks[i].tally + 1; pos++)
			EXPECT_EQ(Walk(name.c_str(), pos, &marks[i]).out, Walk(name.c_str(), pos).out)
			    << cases[i].what << " at " << pos;
	}
}

/* A list written within the last two clock ticks takes no checkpoints. */
TEST_F(ListFile, FreshListTakesNoCheckpoints)
{
	static checkpoints marks;

	WriteFile("L", "A.MOD\nB.MOD\n");
	CountQuietly("L", &marks);
	EXPECT_EQ(marks.on, 0);
	EXPECT_EQ(marks.n, 0);
	usleep(150000);
	CountQuietly("L", &marks);
	EXPECT_EQ(marks.on, 1);
	EXPECT_EQ(marks.n, 2);
}

/*
 * Lines of every length up to past the line limit, with LF, CR LF, a lone
 * CR, NUL and every form of weight, enough of them to cross many reads of
 * the stream and many maps of its bytes at every offset.
 */
static std::string
MixedList()
{
	const char *ends[] = { "\n", "\r\n", "\r\r\n", "\n", "\n\r", "\r\n" };
	const char *weights[] = { "", " 3", ",7", " [2]", " -4", "  ", " x", " +12",
		",, 5", " 70000", "\t9", " 3\r", " 0" };
	std::string list;
	unsigned r = 7;

	for (int i = 0; i < 6000; i++) {
		r = r * 1103515245u + 12345u;
		std::size_t len = (r >> 8) % 101;
		std::string line = std::string(len, (char)('a' + i % 26));

		if (r >> 30 == 0 && len > 2)
			line[len / 2] = (r >> 20 & 1) ? '\r' : '\0';
		if ((r >> 24) % 16 == 0)
			line = "  " + line;
		list += line + weights[(r >> 12) % 13] + ends[(r >> 16) % 6];
	}
	return list;
}

/*
 * Short lines, as most lists hold, many to a word of the maps, with weights
 * that fall now and then: enough of them for the spacing of the checkpoints
 * to grow past the lines of a whole map.
 */
static std::string
ShortList()
{
	const char *weights[] = { "", " 1", " 7", ",3", " [2]", " -3", " 0", " 12",
		" -1", "  5", ",,2", " 1x" };
	const char *fronts[] = { "", "", "", "", " ", ";", "[" };
	std::string list;
	unsigned r = 11;

	for (int i = 0; i < 40000; i++) {
		r = r * 1103515245u + 12345u;
		list += std::string(fronts[(r >> 8) % 7]) +
		    std::string(1 + (r >> 12) % 12, (char)('a' + i % 26)) +
		    weights[(r >> 16) % 12] + ((r >> 20) % 8 == 0 ? "\r\n" : "\n");
	}
	return list;
}

/*
 * Weights at every offset of a word of the maps, 64 bytes, each digit
 * followed by every byte value in turn (a digit more, a delimiter, a CR, a
 * NUL, the bytes next to the digits, Ctrl-Z last, which ends the list), so
 * that a sum of single digits taken 64 bytes at a time must tell them apart.
 */
static std::string
WeightEdges()
{
	std::string list;

	for (int b = 0; b < 256; b++) {
		if (b == 0x1A)
			continue;
		for (int o = 0; o < 64; o++) {
			/* The digit falls o bytes into a word, or on its last byte. */
			std::size_t at = list.size() % 64, len = (std::size_t)(o + 64 - (int)at) % 64 + 1;

			list += std::string(len, (char)('a' + o % 26)) + " " + (char)('0' + (b + o) % 10) +
			    (char)b + (b % 3 == 0 ? "\r\n" : "\n");
		}
	}
	return list + "Z.MOD 3\x1A" + "Y.MOD 4\n";
}

/*
 * The reading as fgets and CutEntry give it: the offset and the weight of
 * each entry, the cut text, and the text as read up to a NUL.
 */
struct OldEntry {
	std::int64_t where;
	int weight;
	std::string text, read;
};

static std::vector<OldEntry>
ReadOldWay(const char *name)
{
	std::vector<OldEntry> entries;
	dos::FILE *f = dos::fopen(name, "r");
	char line[LINESIZE];
	std::int64_t where;

	EXPECT_NE(f, nullptr);
	for (where = dos::ftell(f); f != nullptr && dos::fgets(line, LINESIZE, f) != nullptr;
	    where = dos::ftell(f)) {
		std::string read = line;
		int w = CutEntry(line);

		entries.push_back({ where, w, line, read });
	}
	if (f != nullptr)
		dos::fclose(f);
	return entries;
}

/*
 * Checks the checkpoints of marks against the entries old of list, with the
 * tallies and peaks before each: every checkpoint stands at an entry that
 * starts a line, with its tally, peak and the check of its text without the
 * line feed; the first at the first entry, and fewer than marks.every
 * entries that start a line lie between two or after the last.
 */
static void
ExpectMarks(const checkpoints &marks, const std::string &list, const std::vector<OldEntry> &old,
    const std::vector<std::int64_t> &tallies, const std::vector<std::int64_t> &peaks)
{
	std::size_t e = 0;
	std::int64_t between = 0;

	ASSERT_EQ(marks.n == 0, old.empty());
	for (int k = 0; k < marks.n; k++, e++) {
		for (; e < old.size() && old[e].where != marks.at[k].where; e++)
			between += old[e].where == 0 || list[(std::size_t)old[e].where - 1] == '\n';
		ASSERT_LT(e, old.size()) << "checkpoint " << k << " at no entry";
		ASSERT_TRUE(k > 0 || e == 0) << "the first checkpoint is at entry " << e;
		ASSERT_TRUE(old[e].where == 0 || list[(std::size_t)old[e].where - 1] == '\n') << k;
		ASSERT_LT(between, marks.every) << k;
		ASSERT_EQ(marks.at[k].tally, tallies[e]) << k;
		ASSERT_EQ(marks.at[k].peak, peaks[e]) << k;
		std::string text = old[e].read.substr(0, old[e].read.find('\n'));
		ASSERT_EQ(marks.at[k].check, MarkCheck(text.data(), text.size())) << k;
		between = 0;
	}
	for (; e < old.size(); e++)
		between += list[(std::size_t)old[e].where - 1] == '\n';
	EXPECT_LT(between, marks.every);
}

/*
 * The count cut in place, in bulk on the maps of SSE2, AVX2 or AVX-512 (the
 * weights then summed 64 bytes at a time) and on those of plain C, and the
 * walk give the entries, weights, offsets, checkpoint tallies and handed-on
 * texts that fgets and CutEntry give.
 */
TEST_F(ListFile, InPlaceReadingEqualsTheLineReader)
{
	std::vector<std::string> lists = AwkwardLists();
	static checkpoints marks;

	lists.push_back(MixedList());
	lists.push_back(ShortList());
	lists.push_back(WeightEdges());
	for (std::size_t i = 0; i < lists.size(); i++) {
		std::string name = "L" + std::to_string(i);
		std::vector<OldEntry> old;
		std::vector<std::int64_t> tallies, peaks;
		std::int64_t total = 0, high = INT64_MIN;

		WriteFile(name, lists[i]);
		old = ReadOldWay(name.c_str());
		for (const OldEntry &e : old) {
			tallies.push_back(total);
			peaks.push_back(high);
			total += e.weight;
			high = std::max(high, total);
		}
		for (int plain = 0; plain < 2; plain++) {
			dos::FILE *f = dos::fopen(name.c_str(), "r");
			dos::filestamp stamp = {};

			ASSERT_NE(f, nullptr);
			MarkStart(&marks, &stamp);
			weighted = 0;
			EXPECT_EQ(CountEntries(f, plain, &marks, nullptr), (std::int64_t)old.size())
			    << i << " plain " << plain;
			EXPECT_EQ(weighted, total) << i << " plain " << plain;
			ExpectMarks(marks, lists[i], old, tallies, peaks);
			if (HasFailure())
				FAIL() << "list " << i << " plain " << plain;
			EXPECT_EQ(marks.tally, total) << i << " plain " << plain;
			EXPECT_EQ(marks.peak, high) << i << " plain " << plain;
			dos::fclose(f);
		}
		/* Walks to positions throughout, and one past the end. */
		for (std::int64_t pos = 1, peak = std::max<std::int64_t>(0, high);
		    pos <= peak + 1; pos += 1 + peak / 150) {
			char buf[BUFSIZE];
			std::int64_t left = pos;
			std::size_t stop = 0;
			dos::FILE *f;
			int found;

			while (stop < old.size() && (left -= old[stop].weight) > 0)
				stop++;
			f = dos::fopen(name.c_str(), "r");
			ASSERT_NE(f, nullptr);
			weighted = pos;
			std::memset(buf, 0x55, sizeof buf);
			found = WalkEntries(f, buf, 0, nullptr);
			dos::fclose(f);
			ASSERT_EQ(found, stop < old.size()) << i << " at " << pos;
			ASSERT_EQ(weighted, left) << i << " at " << pos;
			if (found) {
				ASSERT_EQ(std::string(buf), old[stop].text) << i << " at " << pos;
			}
		}
	}
	weighted = 0;
}
