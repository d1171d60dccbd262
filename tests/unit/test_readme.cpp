/*
 * The README's examples, taken from README.md as they are written and read
 * as the program reads them, so that an example that says one thing and
 * gives another fails here.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "unit.h"

/*
 * Returns the first indented block after the heading, its indent taken off,
 * each line with its line feed; "" when there is none.
 */
static std::string
ExampleAfter(const std::string &heading)
{
	std::ifstream in(README);
	std::string line, block;
	bool after = false;

	while (std::getline(in, line)) {
		if (!after) {
			after = line == heading;
			continue;
		}
		if (line.rfind("    ", 0) == 0)
			block += line.substr(4) + "\n";
		else if (!block.empty() || line.rfind("## ", 0) == 0)
			break;
	}
	return block;
}

struct Entry {
	std::string path;
	int weight;

	bool operator==(const Entry &) const = default;
};

static void
PrintTo(const Entry &e, std::ostream *os)
{
	*os << e.path << " of weight " << e.weight;
}

using Readme = InTempDir;

TEST_F(Readme, ListFileExampleGivesTheEntriesItNames)
{
	std::string example = ExampleAfter("## List files");
	std::vector<Entry> got;
	char line[LINESIZE];

	ASSERT_NE(example, "") << "README.md has no example under \"## List files\"";
	WriteFile("songs.rnd", example);
	dos::FILE *f = dos::fopen("songs.rnd", "r");
	ASSERT_NE(f, nullptr);
	while (dos::fgets(line, LINESIZE, f) != nullptr) {
		int weight = CutEntry(line);
		got.push_back({ line, weight });
	}
	dos::fclose(f);
	EXPECT_EQ(got, (std::vector<Entry>{ { "mods\\intro.mod", 5 }, { "mods\\debris.mod", 2 },
	    { ";a", 0 }, { "chip\\tune.s3m", 3 } })) << example;
}

TEST_F(Readme, PlaylistExampleGivesTheEntriesItNames)
{
	std::string example = ExampleAfter("A playlist such as `lists/all.m3u`:");

	ASSERT_NE(example, "") << "README.md has no playlist example";
	ASSERT_EQ(mkdir("lists", 0755), 0);
	WriteFile("lists/all.m3u", example);
	Outcome o = InChild([] {
		char path[BUFSIZE];
		checkpoints marks;
		std::int64_t n = ReadList("lists/all.m3u", &marks, nullptr);

		for (std::int64_t pos = 1; pos <= n; pos++) {
			weighted = pos;
			ScanList("lists/all.m3u", path, nullptr, nullptr);
			dos::printf("%s\n", path);
		}
	});
	EXPECT_EQ(o.out, "Reading in list-file lists/all.m3u.\n"
	    "The file lists/all.m3u contained 2 files.\n"
	    "lists/Purple Motion/space debris.mod\n"
	    "/srv/mods/chip, tune [2].xm\n") << example;
}

/* The lines of the file at path after the first that holds intro. */
static std::vector<std::string>
LinesAfter(const char *path, const std::string &intro)
{
	std::ifstream in(path);
	std::string line;
	std::vector<std::string> lines;
	bool after = false;

	while (std::getline(in, line)) {
		if (after)
			lines.push_back(line);
		else
			after = line.find(intro) != std::string::npos;
	}
	return lines;
}

/*
 * The words of the first lines after the one that holds intro that hold
 * nothing but words in backquotes, up to a line that holds anything else.
 */
static std::vector<std::string>
ReadmeWordsAfter(const std::string &intro)
{
	std::vector<std::string> words;

	for (const std::string &line : LinesAfter(README, intro)) {
		std::vector<std::string> here;
		std::size_t at = 0, end;
		bool only = line.find('`') != std::string::npos;

		while (only && (at = line.find_first_not_of(' ', at)) != std::string::npos) {
			end = line.find('`', at + 1);
			if (line[at] != '`' || end == std::string::npos)
				only = false;
			else
				here.push_back(line.substr(at + 1, end - at - 1));
			at = end + 1;
		}
		if (only)
			words.insert(words.end(), here.begin(), here.end());
		else if (!words.empty())
			break;
	}
	return words;
}

/* The words of the ".BR word ," lines of the manual page right after the line that holds intro. */
static std::vector<std::string>
ManualWordsAfter(const std::string &intro)
{
	std::vector<std::string> words;

	for (const std::string &line : LinesAfter(MANPAGE, intro)) {
		if (line.rfind(".BR ", 0) != 0 || line.size() < 6 ||
		    line.compare(line.size() - 2, 2, " ,") != 0)
			break;
		words.push_back(line.substr(4, line.size() - 6));
	}
	return words;
}

/*
 * The extensions the README and the manual page list for a folder mask are
 * the same, and each one, alone or packed, is a module to the search.
 */
