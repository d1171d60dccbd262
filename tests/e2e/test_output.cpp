/*
 * The whole output of typical runs, line by line and byte for byte, and the
 * title shown on the now-playing line for the first bytes a module can hold.
 */
#include "harness.h"

// Each test lays out a configuration, modules and lists in the sandbox, runs the launcher there,
// and compares its exit status and whole output with text built from the harness's pieces. The
// files must be in place before the launch, and the player's record is read only after it, to see
// which arguments the player got or whether it ran. Both sides of many comparisons go through
// Visible. Wherever a module's name is compared, the candidates all name one file, so the random
// draw cannot change the result. The Title rows run one shared body over different first bytes of
// a module.
TEST_F(E2E, NoArgumentsSearchesStarModWithPlayerOneAndTheDefaultWait)
{
	WriteConfig(box, "[-q -m2]\n");
	WriteFile(box, "SONG.MOD", MODULE);
	RunResult r = Launch(box, {});

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Searching for *.mod\n"
	    "1 files found.\nNow Playing SONG.MOD: \"My Song\"\n"));
	EXPECT_EQ(r.err, "");
	// The bracketed line is split at its space, so the player gets two parameters, and the module
	// comes last.
	EXPECT_EQ(ReadRecord(box).argv,
	    (std::vector<std::string>{ FakePlayer(), "-q", "-m2", "SONG.MOD" }));
}

// The list is echoed once for each mask argument: two here, one with a single mask, none with a
// list alone. The count of 4 is one match for each mask plus two list entries, as the same file is
// not merged.
TEST_F(E2E, TwoMasksAndAListEchoTheListTwice)
{
	/* Every candidate is the same file, so the draw cannot change the output. */
	WriteConfigAndSong(box);
	// The entries differ in separator (space or semicolon) and in line end (CR LF or LF). Anything
	// left stuck to a name would show in the now-playing line.
	WriteFile(box, "songs.lst", "A.MOD 2\r\nA.MOD;5\n");
	RunResult r = Launch(box, { "-w0", "*.mod", "a*", "-@songs.lst" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER +
	    "Using list file: songs.lst\nUsing list file: songs.lst\n" + PlayerLine() +
	    "Searching for *.mod\nSearching for a*\n"
	    "Reading in list-file songs.lst.\nThe file songs.lst contained 2 files.\n"
	    "4 files found.\nNow Playing A.MOD: \"My Song\"\n"));
}

// The list's place among the arguments does not matter, only that there is one mask. The total is
// one match and one list entry.
TEST_F(E2E, ListBeforeTheMaskStillEchoesOnce)
{
	WriteConfigAndSong(box);
	WriteFile(box, "songs.lst", "A.MOD\n");
	RunResult r = Launch(box, { "-@songs.lst", "/w0", "*.MOD" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + "Using list file: songs.lst\n" + PlayerLine() +
	    "Searching for *.MOD\nReading in list-file songs.lst.\n"
	    "The file songs.lst contained 1 files.\n2 files found.\n"
	    "Now Playing A.MOD: \"My Song\"\n"));
}

TEST_F(E2E, ListOnlyRunNeitherEchoesNorSearches)
{
	WriteConfigAndSong(box);
	// This file would raise the count if the default search for *.mod still ran beside the list.
	WriteFile(box, "B.MOD", MODULE);
	// The number after the name does not add to the count: the list still holds 1 file.
	WriteFile(box, "songs.lst", "A.MOD 3\n");
	RunResult r = Launch(box, { "-w0", "-@songs.lst" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Reading in list-file songs.lst.\n"
	    "The file songs.lst contained 1 files.\n1 files found.\n"
	    "Now Playing A.MOD: \"My Song\"\n"));
}

TEST_F(E2E, ChosenPlayerLineAndItsParameters)
{
	/* The example configuration, with the fake player in every player line. */
	std::string p = FakePlayer();
	// Three players: one with bracketed parameters, one with none, and one with a parameter after
	// the closing bracket too, which must also reach the player.
	WriteFile(box, "TUNEPIK.CFG", "[players]\n" + p + "\n[-q -m2]\n\n" + p + "\n" + p +
	    "\n[ -s44 ] -loop\n");
	WriteFile(box, "A.MOD", MODULE);

	// The last row gives -p twice, and the later one wins.
	struct { std::vector<std::string> args; int number; std::vector<std::string> argv; } cases[] = {
		{ { "-w0" }, 1, { p, "-q", "-m2", "A.MOD" } },
		{ { "-w0", "-p2" }, 2, { p, "A.MOD" } },
		{ { "-w0", "-P3" }, 3, { p, "-s44", "-loop", "A.MOD" } },
		{ { "-w0", "-p3", "-p2" }, 2, { p, "A.MOD" } },
	};
	for (const auto &c : cases) {
		RunResult r = Launch(box, c.args);

		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(r.out, SongHead(c.number));
		EXPECT_EQ(ReadRecord(box).argv, c.argv) << "-p" << c.number;
	}
}

