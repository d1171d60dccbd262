/*
 * The player configuration file: the words of a parameter line, choosing
 * player line N, and the ways the reading ends the run.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "unit.h"

/* Splits the text after a parameter line's "[" and returns the words taken, freeing them. */
static std::vector<std::string>
Words(const std::string &afterbracket, int *length)
{
	char line[LINESIZE];
	char *params[PARAMSLOTS] = {};
	std::vector<std::string> words;

	std::snprintf(line, sizeof line, "%s", afterbracket.c_str());
	*length = SplitParams(line, params, 0);
	for (int i = 1; i < PARAMSLOTS; i++) {
		if (params[i] != nullptr)
			words.push_back(params[i]);
		std::free(params[i]);
	}
	return words;
}

using W = std::vector<std::string>;

TEST(SplitParams, WordsOfAParameterLine)
{
	struct {
		std::string line;       /* as read, "[" and line feed included */
		W words;
	} cases[] = {
		{ "[]\n", {} },
		{ "[-a]\n", { "-a" } },
		{ "[ -a ]\n", { "-a" } },
		{ "[-a -b]\n", { "-a", "-b" } },
		{ "[-a] -b\n", { "-a", "-b" } },
		{ "[-a,-b]\n", { "-a,-b" } },
		{ "[-a\t-b]\n", { "-a\t-b" } },         /* a tab does not separate */
		{ "[\n", {} },
		{ "[", {} },
		{ "[   ]]] \n", {} },
		{ "[-a]]-b", { "-a", "-b" } },
		{ "[-a\r\n", { "-a" } },
		{ "[-a\r-b\n", { "-a", "-b" } },
		{ "[-s44 ] -loop\n", { "-s44", "-loop" } },
		{ "[\"quoted word\"]\n", { "\"quoted", "word\"" } },
	};

	for (const auto &c : cases) {
		int length = -99;
		W words = Words(c.line.substr(1), &length);

		EXPECT_EQ(words, c.words) << c.line;
		EXPECT_EQ(length, (int)c.words.size()) << c.line;
	}
}

TEST(SplitParams, SeventeenWordsFitEighteenDoNot)
{
	std::string line;
	int length = 0;
	W words;

	for (int i = 1; i <= 17; i++)
		line += " -" + std::string(1, (char)('a' + i - 1));
	words = Words(line + " ]\n", &length);
	EXPECT_EQ(length, 17);
	ASSERT_EQ(words.size(), 17u);
	EXPECT_EQ(words[0], "-a");
	EXPECT_EQ(words[16], "-q");

	Words(line + " -r]\n", &length);
	EXPECT_EQ(length, -1);
	/* Spaces and brackets after the seventeenth word are no eighteenth. */
	Words(line + "  ] ]  \n", &length);
	EXPECT_EQ(length, 17);
}

/*
 * Each test in a folder of its own, with HOME and XDG_CONFIG_HOME empty and
 * XDG_CONFIG_DIRS relative, so that the configuration file is looked for in
 * that folder and beside the test program alone.
 */
class Config : public InTempDir {
protected:
	void SetUp() override
	{
		for (int i = 0; i < 3; i++) {
			const char *v = std::getenv(HOMES[i]);
			saved[i] = v != nullptr ? v : "";
			had[i] = v != nullptr;
			setenv(HOMES[i], i < 2 ? "" : "etc/xdg", 1);
		}
		InTempDir::SetUp();
	}

	void TearDown() override
	{
		for (int i = 0; i < 3; i++)
			if (had[i])
				setenv(HOMES[i], saved[i].c_str(), 1);
			else
				unsetenv(HOMES[i]);
		InTempDir::TearDown();
	}

	static constexpr const char *HOMES[3] = { "HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS" };
	std::string saved[3];
	bool had[3] = {};
};

/* What ReadConfig prints when it finds no file in the Config fixture's places. */
static std::string
NoConfig(const std::string &why = "No such file or directory")
{
	std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");

	return CONFIG_MISSING + Tried("./TUNEPIK.CFG and " +
	    (self.parent_path().parent_path() / "share/tunepik/TUNEPIK.CFG").string(), why) +
	    CONFIG_HINT;
}

/* The file of seven lines, the fourth one empty. */
static const char SEVENLINES[] =
    "[players]\n"
    "C:\\PLAY\\PLAYA.EXE\n"
    "[-q -m2]\n"
    "\n"
    "C:\\PLAY\\PLAYB.EXE\n"
    "D:\\TOOLS\\PLAYC.EXE\n"
    "[ -s44 ] -loop\n";

