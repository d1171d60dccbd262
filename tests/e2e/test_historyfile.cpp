/*
 * The history as a file others read and write: a playlist that any list
 * option takes, never cut short by one run, trusted as the configuration is,
 * kept at the end of a link, and never left behind in pieces.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace fs = std::filesystem;

static const std::string HISTFILE = "--history=hist";

/* The lines of the file name in box, without their line feeds. */
static std::vector<std::string>
HistoryLines(const Sandbox &box, const std::string &name)
{
	std::vector<std::string> lines;
	std::string text = ReadFile(box, name), line;
	std::size_t at = 0, lf;

	while ((lf = text.find('\n', at)) != std::string::npos) {
		lines.push_back(text.substr(at, lf - at));
		at = lf + 1;
	}
	return lines;
}

/* The history is a playlist that -@ reads as the README's example does, in both passes. */
TEST_F(E2E, HistoryReadBackAsAList)
{
	WriteCatalogue(box, { "A.MOD", "B.MOD" });
	WriteFile(box, "one.rnd", DrawBytes(1, 1));
	ASSERT_EQ(Launch(box, { "-w0", HISTFILE, "--random-source=one.rnd", "A.MOD" }).status, 0);
	ReadRecord(box);
	WriteFile(box, "sub/x", "");
	RunResult r = Launch(box, { "-w0", "-@hist" });
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_NE(r.out.find("The file hist contained 1 files.\n"), std::string::npos) << r.out;
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.argv.back(), box.dir + "/A.MOD");
}

/* The file keeps the last max(N, 1000) picks, whatever N the run remembers. */
TEST_F(E2E, HistoryKeepsTheMostOfAThousandAndN)
{
	std::string old;

	WriteCatalogue(box, { "A.MOD" });
	for (int i = 0; i < 1000; i++)
		old += "/gone/" + std::to_string(i) + ".mod\n";
	for (const char *n : { "3", "1000", "1001" }) {
		WriteFile(box, "hist", "#EXTM3U\n" + old);
		ASSERT_EQ(Launch(box, { "-w0", std::string("--no-repeat=") + n, HISTFILE,
		    "A.MOD" }).status, 0) << n;
		std::vector<std::string> lines = HistoryLines(box, "hist");

		ASSERT_EQ(lines.size(), std::string(n) == "1001" ? 1002u : 1001u) << n;
		EXPECT_EQ(lines[0], "#EXTM3U");
		EXPECT_EQ(lines[1], std::string(n) == "1001" ? "/gone/0.mod" : "/gone/1.mod") << n;
		EXPECT_EQ(lines.back(), box.dir + "/A.MOD");
	}
}

/*
 * Regression: a pick whose name holds a line feed was written as two lines,
 * the second a relative path that left out every file of that name.
 */
TEST_F(E2E, PickWithALineBreakIsNotRecorded)
{
	for (const std::string name : { "evil\nvictim.mod", "evil\rvictim.mod" }) {
		WriteCatalogue(box, { name });
		WriteFile(box, "hist", "#EXTM3U\n/old.mod\n");
		RunResult r = Launch(box, { "-w0", HISTFILE, "evil?victim.mod" });
		PlayerRecord rec = ReadRecord(box);
		std::string shown = box.dir + "/evil?victim.mod";

		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(r.err, "tunepik: history hist: not recorded: " + shown +
		    ": its name holds a line break\n") << Describe(r);
		ASSERT_TRUE(rec.present);
		EXPECT_EQ(rec.argv.back(), name);
		EXPECT_EQ(ReadFile(box, "hist"), "#EXTM3U\n/old.mod\n");
		fs::remove(box.dir + "/" + name);
	}
}

/*
 * A history that is a link keeps being one, and its target, in another
 * folder, takes the new lines; nothing is left beside either.
 */
