/*
 * Playlists: which list files are read as one, the entries their lines give,
 * and the walk to each entry, from the start and from a checkpoint.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/internal.h"
#include "unit.h"

TEST(IsPlaylist, ByTheEndOfItsNameInAnyCase)
{
	struct {
		std::string name;
		int playlist;
	} cases[] = {
		{ "all.m3u", 1 }, { "ALL.M3U", 1 }, { "all.M3u8", 1 }, { "all.m3u8", 1 },
		{ "lists/all.m3u", 1 }, { "lists\\all.m3u", 1 }, { ".m3u", 1 },
		{ "all.m3u.bak", 0 }, { "all.m3", 0 }, { "all.m3u9", 0 }, { "m3u", 0 },
		{ "allm3u", 0 }, { "all.rnd", 0 }, { "", 0 },
		/* Only letters fold: these bytes are one bit away from ".", "3" and "8". */
		{ "all\x0Em3u", 0 }, { "all.m\x13u", 0 }, { "all.m3u\x18", 0 },
	};

	for (const auto &c : cases)
		EXPECT_EQ(IsPlaylist(c.name.c_str()), c.playlist) << c.name;
}

using Playlist = InTempDir;

/* Walks the playlist here to position pos, from a checkpoint of marks when given; returns the path. */
static std::string
WalkHere(const char *name, std::int64_t pos, const checkpoints *marks = nullptr)
{
	char buf[BUFSIZE] = "?";

	weighted = pos;
	ScanList(name, buf, marks, nullptr);
	dos::fcloseall();
	EXPECT_EQ(weighted, 0) << name << " at " << pos;
	return buf;
}

/*
 * Checks that the playlist named name, holding bytes, gives the entries
 * want: the count and its messages, a walk that ends on each entry, from the
 * start and from the checkpoints, and the end of the list after the last.
 */
static void
CheckPlaylist(const std::string &name, const std::string &bytes,
    const std::vector<std::string> &want)
{
	static checkpoints marks;
	std::int64_t n = (std::int64_t)want.size();
	Outcome o;

	std::string native = name;

	for (char &c : native)
		if (c == '\\')
			c = '/';
	WriteFile(native, bytes);
	o = InChild([&name] {
		checkpoints m;

		ReadList(name.c_str(), &m, nullptr);
		dos::printf("w=%lld\n", (long long)weighted);
	});
	EXPECT_EQ(o.out, "Reading in list-file " + name + ".\nThe file " + name +
	    " contained " + std::to_string(n) + " files.\nw=" + std::to_string(n) +
	    "\n") << Shown(bytes);
	ASSERT_EQ(CountQuietly(name.c_str(), &marks), n);
	for (std::int64_t pos = 1; pos <= n; pos++) {
		EXPECT_EQ(WalkHere(name.c_str(), pos), want[pos - 1])
		    << Shown(bytes) << " at " << pos;
		EXPECT_EQ(WalkHere(name.c_str(), pos, &marks), want[pos - 1])
		    << Shown(bytes) << " at " << pos << ", from a checkpoint";
	}
	o = InChild([&name, n] {
		char buf[BUFSIZE];

		weighted = n + 1;
		ScanList(name.c_str(), buf, nullptr, nullptr);
	});
	EXPECT_EQ(o.status, 1) << Shown(bytes);
	EXPECT_EQ(o.out, "The list-file " + name + " seems to have spontaneously "
	    "shortened.\nWhat gives?\n");
}

struct LinesCase {
	const char *what;
	std::string bytes;
	std::vector<std::string> entries;       /* from lists/p.m3u */
};