TEST_F(E2E, ManyFilesAreCountedOverSeveralMasks)
{
	WriteCatalogue(box, { "ONE.MOD", "two.mod", "Three.Mod", "four.s3m", "five.xm" });
	RunResult r = Launch(box, { "-w0", "*.mod", "*.s3m", "*.it" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	// Four different files can be drawn, so the comparison stops before the line that names one.
	EXPECT_EQ(r.out.substr(0, r.out.find("Now Playing ")), BANNER + PlayerLine() +
	    "Searching for *.mod\nSearching for *.s3m\nSearching for *.it\n4 files found.\n");
}

struct TitleCase {
	const char *what;
	std::string module;
	std::string tail;       /* what follows "Now Playing T.MOD" */
};

class Title : public E2E, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Title, ShowsWhatTheFirstCharactersGive)
{
	WriteConfig(box);
	WriteFile(box, "T.MOD", GetParam().module);
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Searching for *.mod\n"
	    "1 files found.\nNow Playing T.MOD" + GetParam().tail));
}

// Takes the length because a string made from a plain literal would end at its first NUL:
// "\0Song\0\0" has 7 bytes and would come out empty.
static std::string
Bytes(const char *s, std::size_t n)
{
	return std::string(s, n);
}

// A title is shown once twenty characters are read, or when a NUL or a Ctrl-Z after some text ends
// it sooner. A line feed before the twentieth, or a byte outside printable ASCII, leaves the title
// out. CRs are dropped without being counted: nineteen letters, a CR and "TU" give the letters up
// to T, the twentieth, from 21 bytes. A NUL in front gives an empty title in quotes, unlike an
// empty module, which gives none.
INSTANTIATE_TEST_SUITE_P(Module, Title, ::testing::Values(
    TitleCase{ "mod_name", MODULE, ": \"My Song\"\n" },
    TitleCase{ "nul_first", Bytes("\0Song\0\0", 7), ": \"\"\n" },
    TitleCase{ "twenty_then_more", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    TitleCase{ "twenty_then_lf", "ABCDEFGHIJKLMNOPQRST\nmore", ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    TitleCase{ "short_line", "Title\nrest", "\n" },
    TitleCase{ "nineteen_then_lf", "ABCDEFGHIJKLMNOPQRS\n", "\n" },
    TitleCase{ "high_byte", "Caf\xE9 Song", "\n" },
    TitleCase{ "utf8", "Caf\xC3\xA9", "\n" },
    TitleCase{ "control_byte", "My\x01Song", "\n" },
    TitleCase{ "tab", "My\tSong", "\n" },
    TitleCase{ "del", "Song\x7F", "\n" },
    TitleCase{ "high_byte_after_nul", Bytes("Song\0\xFF\x01", 7), ": \"Song\"\n" },
    TitleCase{ "empty_module", "", "\n" },
    TitleCase{ "ctrl_z_first", "\x1ASong", "\n" },
    TitleCase{ "ctrl_z_inside", "Ti\x1Atle and more", ": \"Ti\"\n" },
    TitleCase{ "cr_first_dropped", "\rABCDEFGHIJKLMNOPQRST!", ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    TitleCase{ "cr_takes_a_byte_more", "ABCDEFGHIJKLMNOPQRS\rTU", ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    TitleCase{ "crlf_short_line", "Song\r\n", "\n" },
    TitleCase{ "only_crs", "\r\r\r", "\n" },
    TitleCase{ "quotes_and_percent", "\"100%\" %s %d", ": \"\"100%\" %s %d\"\n" },
    TitleCase{ "spaces", "                    x", ": \"                    \"\n" }),
    [](const ::testing::TestParamInfo<TitleCase> &i) { return std::string(i.param.what); });

// The mask and the list both lead to the one module, hence 2 files. The name's literal is split
// before "b.mod" because \x01b would be read as the single byte 0x1b.
TEST_F(E2E, PipeGetsControlBytesOfNamesUnchanged)
{
	/* Only a terminal is shielded from a name's control bytes; a pipe gets them as they are. */
	std::string name = "a\x1b\x07\x01" "b.mod", list = "l\x01st";
	WriteConfig(box);
	WriteFile(box, name, MODULE);
	WriteFile(box, list, name + "\n");
	RunResult r = Launch(box, { "-w0", "*\x1b*.mod", "-@" + list });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + "Using list file: " + list + "\n" + PlayerLine() +
	    "Searching for *\x1b*.mod\nReading in list-file " + list + ".\nThe file " + list +
	    " contained 1 files.\n2 files found.\nNow Playing " + name + ": \"My Song\"\n"));
}

/* A non-blocking standard output read slowly must get every line, the last one included. */
TEST_F(E2E, SlowNonBlockingOutputLosesNothing)
{
	std::vector<std::string> args = { "-w0" };
	std::string want = BANNER + PlayerLine();
	RunOptions opt;

	WriteConfigAndSong(box);
	// Each mask adds a line of 62 to 64 bytes, about 19 kB in all, to what the slow reader has to
	// take.
	for (int i = 0; i < 300; i++) {
		args.push_back("no-module-matches-this-long-mask-number-" + std::to_string(i) + "-*.xyz");
		want += "Searching for " + args.back() + "\n";
	}
	args.push_back("*.mod");
	want += "Searching for *.mod\n1 files found.\nNow Playing A.MOD: \"My Song\"\n";
	opt.slowreader = true;
	opt.playerstatus = 4;
	RunResult r = Launch(box, args, opt);

	EXPECT_EQ(r.status, 4) << Describe(r);
	EXPECT_EQ(r.out.size(), want.size());
	// Compared as a bool so that a failure does not print both long strings.
	EXPECT_TRUE(r.out == want) << "the output differs from the lines printed";
	EXPECT_EQ(r.err, "");
}

/*
 * Output that cannot be written is reported once on standard error, and the
 * run goes on to end as it would have: the status is the run's, not the output's.
 */
TEST_F(E2E, WriteErrorIsReportedOnceAndTheRunGoesOn)
{
	struct {
		std::vector<std::string> args;
		std::string input;
		int status;
		bool played;
		std::string err = "";   /* what else standard error tells */
	} cases[] = {
		{ { "-w0" }, "", 3, true },
		{ { "-w0", "*.s3m" }, "", 1, false, Told("0 files found") },     /* no module found */
		{ { "-x" }, "", 1, false, "tunepik: unknown option '-x'\n" },    /* the usage text */
		{ { "-w1" }, "q", 3, true },              /* a pipe's byte is no key */
	};

	WriteConfigAndSong(box);
	for (const auto &c : cases) {
		RunOptions opt;

		opt.stdoutfile = "/dev/full";
		opt.input = c.input;
		opt.playerstatus = 3;
		RunResult r = Launch(box, c.args, opt);

		EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << Describe(r);
		EXPECT_EQ(r.err, "tunepik: write error: No space left on device\n" + c.err) << c.args.back();
		EXPECT_EQ(ReadRecord(box).present, c.played) << c.args.back();
	}
}

/*
 * Guards against the files a run opens landing on a closed standard
 * descriptor, there to be written as output or read as input: the output
 * written into the copy of a list from standard input, or the random
 * source read as that list.  The player finds the descriptors closed, as
 * the run did.
 */
TEST_F(E2E, ClosedStandardDescriptorsAreNeverReused)
{
	/* Longer than the line that would overwrite it. */
	const std::string name = "a-module-with-a-long-name.mod";
	struct {
		const char *what;
		bool in, out, err;
		std::vector<std::string> args;
		int status;
		std::string error;      /* standard error, when open */
	} cases[] = {
		{ "output", false, true, false, { "-w0", "-@-" }, 0,
		    "tunepik: write error: Bad file descriptor\n" },
		{ "error", false, false, true, { "-w0", "-@-" }, 0, "" },
		{ "output and error", false, true, true, { "-w0", "-@-" }, 0, "" },
		/* As without the source: standard input cannot be read. */
		{ "input", true, false, false, { "-w0", "--random-source=draw", "-@-" }, 255,
		    "tunepik: There was an error opening the list-file -: Bad file descriptor\n" },
		{ "all three", true, true, true, { "-w0", "--random-source=draw", "-@w.lst" }, 0, "" },
	};

	WriteCatalogue(box, { name }, "w.lst", name + "\n");
	WriteFile(box, "draw", DrawBytes(1, 1));
	for (const auto &c : cases) {
		RunOptions opt;

		opt.input = c.in ? "" : name + "\n";
		opt.closedstdin = c.in;
		opt.closedstdout = c.out;
		opt.closedstderr = c.err;
		RunResult r = Launch(box, c.args, opt);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(r.status, c.status) << c.what << ": " << Describe(r);
		EXPECT_EQ(r.err, c.error) << c.what;
		if (c.status == 255) {
			EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() +
			    "There was an error opening the list-file -\n")) << c.what;
			continue;
		}
		EXPECT_TRUE(rec.present) << c.what;
		EXPECT_EQ(rec.argv, std::vector<std::string>({ FakePlayer(), name })) << c.what;
		EXPECT_EQ(rec.fds, std::vector<int>{}) << c.what;
		if (c.in) {
			EXPECT_EQ(rec.input, "closed") << c.what;
		}
	}
}

/* The abort after a write error still reports it once, and ends with its own status. */
TEST_F(E2E, WriteErrorBeforeAnAbortIsReportedOnce)
{
	RunOptions opt;
	PtyRun run;

	WriteConfigAndSong(box);
	opt.stdoutfile = "/dev/full";
	PtyStart(&run, box, { "-w20000" }, opt);
	// The key is typed only after the terminal's mode has changed, so that it reaches the wait as
	// a single key.
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "never took the terminal";
	PtyType(&run, "q");
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 255) << Describe(r);
	// Standard output goes to /dev/full, so the terminal shows nothing but the error message.
	EXPECT_EQ(Visible(r.out), Visible(OnTty("tunepik: write error: No space left on device\n")));
	EXPECT_FALSE(ReadRecord(box).present);
}