TEST_F(E2E, HistoryThatIsALinkIsWrittenAtItsTarget)
{
	WriteCatalogue(box, { "A.MOD" });
	WriteFile(box, "../elsewhere/real", "#EXTM3U\n/old.mod\n");
	ASSERT_EQ(symlink("../elsewhere/real", (box.dir + "/hist").c_str()), 0);
	ASSERT_EQ(Launch(box, { "-w0", HISTFILE, "A.MOD" }).status, 0);
	struct stat st;

	ASSERT_EQ(lstat((box.dir + "/hist").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(ReadFile(box, "../elsewhere/real"), "#EXTM3U\n/old.mod\n" + box.dir + "/A.MOD\n");
	int files = 0;
	for (const auto &e : fs::directory_iterator(box.root + "/elsewhere"))
		files += e.path().filename() != "real";
	EXPECT_EQ(files, 0);
}

struct UnopenedCase {
	const char *what;
	const char *history;            /* --history= this, $D for the run's folder */
	const char *reason;
};

static void
PrintTo(const UnopenedCase &c, std::ostream *os)
{
	*os << c.what;
}

class HistoryNotAFile : public E2E, public ::testing::WithParamInterface<UnopenedCase> {};

/*
 * Regression: a FIFO as history held the run before the configuration was
 * read.  A FIFO, a device or a folder is told of at once and never opened
 * for writing; the run plays on.
 */
TEST_P(HistoryNotAFile, WarnsAtOnceAndPlaysOn)
{
	const UnopenedCase &c = GetParam();

	WriteCatalogue(box, { "A.MOD" });
	ASSERT_EQ(mkfifo((box.dir + "/fifo").c_str(), 0600), 0);
	MakeDir(box, "folder");
	double start = Seconds();
	RunResult r = Launch(box, { "-w0", InBox(box, std::string("--history=") + c.history),
	    "A.MOD" });

	EXPECT_LT(Seconds() - start, 10.0);
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.err, InBox(box, std::string("tunepik: history ") + c.history + ": " + c.reason +
	    "\n")) << Describe(r);
	EXPECT_TRUE(ReadRecord(box).present);
}

INSTANTIATE_TEST_SUITE_P(History, HistoryNotAFile, ::testing::Values(
    UnopenedCase{ "fifo", "fifo", "not a regular file" },
    UnopenedCase{ "device", "/dev/null", "not a regular file" },
    UnopenedCase{ "folder", "$D/folder", "Is a directory" }),
    [](const ::testing::TestParamInfo<UnopenedCase> &i) { return std::string(i.param.what); });

/*
 * A history that someone else could have written is not used, for reading
 * or writing: another user's, one that anyone may write, and one that
 * others in its group may.  Its pick is not left out, and it stays as it was.
 */
TEST_F(E2E, HistoryOthersCouldWriteIsNotUsed)
{
	const std::string hist = box.dir + "/hist";
	const std::string before = InBox(box, "#EXTM3U\n$D/A.MOD\n");
	struct Case {
		const char *what;
		uid_t owner;                    /* -1: the file's as written */
		bool sharedgroup;
		mode_t mode;
		std::string reason;
	};
	gid_t shared = (gid_t)-1;
	bool root = geteuid() == 0;

	if (root) {
		ASSERT_TRUE(FindGroup(0, true, &shared));
	}
	WriteCatalogue(box, { "A.MOD" });
	WriteFile(box, "one.rnd", DrawBytes(1, 1));
	for (const Case &c : { Case{ "anyone_may_write", (uid_t)-1, false, 0666,
	    "not used: anyone may write to it" },
	    Case{ "another_users", 1234, false, 0644,
		"not used: owned by another user (uid 1234)" },
	    Case{ "shared_group_may_write", (uid_t)-1, true, 0664, "not used: others in its "
		"group (gid " + std::to_string(shared) + ") may write to it" } }) {
		if (!root && (c.owner != (uid_t)-1 || c.sharedgroup))
			continue;
		WriteFile(box, "hist", before);
		ASSERT_EQ(chown(hist.c_str(), c.owner, c.sharedgroup ? shared : (gid_t)-1), 0);
		ASSERT_EQ(chmod(hist.c_str(), c.mode), 0);
		RunResult r = Launch(box, { "-w0", HISTFILE, "--random-source=one.rnd", "A.MOD" });
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.status, 0) << c.what << Describe(r);
		EXPECT_EQ(r.err, "tunepik: history hist: " + c.reason + "\n") << c.what;
		ASSERT_TRUE(rec.present) << c.what;
		EXPECT_EQ(rec.argv.back(), "A.MOD") << c.what;
		EXPECT_EQ(ReadFile(box, "hist"), before) << c.what;
		fs::remove(hist);
	}
}

/*
 * Regression: a writer killed between making its new file and putting it in
 * place left it there for ever.  The next writer removes those of dead
 * writers, under the lock, and keeps those of live ones and every other file.
 */
TEST_F(E2E, NewFilesOfDeadWritersAreRemoved)
{
	pid_t dead = fork();

	if (dead == 0)
		_exit(0);
	ASSERT_GT(dead, 0);
	ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
	const std::string deadone = ".hist.tunepik-new-" + std::to_string(dead) + "-a1B2c3";
	const std::string liveone = ".hist.tunepik-new-" + std::to_string(getpid()) + "-a1B2c3";
	const std::string others[] = { "hist.XXXXXX", ".hist.tunepik-new-x-a1B2c3",
	    ".other.tunepik-new-" + std::to_string(dead) + "-a1B2c3" };

	WriteCatalogue(box, { "A.MOD" });
	WriteFile(box, deadone, "half a history");
	WriteFile(box, liveone, "");
	for (const std::string &o : others)
		WriteFile(box, o, "");
	ASSERT_EQ(Launch(box, { "-w0", HISTFILE, "A.MOD" }).status, 0);
	EXPECT_FALSE(fs::exists(box.dir + "/" + deadone));
	EXPECT_TRUE(fs::exists(box.dir + "/" + liveone));
	for (const std::string &o : others)
		EXPECT_TRUE(fs::exists(box.dir + "/" + o)) << o;
	EXPECT_EQ(ReadFile(box, "hist"), "#EXTM3U\n" + box.dir + "/A.MOD\n");
}

/* A relative HOME counts as unset, as a relative XDG_STATE_HOME does: there is no state folder. */
TEST_F(E2E, RelativeHomeHasNoStateFolder)
{
	RunOptions opt;

	WriteCatalogue(box, { "A.MOD" });
	opt.env = { "HOME=home", "XDG_STATE_HOME=state" };
	RunResult r = Launch(box, { "-w0", "--no-repeat", "A.MOD" }, opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.err, "tunepik: history ~/.local/state/tunepik/history: No such file or "
	    "directory\n");
	EXPECT_TRUE(ReadRecord(box).present);
	EXPECT_FALSE(fs::exists(box.dir + "/home"));
	EXPECT_FALSE(fs::exists(box.dir + "/state"));
}
