/*
 * A list file or playlist rewritten between the passes with the same size
 * within one second, where the file system's time stamps cannot tell it from
 * the file that was counted: the walk takes the entry of a walk from the
 * start of the file as it is now, never a piece of a line.  The file system
 * is an ext4 image with 128-byte inodes (whole seconds) where the test can
 * mount one, and times rounded to whole seconds by a preloaded stat.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "harness.h"

#ifndef REWRITE_LIB
#error REWRITE_LIB names the library that rounds times and rewrites the list between the passes
#endif

/* Runs a trial takes at most, for one to fall within a second. */
constexpr int TRIALS = 6;
/* Runs wanted that did. */
constexpr int WANTED = 2;

struct RewriteCase {
	const char *what;
	std::string name;               /* the list's name */
	std::string before, after;      /* as counted, and as rewritten before the walk */
	std::vector<std::string> picks; /* the modules a walk from the start of after can hand over */
};

static void
PrintTo(const RewriteCase &c, std::ostream *os)
{
	*os << c.what;
}

/* n lines of 8 bytes, B000.XM and on. */
static std::string
Lines(int n)
{
	std::string s;
	char line[16];

	for (int i = 0; i < n; i++) {
		std::snprintf(line, sizeof line, "B%03d.XM\n", i);
		s += line;
	}
	return s;
}

/* Text made of n copies of line. */
static std::string
Times(int n, const std::string &line)
{
	std::string s;

	for (int i = 0; i < n; i++)
		s += line;
	return s;
}

/*
 * 200 entries take a checkpoint each, every 8 bytes.  Rewritten, no line
 * starts at any of them but the first: a walk from one starts inside a line
 * ("XM" of "B001.XM" in the list, "D" of "./A.MOD" in the playlist).  A.MOD
 * holds the list's weight from its first line on; the playlist's first line
 * is a comment.
 */
static const RewriteCase CASES[] = {
	{ "list", "songs.lst", Lines(200), "A.MOD 9999\n" + Lines(198) + "C.XM\n", { "A.MOD" } },
	{ "playlist", "songs.m3u", Lines(200), "#\n" + Times(199, "./A.MOD\n") + "A.MOD\n",
	    { "./A.MOD", "A.MOD" } },
};

/* Sleeps until 20 ms into the next second of the real-time clock. */
static void
StartOfASecond()
{
	struct timespec now;

	clock_gettime(CLOCK_REALTIME, &now);
	usleep((useconds_t)((1000000000L - now.tv_nsec) / 1000 + 20000));
}

/*
 * Counts the list as before, rewrites it as after at the walk's open, and
 * checks the module handed over.  Repeats until WANTED runs had the rewrite
 * within the second of the first write, the only ones whose stamps cannot
 * tell.  env holds what the run needs besides the rewrite.
 */
static void
RewriteBetweenThePasses(const Sandbox &box, const RewriteCase &c, std::vector<std::string> env)
{
	std::string path = box.dir + "/" + c.name, from = box.root + "/after";
	struct stat first, last;
	RunOptions opt;
	int done = 0;

	ASSERT_EQ(c.before.size(), c.after.size());
	WriteConfigAndSong(box);
	WriteFile(box, "../after", c.after);
	opt.env = Preload(REWRITE_LIB);
	opt.env.insert(opt.env.end(), env.begin(), env.end());
	opt.env.push_back("REWRITE_NAME=" + c.name);
	opt.env.push_back("REWRITE_FROM=" + from);
	opt.playerstatus = 7;
	for (int trial = 0; trial < TRIALS && done < WANTED; trial++) {
		StartOfASecond();
		WriteFile(box, c.name, c.before);
		ASSERT_EQ(stat(path.c_str(), &first), 0);
		/* Old enough for checkpoints: two clock ticks are 110 ms. */
		usleep(150000);
		RunResult r = Launch(box, { "-w0", "-@" + c.name }, opt);

		ASSERT_EQ(ReadFile(box, c.name), c.after) << "the list was not rewritten";
		ASSERT_EQ(stat(path.c_str(), &last), 0);
		PlayerRecord rec = ReadRecord(box);
		if (last.st_mtim.tv_sec != first.st_mtim.tv_sec ||
		    last.st_ctim.tv_sec != first.st_ctim.tv_sec)
			continue;       /* a second went by: the stamp tells the change */
		done++;
		ASSERT_EQ(r.status, 7) << Describe(r);
		ASSERT_TRUE(rec.present);
		ASSERT_EQ(rec.argv.size(), 2u);
		EXPECT_NE(std::find(c.picks.begin(), c.picks.end(), rec.argv[1]), c.picks.end())
		    << "handed over \"" << Visible(rec.argv[1]) << "\"";
	}
	EXPECT_EQ(done, WANTED) << "the machine was too slow to rewrite the list within a second";
}

class Rewritten : public E2E, public ::testing::WithParamInterface<RewriteCase> {};

/* A checkpoint of the version counted handed over the piece of a line of the new one. */
TEST_P(Rewritten, WithTimesInWholeSeconds)
{
	RewriteBetweenThePasses(box, GetParam(), { "COARSE_TIMES=1" });
}

/* Mounts an ext4 image with 128-byte inodes on the run's folder, and takes it away at the end. */
struct CoarseMount {
	std::string image, dir;
	bool mounted = false;

	CoarseMount(const Sandbox &box) : image(box.root + "/ext4.img"), dir(box.dir)
	{
		std::string cmd = "PATH=$PATH:/sbin:/usr/sbin; truncate -s 8M '" + image +
		    "' && mkfs.ext4 -q -F -I 128 '" + image + "' >/dev/null 2>&1 && "
		    "mount -o loop '" + image + "' '" + dir + "' >/dev/null 2>&1";

		mounted = geteuid() == 0 && std::system(cmd.c_str()) == 0;
	}
	~CoarseMount()
	{
		if (mounted && umount2(dir.c_str(), MNT_DETACH) != 0)
			ADD_FAILURE() << "cannot unmount " << dir;
	}
};

/* The same on a file system whose time stamps are whole seconds. */
TEST_P(Rewritten, OnExt4With128ByteInodes)
{
	CoarseMount fs(box);

	if (!fs.mounted)
		GTEST_SKIP() << "cannot mount an ext4 image with 128-byte inodes here "
		    "(needs root, mkfs.ext4 and a loop device)";
	RewriteBetweenThePasses(box, GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P(Lists, Rewritten, ::testing::ValuesIn(CASES),
    [](const ::testing::TestParamInfo<RewriteCase> &i) { return std::string(i.param.what); });
