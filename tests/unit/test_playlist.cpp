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