/* What reading the configuration gives: the player, the argument vector and the report line. */
struct Choice {
	std::string player;
	W params;               /* params[0] to params[length] */
	std::string out;
};

/* Reads TUNEPIK.CFG for player playernum, in this process, and frees what it made. */
static Choice
Read(std::int16_t playernum)
{
	char bufstring[BUFSIZE];
	char *player = nullptr, *params[PARAMSLOTS] = {};
	int length = -1;
	Choice c;

	c.out = CaptureOut([&] {
		ReadConfig(playernum, bufstring, &player, params, &length);
	});
	c.player = player != nullptr ? player : "(none)";
	for (int i = 0; i <= length; i++)
		c.params.push_back(params[i] != nullptr ? params[i] : "(null)");
	for (int i = 0; i < PARAMSLOTS; i++)
		std::free(params[i]);
	std::free(player);
	return c;
}

TEST_F(Config, TheSevenLineExample)
{
	Choice c;

	WriteFile(CONFIGFILE, SEVENLINES);
	c = Read(1);
	EXPECT_EQ(c.player, "C:\\PLAY\\PLAYA.EXE");
	EXPECT_EQ(c.params, (W{ "C:\\PLAY\\PLAYA.EXE", "-q", "-m2" }));
	EXPECT_EQ(c.out, "Using player number 1, C:\\PLAY\\PLAYA.EXE\n");

	/* The bracketed line and the empty line are passed over; the next line is no parameter line. */
	c = Read(2);
	EXPECT_EQ(c.player, "C:\\PLAY\\PLAYB.EXE");
	EXPECT_EQ(c.params, (W{ "C:\\PLAY\\PLAYB.EXE" }));
	EXPECT_EQ(c.out, "Using player number 2, C:\\PLAY\\PLAYB.EXE\n");

	c = Read(3);
	EXPECT_EQ(c.player, "D:\\TOOLS\\PLAYC.EXE");
	EXPECT_EQ(c.params, (W{ "D:\\TOOLS\\PLAYC.EXE", "-s44", "-loop" }));
	EXPECT_EQ(c.out, "Using player number 3, D:\\TOOLS\\PLAYC.EXE\n");
}

TEST_F(Config, CrLfReadsLikeLf)
{
	std::string crlf;

	for (const char *p = SEVENLINES; *p != '\0'; p++)
		crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
	for (std::int16_t n = 1; n <= 3; n++) {
		WriteFile(CONFIGFILE, SEVENLINES);
		Choice lf = Read(n);
		WriteFile(CONFIGFILE, crlf);
		Choice c = Read(n);

		EXPECT_EQ(c.player, lf.player) << n;
		EXPECT_EQ(c.params, lf.params) << n;
		EXPECT_EQ(c.out, lf.out) << n;
	}
	WriteFile(CONFIGFILE, "ab\r\n\r\nabc\r\n[-v\r\n");
	EXPECT_EQ(Read(1).params, (W{ "abc", "-v" }));
}

TEST_F(Config, WhichLinesArePlayerLines)
{
	struct {
		std::string file;
		std::int16_t playernum;
		std::string player;
		W params;
	} cases[] = {
		/* Three characters and a line feed make a player line; two do not. */
		{ "ab\nabc\n", 1, "abc", {} },
		{ "\n\nab\n[x]\nabc\n[-v]\n", 1, "abc", { "-v" } },
		/* Four characters without a line feed, as the last line, do. */
		{ "ab\nabcd", 1, "abcd", {} },
		/* Trailing and inner spaces stay part of the path. */
		{ " my player  \n", 1, " my player  ", {} },
		/* A parameter line must follow the player line directly. */
		{ "play\n\n[-a]\n", 1, "play", {} },
		{ "play\n[-a]\nnext\n[-b]\n", 2, "next", { "-b" } },
		/* An earlier player's parameter line is no player line. */
		{ "one\n[-a -b -c -d]\ntwo\n", 2, "two", {} },
		/* Lines of 3 characters between players are skipped, then counted again. */
		{ "one\nab\n\ntwo\n", 2, "two", {} },
		/* A player line of more than 79 characters is cut; its rest is read as the next line. */
		{ std::string(79, 'x') + "[-z]\n", 1, std::string(79, 'x'), { "-z" } },
		{ std::string(79, 'x') + "rest\n", 1, std::string(79, 'x'), {} },
		{ std::string(79, 'x') + "rest\n", 2, "rest", {} },
		/* Only the first 79 characters of a parameter line count; a word across them is cut. */
		{ "play\n[-a " + std::string(80, 'b') + " -c\n", 1, "play",
		  { "-a", std::string(75, 'b') } },
	};

	for (const auto &c : cases) {
		WriteFile(CONFIGFILE, c.file);
		Choice got = Read(c.playernum);
		W want = { c.player };

		want.insert(want.end(), c.params.begin(), c.params.end());
		EXPECT_EQ(got.player, c.player) << c.file;
		EXPECT_EQ(got.params, want) << c.file;
		EXPECT_EQ(got.out, "Using player number " + std::to_string(c.playernum) +
		    ", " + c.player + "\n") << c.file;
	}
}

