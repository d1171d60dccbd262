/*
 * The README's examples, taken from README.md as they are written and read
 * as the program reads them, so that an example that says one thing and
 * gives another fails here.
 */
#include <sys/stat.h>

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
		std::int64_t n = ReadList("lists/all.m3u", &marks);

		for (std::int64_t pos = 1; pos <= n; pos++) {
			weighted = pos;
			ScanList("lists/all.m3u", path, nullptr);
			dos::printf("%s\n", path);
		}
	});
	EXPECT_EQ(o.out, "Reading in list-file lists/all.m3u.\n"
	    "The file lists/all.m3u contained 2 files.\n"
	    "lists/Purple Motion/space debris.mod\n"
	    "/srv/mods/chip, tune [2].xm\n") << example;
}