TEST_F(Readme, ModuleExtensionsAreTheOnesAFolderMaskTakes)
{
	std::vector<std::string> readme = ReadmeWordsAfter("in one of these extensions");
	std::vector<std::string> manual = ManualWordsAfter("in one of the extensions");

	ASSERT_GE(readme.size(), 25u) << "README.md lists no extensions";
	EXPECT_EQ(manual, readme) << "the manual page lists other extensions";
	ASSERT_EQ(mkdir("m", 0755), 0);
	for (const std::string &ext : readme) {
		WriteFile("m/x." + ext, "");
		WriteFile("m/y." + ext + ".gz", "");
	}
	Outcome o = InChild([] {
		static char mask[] = "m";
		char *masks[] = { mask };
		checkpoints marks;

		dos::printf("%lld\n", (long long)CountMods(1, masks, &marks, nullptr));
	});
	EXPECT_EQ(o.out, "Searching for m\n" + std::to_string(2 * readme.size()) + "\n");
}

/*
 * The first two commands of "The two commands" are the demo and the test
 * command, each a script of the project that can be run as it is written.
 */
TEST(ReadmeCommands, AreTheDemoAndTheTestScripts)
{
	std::ifstream in(README);
	std::string line, repo = std::string(README).substr(0, std::string(README).rfind('/') + 1);
	std::vector<std::string> commands;
	bool after = false;

	while (std::getline(in, line) && commands.size() < 2) {
		if (!after)
			after = line == "## The two commands";
		else if (line.rfind("## ", 0) == 0)
			break;
		else if (line.rfind("    ", 0) == 0)
			commands.push_back(line.substr(4));
	}
	ASSERT_EQ(commands, (std::vector<std::string>{ "demo/run", ".ci/test" }));
	for (const std::string &c : commands)
		EXPECT_EQ(access((repo + c).c_str(), X_OK), 0) << c << " is not an executable file";
}

/*
 * Returns the lines after the first that holds intro, and the empty ones
 * after it, that are indented by indent spaces or more, up to the first that
 * is not, indent taken off, each with its line feed.
 */
static std::string
IndentedAfter(const std::string &intro, std::size_t indent)
{
	std::string block, lead(indent, ' ');

	for (const std::string &line : LinesAfter(README, intro)) {
		if (line.empty() && block.empty())
			continue;
		if (line.rfind(lead, 0) != 0)
			break;
		block += line.substr(indent) + "\n";
	}
	return block;
}

/*
 * Counts the playlist name here and walks it to the last position of each
 * entry; returns "path weight" a line, or the messages of a run that ended.
 */
static std::string
WeightsOf(const char *name)
{
	return InChild([name] {
		char path[BUFSIZE];
		checkpoints marks;
		std::int64_t total, before = 0;

		ReadList(name, &marks, nullptr);
		total = weighted;
		for (std::int64_t pos = 1; pos <= total; pos++) {
			weighted = pos;
			ScanList(name, path, nullptr, nullptr);
			dos::fcloseall();
			/* The walk to the last position of an entry leaves nothing to go. */
			if (weighted == 0) {
				dos::printf("%s %lld\n", path, (long long)(pos - before));
				before = pos;
			}
		}
	}).out;
}

TEST_F(Readme, WeightedPlaylistExampleGivesTheWeightsItNames)
{
	std::string example = IndentedAfter("the next entry weight N; the path stays whole:", 6);

	ASSERT_NE(example, "") << "README.md has no weighted playlist example";
	WriteFile("w.m3u", example);
	EXPECT_EQ(WeightsOf("w.m3u"), "Reading in list-file w.m3u.\n"
	    "The file w.m3u contained 3 files.\n"
	    "Amiga/TecnoBallz/area1-game.mod 5\n"
	    "PC/FastTracker 2/heroes02.xm 2\n"
	    "chip/tune.s3m 1\n") << example;
}

/* The awk line turns the counts of uniq -c into a weighted playlist, whatever the paths hold. */
TEST_F(Readme, UniqCountsBecomeAWeightedPlaylist)
{
	std::string command = IndentedAfter("paths and all:", 4);

	ASSERT_EQ(command.rfind("sort played.txt | uniq -c | awk ", 0), 0u) << command;
	WriteFile("played.txt", "PC/FastTracker 2/heroes02.xm\nAmiga/a.mod\n"
	    "PC/FastTracker 2/heroes02.xm\n  lead blank.mod\n12 digits.mod\n12 digits.mod\n"
	    "tab\there.mod\nPC/FastTracker 2/heroes02.xm\n");
	ASSERT_EQ(std::system(("LC_ALL=C; export LC_ALL; " + command).c_str()), 0) << command;
	std::ifstream in("often.m3u", std::ios::binary);
	std::string made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_EQ(made, "#EXTM3U\n#WEIGHT:1\n  lead blank.mod\n#WEIGHT:2\n12 digits.mod\n"
	    "#WEIGHT:1\nAmiga/a.mod\n#WEIGHT:3\nPC/FastTracker 2/heroes02.xm\n"
	    "#WEIGHT:1\ntab\there.mod\n");
	EXPECT_EQ(WeightsOf("often.m3u"), "Reading in list-file often.m3u.\n"
	    "The file often.m3u contained 5 files.\n"
	    "  lead blank.mod 1\n12 digits.mod 2\nAmiga/a.mod 1\n"
	    "PC/FastTracker 2/heroes02.xm 3\ntab\there.mod 1\n");
}