TEST_F(Config, SeventeenParametersFit)
{
	std::string line = "[";

	for (int i = 0; i < 17; i++)
		line += "-" + std::string(1, (char)('a' + i)) + " ";
	WriteFile(CONFIGFILE, "play\n" + line + "]\n");
	EXPECT_EQ(Read(1).params.size(), 18u);
}

/* Runs the reading in a death test, its output sent where EXPECT_EXIT looks. */
static void
ReadAndEnd(std::int16_t playernum)
{
	char bufstring[BUFSIZE];
	char *player = nullptr, *params[PARAMSLOTS] = {};
	int length = 0;

	OutToErr();
	ReadConfig(playernum, bufstring, &player, params, &length);
}

TEST_F(Config, MissingFileEndsWithStatus1)
{
	EXPECT_EXIT(ReadAndEnd(1), testing::ExitedWithCode(1), Exactly(NoConfig()));
	/* The file is opened before the player number is looked at. */
	EXPECT_EXIT(ReadAndEnd(0), testing::ExitedWithCode(1), Exactly(NoConfig()));
	/* A directory of that name is no configuration file. */
	ASSERT_EQ(mkdir(CONFIGFILE, 0755), 0);
	EXPECT_EXIT(ReadAndEnd(1), testing::ExitedWithCode(1),
	    Exactly(NoConfig("Is a directory")));
}

TEST_F(Config, TooFewPlayersEndsWithStatus1)
{
	WriteFile(CONFIGFILE, SEVENLINES);
	EXPECT_EXIT(ReadAndEnd(4), testing::ExitedWithCode(1), Exactly(TooFew(4)));
	EXPECT_EXIT(ReadAndEnd(32767), testing::ExitedWithCode(1), Exactly(TooFew(32767)));

	struct {
		std::string file;
		int playernum;
	} cases[] = {
		{ "", 1 },
		{ "[a]\n[b]\nab\n\n", 1 },
		{ "abc", 1 },                   /* three characters without a line feed */
		{ "one\n[-a]\n", 2 },
		{ "one\n\x1Atwo\n", 2 },        /* Ctrl-Z ends the file */
	};
	for (const auto &c : cases) {
		WriteFile(CONFIGFILE, c.file);
		EXPECT_EXIT(ReadAndEnd((std::int16_t)c.playernum),
		    testing::ExitedWithCode(1), Exactly(TooFew(c.playernum))) << c.file;
	}
}

/* A player number below 1 seeks no line at all: the usage text, status 1. */
TEST_F(Config, PlayerNumberBelow1EndsWithUsage)
{
	ASSERT_EQ(USAGE.size(), 510u);
	WriteFile(CONFIGFILE, SEVENLINES);
	for (int n : { 0, -2, -32768 })
		EXPECT_EXIT(ReadAndEnd((std::int16_t)n), testing::ExitedWithCode(1),
		    Exactly(USAGE + "tunepik: there is no player number " + std::to_string(n) +
		    ": players are numbered from 1\n")) << n;
}

TEST_F(Config, MoreThan17ParametersEndsWithStatus1)
{
	std::string line = "[";

	for (int i = 0; i < 18; i++)
		line += "-" + std::string(1, (char)('a' + i)) + " ";
	WriteFile(CONFIGFILE, "zero\n[-x]\nplay\n" + line + "]\n");
	EXPECT_EXIT(ReadAndEnd(2), testing::ExitedWithCode(1),
	    Exactly("The parameter line of player 2 in TUNEPIK.CFG holds more "
	    "than 17 parameters.\n" + Read()));
}