TEST_F(Playlist, EachLineIsOnePathWhole)
{
	const std::string longest = "/" + std::string(BUFSIZE - 2, 'x');
	const std::string relative = std::string(BUFSIZE - 7, 'r');   /* "lists/" before it */
	const LinesCase cases[] = {
		{ "absolute", "/srv/mods/a.mod\n", { "/srv/mods/a.mod" } },
		{ "relative_to_the_playlist", "a/b.mod\nc.xm\n",
		    { "lists/a/b.mod", "lists/c.xm" } },
		{ "list_file_delimiters_belong_to_the_path",
		    "Sub One [live]/Song, the; end.mod\nsong.mod 5\n  spaced .mod  \n",
		    { "lists/Sub One [live]/Song, the; end.mod", "lists/song.mod 5",
		      "lists/  spaced .mod  " } },
		{ "comments_and_extended_info",
		    "#EXTM3U\n#EXTINF:123,Artist - Title\na.mod\n #b.mod\n#\n",
		    { "lists/a.mod", "lists/ #b.mod" } },
		{ "cr_lf", "#EXTM3U\r\na.mod\r\n/b.mod\r\n\r\n", { "lists/a.mod", "/b.mod" } },
		{ "carriage_returns_dropped_anywhere", "a\rb.mod\n\r#c.mod\nd.mod\r\r\n\r\n",
		    { "lists/ab.mod", "lists/d.mod" } },
		{ "bom_at_the_start", "\xEF\xBB\xBF/a.mod\n\xEF\xBB\xBF" "b.mod\n",
		    { "/a.mod", "lists/\xEF\xBB\xBF" "b.mod" } },
		{ "bom_before_a_comment", "\xEF\xBB\xBF#EXTM3U\na.mod\n", { "lists/a.mod" } },
		{ "empty_lines", "\n\n\r\na.mod\n\n", { "lists/a.mod" } },
		{ "no_final_line_feed", "a.mod\nb.mod", { "lists/a.mod", "lists/b.mod" } },
		{ "nothing_but_comments", "#EXTM3U\n\n", {} },
		{ "empty_file", "", {} },
		{ "nul_names_no_file", std::string("a\0b.mod\nc.mod\n", 14), { "lists/c.mod" } },
		{ "ctrl_z_is_a_byte_like_any_other", "a\x1A.mod\nb.mod\n",
		    { "lists/a\x1A.mod", "lists/b.mod" } },
		/* The longest path the system opens, folder in front, and a byte more. */
		{ "longest_absolute", longest + "\n" + longest + "y\n" + longest + "\r\n",
		    { longest, longest } },
		{ "longest_relative", relative + "\n" + relative + "r\nz.mod",
		    { "lists/" + relative, "lists/z.mod" } },
		/* Lines longer than the reader's buffer, and one that ends in it. */
		{ "far_too_long", std::string(40000, 'x') + "\na.mod\n" +
		    std::string(16383, 'y') + "\r\n" + std::string(20000, 'z'), { "lists/a.mod" } },
		/* Regression: after a byte-order mark, a line cut at the copy's end was an entry. */
		{ "too_long_after_a_bom", "\xEF\xBB\xBF/" + std::string(5000, 'a') + "\r\r\nb.mod\n",
		    { "lists/b.mod" } },
		{ "longest_after_a_bom_with_a_cr", "\xEF\xBB\xBF" + longest + "\r\r\n", { longest } },
	};

	ASSERT_EQ(mkdir("lists", 0755), 0);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		CheckPlaylist("lists/p.m3u", c.bytes, c.entries);
	}
}

/* The playlist's folder stands in front of a relative path as typed; with none, nothing does. */
TEST_F(Playlist, FolderAsTyped)
{
	ASSERT_EQ(mkdir("lists", 0755), 0);
	CheckPlaylist("here.M3U8", "a/b.mod\n/c.mod\n", { "a/b.mod", "/c.mod" });
	CheckPlaylist("lists\\P.M3U", "a/b.mod\n", { "lists\\a/b.mod" });
	CheckPlaylist("./lists/../lists/q.m3u", "x.it\n", { "./lists/../lists/x.it" });
}

/* A playlist that spans many buffers, with line ends falling everywhere. */
TEST_F(Playlist, LongPlaylistEveryPosition)
{
	std::vector<std::string> want;
	std::string bytes = "#EXTM3U\n";

	for (int i = 0; i < 3000; i++) {
		std::string line = "d" + std::to_string(i % 7) + "/" + std::string(i % 13, 's') +
		    std::to_string(i) + ".mod";

		if (i % 5 == 0)
			bytes += "#EXTINF:" + std::to_string(i) + ",x\n";
		bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
		want.push_back(line);
	}
	CheckPlaylist("big.m3u", bytes, want);
}

/* Any other name keeps the list-file format: the same lines are cut into paths and weights. */
TEST_F(Playlist, OtherNamesKeepTheListFormat)
{
	Outcome o;

	WriteFile("songs.m3u.rnd", "mods\\a.mod 5\n#EXTM3U\n");
	o = InChild([] {
		checkpoints m;

		ReadList("songs.m3u.rnd", &m, nullptr);
		dos::printf("w=%lld\n", (long long)weighted);
	});
	EXPECT_EQ(o.out, "Reading in list-file songs.m3u.rnd.\n"
	    "The file songs.m3u.rnd contained 2 files.\nw=6\n");
}

