/*
 * Lists that come through pipes: -@- for standard input, <(...), a FIFO
 * and a device, read once into a copy that both passes read, as a
 * playlist; and the standard input that the player gets after them.
 */
#include "harness.h"

/* What find writes, with a playlist's comment and an empty line: two entries, one file. */
static const std::string FOUND = "#EXTM3U\nmods/a b.xm\n\nmods/a b.xm\n";

/* In the rows "$L" stands for the launcher; each runs through bash in a session of its own. */
struct PipeCase {
	const char *what;
	std::string command;
	std::string name;       /* the list's name in the output */
	int entries;
	std::string drawn;      /* as printed, and as the player gets it */
	std::string input;      /* what the player's standard input is */
};

static void
PrintTo(const PipeCase &c, std::ostream *os)
{
	*os << c.what;
}

class ListThroughAPipe : public E2E, public ::testing::WithParamInterface<PipeCase> {};

/*
 * The folder holds mods/a b.xm and mods/b.xm, found.txt (FOUND), songs.rnd,
 * a list file naming mods\b.xm with the weight 3, and two.rnd, the same
 * after a line that names no file.  Without a
 * controlling terminal the player gets /dev/null for a standard input
 * that the list took.
 */
TEST_P(ListThroughAPipe, IsReadOnceAndDrawnFrom)
{
	const PipeCase &c = GetParam();
	std::string command = c.command;

	WriteConfig(box);
	WriteFile(box, "mods/a b.xm", MODULE);
	WriteFile(box, "mods/b.xm", MODULE);
	WriteFile(box, "found.txt", FOUND);
	WriteFile(box, "songs.rnd", "mods\\b.xm 3\n");
	WriteFile(box, "two.rnd", "skip.mod\nmods\\b.xm 3\n");
	for (std::size_t at; (at = command.find("$L")) != std::string::npos;)
		command.replace(at, 2, Launcher());
	RunResult r = RunProgram(box, { "/usr/bin/setsid", "-w", "/bin/bash", "-c", command });
	PlayerRecord rec = ReadRecord(box);
	std::string n = std::to_string(c.entries);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Reading in list-file " + c.name + ".\n"
	    "The file " + c.name + " contained " + n + " files.\n" + n + " files found.\n"
	    "Now Playing " + c.drawn + ": \"My Song\"\n");
	EXPECT_EQ(r.err, "");
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), Separated(c.drawn, '/') }));
	EXPECT_EQ(rec.input, c.input);
}

INSTANTIATE_TEST_SUITE_P(List, ListThroughAPipe, ::testing::Values(
    PipeCase{ "dash_from_a_pipe", "cat found.txt | $L -w0 -@-", "-", 2, "mods/a b.xm", "null" },
    /* Regression: <(...) and a FIFO could not be opened, as they are no regular files. */
    PipeCase{ "process_substitution", "exec 3< <(cat found.txt); $L -w0 -@/dev/fd/3 <songs.rnd",
        "/dev/fd/3", 2, "mods/a b.xm", "file" },
    PipeCase{ "fifo_with_a_writer", "mkfifo ff; { sleep 0.2; cat found.txt >ff; } & $L -w0 -@ff <songs.rnd",
        "ff", 2, "mods/a b.xm", "file" },
    /* Regression: a list bigger than the pipe could be copied only in part. */
    PipeCase{ "dash_from_a_pipe_of_megabytes",
        "{ cat found.txt; yes 'mods/a b.xm' | head -n 299998; } | $L -w0 -@-", "-", 300000,
        "mods/a b.xm", "null" },
    PipeCase{ "dev_stdin_from_a_pipe", "cat found.txt | $L -w0 -@/dev/stdin", "/dev/stdin", 2,
        "mods/a b.xm", "null" },
    /* A regular file keeps the rule by name, and is read again from where it was. */
    PipeCase{ "dev_stdin_from_a_file", "$L -w0 -@/dev/stdin <songs.rnd", "/dev/stdin", 1,
        "mods\\b.xm", "file" },
    PipeCase{ "dash_from_a_file", "$L -w0 -@- <songs.rnd", "-", 1, "mods\\b.xm", "null" },
    PipeCase{ "dash_from_a_file_partly_read", "{ read -r x; $L -w0 -@-; } <two.rnd", "-", 1,
        "mods\\b.xm", "null" }),
    [](const ::testing::TestParamInfo<PipeCase> &i) { return std::string(i.param.what); });

struct EmptyCase {
	const char *what;
	std::string command;
	std::string name;
};

class EmptyListThroughAPipe : public E2E, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyListThroughAPipe, HoldsNoFiles)
{
	WriteConfig(box);
	RunResult r = RunProgram(box, { "/bin/bash", "-c", Launcher() + GetParam().command });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Reading in list-file " + GetParam().name + ".\n"
	    "The file " + GetParam().name + " contained 0 files.\n0 files found.\n");
	EXPECT_EQ(r.err, Told("0 files found"));
}

INSTANTIATE_TEST_SUITE_P(List, EmptyListThroughAPipe, ::testing::Values(
    EmptyCase{ "empty_pipe", " -w0 -@- </dev/null", "-" },
    EmptyCase{ "empty_printf", " -w0 -@/dev/fd/3 3< <(printf '')", "/dev/fd/3" },
    EmptyCase{ "dev_null", " -w0 -@/dev/null", "/dev/null" }),
    [](const ::testing::TestParamInfo<EmptyCase> &i) { return std::string(i.param.what); });

/* A list without end is read up to the limit, not into all the memory there is. */
TEST_F(E2E, ListThroughAPipeStopsPastOneGibibyte)
{
	WriteConfig(box);
	RunResult r = RunProgram(box, { "/bin/bash", "-c", "yes mods/b.xm | " + Launcher() + " -w0 -@-" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine());
	EXPECT_EQ(r.err, "tunepik: -: list too long (over 1 GiB)\n");
}

/* The player gets the controlling terminal that the list's pipe stood in for. */
TEST_F(E2E, PlayerAfterAListFromStandardInputGetsTheTerminal)
{
	PtyRun run;
	RunOptions opt;

	WriteConfig(box);
	WriteFile(box, "mods/a b.xm", MODULE);
	opt.input = FOUND;
	PtyStart(&run, box, { "-w0", "-@-" }, opt);
	const RunResult &r = PtyFinish(&run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(run.out, OnTty(BANNER + PlayerLine() + "Reading in list-file -.\n"
	    "The file - contained 2 files.\n2 files found.\nNow Playing mods/a b.xm: \"My Song\"\n"));
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.input, "tty");
	EXPECT_TRUE(rec.foreground);
}

/*
 * A list typed on the terminal with -@- is typed as lines, echoed, and
 * ends at Ctrl-D: the terminal is not in key-at-a-time mode meanwhile,
 * where Ctrl-D is a byte like any other and the copy never ended.
 */
TEST_F(E2E, ListTypedOnTheTerminalEndsAtCtrlD)
{
	PtyRun run;

	WriteConfigAndSong(box);
	PtyStart(&run, box, { "-w0", "-@-" });
	ASSERT_TRUE(PtyWaitFor(&run, "Using player number")) << Visible(run.out);
	PtyType(&run, "A.MOD\n\x04");
	const RunResult &r = PtyFinish(&run, 10000);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_NE(r.out.find("A.MOD\r\n"), std::string::npos) << Visible(r.out);
	ASSERT_TRUE(rec.present) << Describe(r);
	EXPECT_EQ(rec.argv.back(), "A.MOD");
}
