/*
 * The list file: cutting an entry into path and weight, the count and walk
 * passes, and a list that changes between them.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>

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
		std::int64_t n = ReadList(name);

		dos::printf("n=%lld w=%lld\n", (long long)n, (long long)weighted);
	});
}

/* Walks the list in a child from the tally start; the report shows the path left and the tally. */
static Outcome
Walk(const char *name, std::int64_t start)
{
	return InChild([name, start] {
		char buf[BUFSIZE];

		weighted = start;
		ScanList(name, buf);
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

TEST_F(ListFile, WalkPastTheEndEndsWithStatus1)
{
	char buf[BUFSIZE];

	WriteFile("SONGS.LST", "A.MOD 0\nB.MOD 0\n");
	EXPECT_EXIT({ OutToErr(); weighted = 1; ScanList("SONGS.LST", buf); },
	    testing::ExitedWithCode(1),
	    Exactly("The list-file SONGS.LST seems to have spontaneously "
	    "shortened.\nWhat gives?\n"));
}

TEST_F(ListFile, UnopenableListEndsWithStatus255)
{
	char buf[BUFSIZE];

	mkdir("ADIR.LST", 0755);
	for (const char *name : { "MISSING.LST", "", "ADIR.LST" }) {
		EXPECT_EXIT({ OutToErr(); ReadList(name); }, testing::ExitedWithCode(255),
		    Exactly(std::string("There was an error opening the list-file ") +
		    name + "\n")) << '"' << name << '"';
		EXPECT_EXIT({ OutToErr(); weighted = 1; ScanList(name, buf); },
		    testing::ExitedWithCode(255),
		    Exactly(std::string("There was an error opening the list-file ") +
		    name + "\n")) << '"' << name << '"';
	}
}

/* The walk without a list-file name prints "(null)" itself, not through a null pointer. */
TEST_F(ListFile, WalkWithoutListFileNameEndsWithStatus255)
{
	char buf[BUFSIZE];

	EXPECT_EXIT({ OutToErr(); weighted = 1; ScanList(nullptr, buf); },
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
		    std::int64_t n = ReadList("SONGS.LST");
		    WriteFile("SONGS.LST", "A.MOD\nB.MOD\n");
		    weighted = n + 2;   /* position 5, within C.MOD */
		    ScanList("SONGS.LST", buf);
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

		ReadList("SONGS.LST");
		WriteFile("SONGS.LST", "NEW.MOD 2\nC.MOD\n");
		weighted = 2;
		ScanList("SONGS.LST", buf);
		dos::printf("[%s] w=%lld\n", buf, (long long)weighted);
	});
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.out, "Reading in list-file SONGS.LST.\n"
	    "The file SONGS.LST contained 3 files.\n[NEW.MOD] w=0\n");
}