/* A #WEIGHT: line gives a weight of digits only, from 0 to 1000000000; -2 for malformed, -1 for none. */
TEST(WeightLine, DigitsOnlyFromZeroToABillion)
{
	const struct {
		std::string line;
		std::int64_t weight;
	} cases[] = {
		{ "#WEIGHT:5", 5 }, { "#WEIGHT:0", 0 }, { "#WEIGHT:1", 1 }, { "#WEIGHT:007", 7 },
		{ "#WEIGHT:65536", 65536 }, { "#WEIGHT:4294967297", -2 },
		{ "#WEIGHT:1000000000", 1000000000 }, { "#WEIGHT:1000000001", -2 },
		{ "#WEIGHT:0000000001000000000", 1000000000 },
		{ "#WEIGHT:99999999999999999999999999", -2 },
		{ "#WEIGHT:", -2 }, { "#WEIGHT:-1", -2 }, { "#WEIGHT:+1", -2 }, { "#WEIGHT: 5", -2 },
		{ "#WEIGHT:5 ", -2 }, { "#WEIGHT:5x", -2 }, { "#WEIGHT:5.0", -2 }, { "#WEIGHT:1e3", -2 },
		{ "#WEIGHT:\t5", -2 }, { std::string("#WEIGHT:5\0", 10), -2 },
		{ "#WEIGHT:" + std::string(BUFSIZE, '0') + "1", -2 },
		/* Not the tag exactly: another comment, or no comment at all. */
		{ "#weight:5", -1 }, { "#WEIGHT5", -1 }, { "#WEIGHTS:5", -1 }, { "#WEIGHT", -1 },
		{ "#EXTINF:5,x", -1 }, { "WEIGHT:5", -1 }, { " #WEIGHT:5", -1 }, { "", -1 },
	};

	for (const auto &c : cases)
		EXPECT_EQ(WeightLine(c.line.data(), c.line.size()), c.weight) << Shown(c.line);
}

struct WeightedEntry {
	std::string path;
	std::int64_t weight;
};

struct WeightsCase {
	const char *what;
	std::string bytes;
	std::vector<WeightedEntry> entries;     /* from lists/w<i>.m3u */
	std::vector<int> warned;                /* the lines told of as malformed */
};

/*
 * Walks the playlist here to position pos, from a checkpoint of marks when
 * given, and returns the path; *left is what remains of the tally after it.
 */
static std::string
WalkWeighted(const std::string &name, std::int64_t pos, const checkpoints *marks,
    std::int64_t *left)
{
	char buf[BUFSIZE] = "?";

	weighted = pos;
	ScanList(name.c_str(), buf, marks, nullptr);
	dos::fcloseall();
	*left = weighted;
	return buf;
}

/* The message about line n of a malformed #WEIGHT: in the playlist name. */
static std::string
WeightWarning(const std::string &name, int n)
{
	return "tunepik: " + name + ":" + std::to_string(n) + ": #WEIGHT: takes a number "
	    "from 0 to 1000000000, digits only; the next entry weighs 1\n";
}

/*
 * The count and the walk of weighted playlists agree with the entries and
 * weights of the table: the count's messages, standard error's included,
 * and its tally, then the walk to the first and last position of each
 * entry, from the start and from a checkpoint, and past the end.
 */
TEST_F(Playlist, WeightLinesWeighTheNextEntry)
{
	const WeightsCase cases[] = {
		{ "weights", "#EXTM3U\n#WEIGHT:3\na.mod\nb.mod\n#WEIGHT:2\nc d/e.mod\n",
		    { { "a.mod", 3 }, { "b.mod", 1 }, { "c d/e.mod", 2 } }, {} },
		{ "a_later_one_replaces", "#WEIGHT:5\n#WEIGHT:2\na.mod\nb.mod\n",
		    { { "a.mod", 2 }, { "b.mod", 1 } }, {} },
		{ "past_comments_and_empty_lines", "#WEIGHT:4\n#EXTINF:1,x\n\n\r\na.mod\n",
		    { { "a.mod", 4 } }, {} },
		{ "past_lines_that_are_no_entry", std::string("#WEIGHT:4\na\0b\nc.mod\n", 20),
		    { { "c.mod", 4 } }, {} },
		{ "zero_is_never_drawn", "#WEIGHT:0\na.mod\nb.mod\n#WEIGHT:0\nc.mod\n",
		    { { "a.mod", 0 }, { "b.mod", 1 }, { "c.mod", 0 } }, {} },
		{ "all_zero", "#WEIGHT:0\na.mod\n", { { "a.mod", 0 } }, {} },
		{ "trailing_weighs_nothing", "a.mod\n#WEIGHT:7\n#EXTINF:1,x\n\n",
		    { { "a.mod", 1 } }, {} },
		{ "past_16_and_32_bits", "#WEIGHT:65536\na.mod\n#WEIGHT:1000000000\nb.mod\n"
		    "#WEIGHT:1000000000\nc.mod\n#WEIGHT:1000000000\nd.mod\nz.mod\n",
		    { { "a.mod", 65536 }, { "b.mod", 1000000000 }, { "c.mod", 1000000000 },
		      { "d.mod", 1000000000 }, { "z.mod", 1 } }, {} },
		{ "malformed_keeps_1", "#WEIGHT:x\na.mod\n#WEIGHT:1000000001\nb.mod\n",
		    { { "a.mod", 1 }, { "b.mod", 1 } }, { 1, 3 } },
		{ "malformed_replaces", "#WEIGHT:9\n#WEIGHT:-1\na.mod\n", { { "a.mod", 1 } }, { 2 } },
		{ "replaced_by_a_good_one", "#WEIGHT: 3\n#WEIGHT:3\na.mod\n", { { "a.mod", 3 } },
		    { 1 } },
		{ "malformed_trailing", "a.mod\n#WEIGHT:\n", { { "a.mod", 1 } }, { 2 } },
		{ "malformed_with_a_nul", std::string("#WEIGHT:3\0\na.mod\n", 17),
		    { { "a.mod", 1 } }, { 1 } },
		{ "cr_lf", "#EXTM3U\r\n#WEIGHT:3\r\na.mod\r\n#WEIGHT:2\r\r\nb.mod\r\n",
		    { { "a.mod", 3 }, { "b.mod", 2 } }, {} },
		{ "after_a_bom", "\xEF\xBB\xBF#WEIGHT:3\na.mod\n", { { "a.mod", 3 } }, {} },
		{ "no_final_line_feed", "#WEIGHT:2\na.mod", { { "a.mod", 2 } }, {} },
		{ "other_comments_and_blanks_are_no_weight",
		    "#weight:3\na.mod\n#WEIGHT 3\nb.mod\n #WEIGHT:3\n",
		    { { "a.mod", 1 }, { "b.mod", 1 }, { " #WEIGHT:3", 1 } }, {} },
		{ "longer_than_a_path", "#WEIGHT:" + std::string(5000, '0') + "2\na.mod\n",
		    { { "a.mod", 1 } }, { 1 } },
	};
	static checkpoints marks;
	const std::size_t n = sizeof cases / sizeof cases[0];

	ASSERT_EQ(mkdir("lists", 0755), 0);
	for (std::size_t i = 0; i < n; i++)
		WriteFile("lists/w" + std::to_string(i) + ".m3u", cases[i].bytes);
	usleep(150000);         /* files this fresh take no checkpoints */
	for (std::size_t i = 0; i < n; i++) {
		const WeightsCase &c = cases[i];
		std::string name = "lists/w" + std::to_string(i) + ".m3u", warnings;
		std::int64_t total = 0, before = 0;
		Outcome o;

		SCOPED_TRACE(c.what);
		for (const WeightedEntry &e : c.entries)
			total += e.weight;
		for (int line : c.warned)
			warnings += WeightWarning(name, line);
		o = InChild([&name] {
			checkpoints m;

			dup2(STDOUT_FILENO, STDERR_FILENO);
			ReadList(name.c_str(), &m, nullptr);
			dos::printf("w=%lld\n", (long long)weighted);
		});
		EXPECT_EQ(o.out, "Reading in list-file " + name + ".\n" + warnings + "The file " +
		    name + " contained " + std::to_string(c.entries.size()) + " files.\nw=" +
		    std::to_string(total) + "\n");
		CaptureOut([&name] {
			int saved = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);

			dup2(null, STDERR_FILENO);
			CountQuietly(name.c_str(), &marks);
			dup2(saved, STDERR_FILENO);
			close(saved);
			close(null);
		});
		ASSERT_EQ(marks.on, 1);
		for (const WeightedEntry &e : c.entries) {
			for (std::int64_t pos : { before + 1, before + e.weight }) {
				std::int64_t left;

				if (e.weight == 0)
					break;
				EXPECT_EQ(WalkWeighted(name, pos, nullptr, &left), "lists/" + e.path) << pos;
				EXPECT_EQ(left, pos - before - e.weight) << pos;
				EXPECT_EQ(WalkWeighted(name, pos, &marks, &left), "lists/" + e.path)
				    << pos << ", from a checkpoint";
				EXPECT_EQ(left, pos - before - e.weight) << pos << ", from a checkpoint";
			}
			before += e.weight;
		}
		o = InChild([&name, total] {
			char buf[BUFSIZE];

			weighted = total + 1;
			ScanList(name.c_str(), buf, &marks, nullptr);
		});
		EXPECT_EQ(o.status, 1);
		EXPECT_EQ(o.out, "The list-file " + name + " seems to have spontaneously "
		    "shortened.\nWhat gives?\n");
	}
}
