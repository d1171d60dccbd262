/*
 * The keyboard on a real pseudo-terminal: the abort keys, every other key,
 * keys typed ahead and keys left for the player, Ctrl-C and other signals,
 * and the terminal's modes, which must be as they were after every run.
 */
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "harness.h"

#ifndef JOBSHIM_LIB
#error JOBSHIM_LIB names the library that holds up the search and stops at the hand-over
#endif


/* The abort lines as a UTF-8 terminal shows them: U+2500 for 0xC4, U+2550 for 0xCD. */
static std::string
Boxed(const std::string &line)
{
	std::string s;

	for (char c : line) {
		if ((unsigned char)c == 0xC4)
			s += "\xE2\x94\x80";
		else if ((unsigned char)c == 0xCD)
			s += "\xE2\x95\x90";
		else
			s += c;
	}
	return s;
}

struct TtyRun {
	RunResult r;
	bool reached = false;           /* the awaited text appeared */
	struct termios before = {}, during = {}, after = {};
	std::string left;               /* queued on the terminal after the run */
	PlayerRecord rec;
};

/*
 * Runs on a terminal: waits for waitfor (with "\n" as "\r\n"), notes the
 * modes, types keys, then waits for the end.
 */
static TtyRun
RunWithKeys(const Sandbox &box, const std::vector<std::string> &args,
    const std::string &waitfor, const std::string &keys, const RunOptions &opt = RunOptions(),
    const std::string &typeahead = "")
{
	PtyRun run;
	TtyRun t;

	PtyStart(&run, box, args, opt, typeahead);
	t.reached = PtyWaitFor(&run, OnTty(waitfor));
	/* A run that has already ended has left its modes in run.after. */
	if (run.slave >= 0)
		tcgetattr(run.slave, &t.during);
	else
		t.during = run.after;
	if (!keys.empty())
		PtyType(&run, keys);
	t.r = PtyFinish(&run);
	t.before = run.before;
	t.after = run.after;
	t.left = run.left;
	t.rec = ReadRecord(box);
	return t;
}

/*
 * The run r, whose output is out, ended at the Esc abort (aborts) with left
 * for the shell, or started the player, which ended with status and found
 * left waiting.
 */
static void
ExpectEscOutcome(bool aborts, const RunResult &r, const std::string &out,
    const PlayerRecord &rec, const std::string &shell, int status, const std::string &left)
{
	if (aborts) {
		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(Visible(out), Visible(OnTty(SongHead() + ESC_ABORT)));
		EXPECT_FALSE(rec.present);
		EXPECT_EQ(Visible(shell), Visible(left));
	} else {
		EXPECT_EQ(r.status, status) << Describe(r);
		EXPECT_EQ(Visible(out), Visible(OnTty(SongHead())));
		EXPECT_TRUE(rec.present);
		EXPECT_EQ(Visible(rec.pending), Visible(left));
	}
}

/* Runs the launcher on a pseudo-terminal when terminal is set, else with standard input /dev/null. */
static RunResult
RunOn(bool terminal, const Sandbox &box, const std::vector<std::string> &args,
    const RunOptions &opt)
{
	PtyRun run;

	if (!terminal)
		return Launch(box, args, opt);
	PtyStart(&run, box, args, opt);
	return PtyFinish(&run);
}

/* The modes the player found must be the ones the terminal had before the run. */
static void
ExpectPlayerSawTheOldModes(const TtyRun &t)
{
	ASSERT_TRUE(t.rec.present);
	ASSERT_TRUE(t.rec.tty);
	EXPECT_TRUE(t.rec.foreground);
	EXPECT_TRUE(t.rec.lflag & ICANON);
	EXPECT_TRUE(t.rec.lflag & ECHO);
	EXPECT_EQ(RecordModesDiff(t.rec, t.before), "");
	EXPECT_EQ(t.rec.fds, std::vector<int>{});
}

struct AbortCase {
	const char *what;
	std::string locale;
	std::string key;
	std::string shown;      /* the abort line as the terminal gets it */
	int status;
};

class AbortOnTty : public E2E, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortOnTty, ShowsTheAbortLineAndRestoresTheModes)
{
	const AbortCase &c = GetParam();
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.env = { "LC_ALL=" + c.locale };
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, c.key, opt);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.status, c.status) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead() + c.shown)));
	EXPECT_FALSE(t.rec.present);
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, AbortOnTty, ::testing::Values(
    AbortCase{ "esc_utf8", "C.UTF-8", "\x1b", Boxed(ESC_ABORT), 0 },
    AbortCase{ "esc_c", "C", "\x1b", ESC_ABORT, 0 },
    AbortCase{ "Q_utf8", "C.UTF-8", "Q", Boxed(Q_ABORT), 255 },
    AbortCase{ "q_utf8", "C.UTF-8", "q", Boxed(Q_ABORT), 255 },
    AbortCase{ "q_c", "C", "q", Q_ABORT, 255 },
    AbortCase{ "Q_posix", "POSIX", "Q", Q_ABORT, 255 }),
    [](const ::testing::TestParamInfo<AbortCase> &i) { return std::string(i.param.what); });

struct GoCase {
	const char *what;
	std::string keys;
	std::string left;       /* what the player finds queued */
};

class GoOnTty : public E2E, public ::testing::WithParamInterface<GoCase> {};

/* Any key but Esc, Q and q starts the player at once, silently; the keys after it are the player's. */
TEST_P(GoOnTty, StartsThePlayerWithTheRestOfTheKeys)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.playerstatus = 5;
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, GetParam().keys, opt);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.status, 5) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead())));
	ExpectPlayerSawTheOldModes(t);
	EXPECT_EQ(Visible(t.rec.pending), Visible(GetParam().left));
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, GoOnTty, ::testing::Values(
    GoCase{ "letter", "x", "" },
    GoCase{ "letter_then_more", "xabc", "abc" },
    GoCase{ "enter", "\r", "" },
    GoCase{ "space_then_q", " q", "q" },
    GoCase{ "pgdn", "\x1b[6~", "" },
    GoCase{ "pgdn_then_more", "\x1b[6~ab", "ab" },
    GoCase{ "f1", "\x1bOP", "" },
    GoCase{ "f12", "\x1b[24~", "" },
    GoCase{ "up", "\x1b[A", "" },
    GoCase{ "alt_q", "\x1bq", "" },
    GoCase{ "alt_Q", "\x1bQ", "" },
    GoCase{ "unknown_sequence", "\x1b[99;5~z", "z" },
    GoCase{ "utf8_char", "\xC3\xA9q", "q" },
    /* The byte that breaks a UTF-8 character off is the next key, left for the player. */
    GoCase{ "broken_utf8", "\xC3" "xq", "xq" },
    GoCase{ "nul", std::string("\0q", 2), "q" }),
    [](const ::testing::TestParamInfo<GoCase> &i) { return std::string(i.param.what); });

struct EscNextCase {
	const char *what;
	std::string keys;       /* typed at once */
	bool aborts;
	std::string left;       /* for the shell after an abort, else for the player */
};

class EscThenAnotherByte : public E2E, public ::testing::WithParamInterface<EscNextCase> {};

/*
 * Regression: Esc and Esc, or Esc and Enter, read as one Alt key and started
 * the player, and Alt-é left half of the é for it; Alt-é from a Latin-1
 * terminal, Esc 0xE9, aborted.  A control byte after Esc is the next key,
 * left queued for the shell after the abort; any other byte makes Alt, with
 * the whole character it begins, or alone when it begins none.
 */
TEST_P(EscThenAnotherByte, IsTheLoneEscOnlyBeforeAControlByte)
{
	const EscNextCase &c = GetParam();
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.env = { "LC_ALL=C" };
	opt.playerstatus = 6;
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, c.keys, opt);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
	ExpectEscOutcome(c.aborts, t.r, t.r.out, t.rec, t.left, 6, c.left);
	if (!c.aborts)
		ExpectPlayerSawTheOldModes(t);
}

INSTANTIATE_TEST_SUITE_P(Keys, EscThenAnotherByte, ::testing::Values(
    EscNextCase{ "esc_esc", "\x1b\x1b", true, "\x1b" },
    EscNextCase{ "esc_enter", "\x1b\r", true, "\n" },
    EscNextCase{ "esc_tab", "\x1b\t", true, "\t" },
    EscNextCase{ "esc_backspace", "\x1b\x7f", true, "\x7f" },
    EscNextCase{ "esc_ctrl_a", "\x1b\x01", true, "\x01" },
    EscNextCase{ "alt_stray_byte", "\x1b\x80", false, "" },
    EscNextCase{ "alt_latin1_e_acute", "\x1b\xE9", false, "" },
    EscNextCase{ "alt_latin1_e_acute_then_q", "\x1b\xE9q", false, "q" },
    EscNextCase{ "esc_enter_then_a_command", "\x1b\rls\r", true, "\nls\n" },
    EscNextCase{ "alt_e_acute", "\x1b\xC3\xA9", false, "" },
    EscNextCase{ "alt_e_acute_then_q", "\x1b\xC3\xA9q", false, "q" },
    EscNextCase{ "alt_of_half_a_character", "\x1b\xC3q", false, "q" },
    EscNextCase{ "character_broken_off", "\xC3q", false, "q" }),
    [](const ::testing::TestParamInfo<EscNextCase> &i) { return std::string(i.param.what); });

struct TimedCase {
	const char *what;
	bool insearch;          /* typed while the files are searched, else in the countdown */
	std::string first;
	int pause;              /* milliseconds before the rest */
	std::string rest;
	bool aborts;
	std::string left;       /* for the shell after an abort, else for the player */
};

class KeysApart : public E2E, public ::testing::WithParamInterface<TimedCase> {};

/*
 * Bytes that came apart are keys apart, however they lie in the queue.
 * Regression: an Esc typed during a long search and a q typed 0.3 s later
 * were read together as Alt-q, which started the player and lost the q.
 */
TEST_P(KeysApart, ByWhenTheyArrived)
{
	const TimedCase &c = GetParam();
	RunOptions opt;
	PtyRun run;

	WriteConfigAndSong(box);
	opt.env = Preload(JOBSHIM_LIB);
	opt.env.push_back("LC_ALL=C");
	if (c.insearch)
		opt.env.push_back("SLOWSEARCH_MS=1500");
	opt.playerstatus = 9;
	PtyStart(&run, box, { LONGWAIT }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(c.insearch ? "Searching for *.mod\n" : NOWPLAYING)));
	PtyType(&run, c.first);
	usleep((useconds_t)c.pause * 1000);
	PtyType(&run, c.rest);
	const RunResult &r = PtyFinish(&run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
	std::string out = r.out;
	const std::string &echo = c.rest;

	/* The abort may come before the rest is typed: the terminal echoes it then. */
	if (c.aborts && out.size() >= echo.size() &&
	    out.compare(out.size() - echo.size(), echo.size(), echo) == 0)
		out.resize(out.size() - echo.size());
	ExpectEscOutcome(c.aborts, r, out, rec, run.left, 9, c.left);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysApart, ::testing::Values(
    TimedCase{ "search_esc_300ms_q", true, "\x1b", 300, "q", true, "q" },
    TimedCase{ "search_esc_30ms_pgdn", true, "\x1b", 30, "[6~", false, "" },
    TimedCase{ "search_esc_150ms_pgdn", true, "\x1b", 150, "[6~", true, "[6~" },
    TimedCase{ "search_x_300ms_esc", true, "x", 300, "\x1b", false, "\x1b" },
    TimedCase{ "countdown_esc_30ms_pgdn", false, "\x1b", 30, "[6~", false, "" },
    TimedCase{ "countdown_esc_150ms_pgdn", false, "\x1b", 150, "[6~", true, "[6~" },
    TimedCase{ "countdown_esc_30ms_pgdn_then_z", false, "\x1b", 30, "[6~z", false, "z" }),
    [](const ::testing::TestParamInfo<TimedCase> &i) { return std::string(i.param.what); });

/* Regression guard: keys typed while a list file is read slowly were noted only at the countdown, as one key. */
TEST_F(E2E, KeysTypedWhileAListIsReadAreToldApartByArrival)
{
	std::string list;
	RunOptions opt;
	PtyRun run;

	/* 32 KB that the job shim gives 64 bytes at a time: over a second of reading. */
	for (int i = 0; i < 4000; i++)
		list += "A.MOD 1\n";
	WriteConfigAndSong(box);
	WriteFile(box, "slow.lst", list);
	opt.env = Preload(JOBSHIM_LIB);
	opt.env.insert(opt.env.end(), { "LC_ALL=C", "SLOWREAD=slow.lst" });
	PtyStart(&run, box, { LONGWAIT, "-@slow.lst" }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, OnTty("Reading in list-file slow.lst.\n")));
	PtyType(&run, "\x1b");
	usleep(300000);
	PtyType(&run, "q");
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_NE(r.out.find(OnTty(ESC_ABORT)), std::string::npos) << Visible(r.out);
	EXPECT_FALSE(ReadRecord(box).present);
	EXPECT_EQ(Visible(run.left), "q");
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
}

class QuietCountdown : public E2E, public ::testing::WithParamInterface<bool> {};

/* Guards against a countdown that spins: with no key it sleeps, on a terminal or not. */
TEST_P(QuietCountdown, TakesUnderFivePercentOfItsTimeInCpu)
{
	RunOptions opt;
	RunResult r;
	double t0, wall;

	WriteConfigAndSong(box);
	opt.playerstatus = 5;
	t0 = Seconds();
	r = RunOn(GetParam(), box, { "-w37" }, opt);
	wall = Seconds() - t0;

	EXPECT_EQ(r.status, 5) << Describe(r);
	EXPECT_GE(wall, 2.0);
	EXPECT_LT(r.cpu, 0.05 * wall) << "CPU " << r.cpu << " s of " << wall << " s";
}

INSTANTIATE_TEST_SUITE_P(Keys, QuietCountdown, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool> &i) { return std::string(i.param ? "terminal" : "devnull"); });

/*
 * Regression: with SIGHUP ignored (trap '' HUP), a terminal hung up during
 * the countdown kept saying a key was there, and the countdown spun.
 */
TEST_F(E2E, HungUpTerminalLetsTheCountdownRunOutQuietly)
{
	PtyRun run;
	RunOptions opt;
	double t0, wall;

	WriteConfigAndSong(box);
	opt.ignored = { SIGHUP };
	opt.playerstatus = 5;
	PtyStart(&run, box, { "-w37" }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	t0 = Seconds();
	close(run.master);
	run.master = -1;
	const RunResult &r = PtyFinish(&run);
	wall = Seconds() - t0;

	EXPECT_FALSE(r.timedout) << Describe(r);
	EXPECT_LT(wall, 30.0);
	EXPECT_LT(r.cpu, 0.05 * wall + 0.02) << "CPU " << r.cpu << " s of " << wall << " s";
}

TEST_F(E2E, CountdownHasKeysAtOnceWithoutEchoAndCtrlCStillWorks)
{
	WriteConfigAndSong(box);
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, "x");

	ASSERT_TRUE(t.reached);
	EXPECT_FALSE(t.during.c_lflag & ICANON);
	EXPECT_FALSE(t.during.c_lflag & ECHO);
	EXPECT_TRUE(t.during.c_lflag & ISIG);
	EXPECT_EQ(t.during.c_cc[VMIN], 1);
	EXPECT_EQ(t.during.c_cc[VTIME], 0);
	/* Nothing else is touched. */
	struct termios want = t.before;
	want.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
	want.c_cc[VMIN] = 1;
	want.c_cc[VTIME] = 0;
	EXPECT_EQ(TermiosDiff(want, t.during), "");
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

struct AheadCase {
	const char *what;
	std::string wait;
	std::string typed;
	std::string tail;       /* after the now-playing line */
	int status;
};

class TypedAhead : public E2E, public ::testing::WithParamInterface<AheadCase> {};

/* Keys typed before the launcher even starts must not be lost when it takes the terminal. */
TEST_P(TypedAhead, EndsTheCountdownAtOnce)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.env = { "LC_ALL=C" };
	opt.playerstatus = 8;
	TtyRun t = RunWithKeys(box, { GetParam().wait }, NOWPLAYING, "", opt, GetParam().typed);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.status, GetParam().status) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead() + GetParam().tail)));
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
	if (GetParam().status == 8) {
		ExpectPlayerSawTheOldModes(t);
		EXPECT_EQ(t.rec.pending, "");
	}
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedAhead, ::testing::Values(
    AheadCase{ "esc_long_wait", LONGWAIT, "\x1b", ESC_ABORT, 0 },
    AheadCase{ "esc_no_wait", "-w0", "\x1b", ESC_ABORT, 0 },
    AheadCase{ "q_negative_wait", "-w-5", "q", Q_ABORT, 255 },
    AheadCase{ "other_key_long_wait", LONGWAIT, "x", "", 8 }),
    [](const ::testing::TestParamInfo<AheadCase> &i) { return std::string(i.param.what); });

struct PipedCase {
	const char *what;
	std::string typed;      /* ahead, before the start */
	std::string keys;       /* during the countdown */
	std::string tail;       /* after the now-playing line */
	int status;
	std::string left;       /* queued on the terminal after the run */
};

class KeysFromTheControllingTerminal : public E2E, public ::testing::WithParamInterface<PipedCase> {};

/*
 * With standard input a pipe, the keys come from the controlling terminal,
 * taken and given back as standard input is, typed-ahead keys included;
 * the pipe is the player's, whole.
 */
TEST_P(KeysFromTheControllingTerminal, WhileStandardInputIsAPipe)
{
	const PipedCase &c = GetParam();
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.input = "abc\n";
	opt.env = { "LC_ALL=C" };
	opt.playerstatus = 5;
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, c.keys, opt, c.typed);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.status, c.status) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead() + c.tail)));
	if (c.typed.empty()) {
		EXPECT_FALSE(t.during.c_lflag & ICANON) << "the terminal was not taken";
	}
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
	EXPECT_EQ(Visible(t.left), Visible(c.left));
	EXPECT_EQ(t.rec.present, c.status == 5);
	if (t.rec.present) {
		EXPECT_FALSE(t.rec.tty);
		EXPECT_EQ(Visible(t.rec.pending), Visible("abc\n"));
	}
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysFromTheControllingTerminal, ::testing::Values(
    PipedCase{ "esc", "", "\x1b", ESC_ABORT, 0, "" },
    PipedCase{ "q_then_more", "", "qxy", Q_ABORT, 255, "xy" },
    /* The Enter is read to tell the lone Esc, and typed back for the shell. */
    PipedCase{ "esc_then_enter", "", "\x1b\r", ESC_ABORT, 0, "\n" },
    PipedCase{ "other_key", "", "xab", "", 5, "ab" },
    PipedCase{ "esc_typed_ahead", "\x1b", "", ESC_ABORT, 0, "" },
    PipedCase{ "other_key_typed_ahead", "xyz", "", "", 5, "yz" }),
    [](const ::testing::TestParamInfo<PipedCase> &i) { return std::string(i.param.what); });

/*
 * Regression: in "printf 'abc\n' | (tunepik -w0 -- A.MOD; cat)" the
 * countdown took the "a" as a key.  The pipe is never read: with no
 * controlling terminal the countdown runs its course, and on one the key
 * comes from the terminal.
 */
TEST_F(E2E, AScriptsInputStaysWholeForTheNextReader)
{
	const std::string script = "printf 'abc\\n' | (\"$0\" $1 -- A.MOD; cat)";
	RunOptions opt;
	PtyRun run;

	WriteFile(box, "TUNEPIK.CFG", "/bin/true\n");
	WriteFile(box, "A.MOD", MODULE);
	for (const char *wait : { "-w0", "-w40" }) {
		double t0 = Seconds();
		RunResult r = RunProgram(box, { "/bin/sh", "-c", script, Launcher(), wait });
		double wall = Seconds() - t0;

		EXPECT_EQ(r.status, 0) << wait << ": " << Describe(r);
		EXPECT_EQ(Visible(r.out.substr(r.out.find(NOWPLAYING))), Visible(NOWPLAYING + "abc\n"))
		    << wait;
		if (wait[2] != '0') {
			EXPECT_GE(wall, 2.0) << "the countdown did not run its course";
		}
	}
	opt.env = { "LC_ALL=C" };
	PtyStartProgram(&run, box, { "/bin/sh", "-c", script, Launcher(), LONGWAIT }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	PtyType(&run, "\x1b");
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out.substr(r.out.find("Now Playing"))),
	    Visible(OnTty(NOWPLAYING + ESC_ABORT + "abc\n")));
}

/* The list through standard input, the keys from the terminal, which the player gets after them. */
TEST_F(E2E, KeysComeFromTheTerminalWhileTheListComesThroughStandardInput)
{
	struct {
		std::string key, tail;
		int status;
	} cases[] = {
		{ "\x1b", ESC_ABORT, 0 },
		{ "x", "", 5 },
	};

	WriteConfigAndSong(box);
	for (const auto &c : cases) {
		RunOptions opt;

		opt.input = "A.MOD\n";
		opt.env = { "LC_ALL=C" };
		opt.playerstatus = 5;
		TtyRun t = RunWithKeys(box, { LONGWAIT, "-@-" }, NOWPLAYING, c.key, opt);

		ASSERT_TRUE(t.reached);
		EXPECT_EQ(t.r.status, c.status) << Visible(c.key) << ": " << Describe(t.r);
		EXPECT_EQ(Visible(t.r.out.substr(t.r.out.find("Now Playing"))),
		    Visible(OnTty(NOWPLAYING + c.tail)));
		EXPECT_EQ(TermiosDiff(t.before, t.after), "");
		EXPECT_EQ(t.rec.present, c.status == 5);
		if (t.rec.present) {
			EXPECT_EQ(t.rec.input, "tty");
			ExpectPlayerSawTheOldModes(t);
		}
	}
}

TEST_F(E2E, KeyTypedRightAfterTheBannerEndsTheCountdown)
{
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.playerstatus = 3;
	TtyRun t = RunWithKeys(box, { LONGWAIT }, BANNER, "kl", opt);

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.status, 3) << Describe(t.r);
	/* Typed while the launcher holds the terminal: not echoed. */
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead())));
	ExpectPlayerSawTheOldModes(t);
	EXPECT_EQ(t.rec.pending, "l");
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

TEST_F(E2E, CtrlCEndsTheRunBySigintAndRestoresTheModes)
{
	WriteConfigAndSong(box);
	TtyRun t = RunWithKeys(box, { LONGWAIT }, NOWPLAYING, "\x03");

	ASSERT_TRUE(t.reached);
	EXPECT_EQ(t.r.signal, SIGINT) << Describe(t.r);
	EXPECT_FALSE(t.rec.present);
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

class EndingSignal : public E2E, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsByThatSignalWithTheModesRestored)
{
	PtyRun run;

	WriteConfigAndSong(box);
	PtyStart(&run, box, { LONGWAIT });
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	kill(run.pid, GetParam());
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.signal, GetParam()) << Describe(r);
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
}

/*
 * Every signal whose default ends the program; SIGSEGV, SIGBUS and SIGFPE
 * are left out, as the sanitizers' runtime keeps them for its reports.
 * Regression: SIGALRM, SIGUSR1 and the rest left the terminal without echo.
 */
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
    ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
        SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS, SIGTRAP, SIGABRT, SIGILL,
        SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
    [](const ::testing::TestParamInfo<int> &i) { return std::string(sigabbrev_np(i.param) ?
        sigabbrev_np(i.param) : "RT" + std::to_string(i.param)); });

/*
 * Regression: Ctrl-C, Ctrl-\ and kill ended a run whose caller had set them
 * to be ignored (trap '' INT, nohup), and the player lost the setting.
 */
TEST_F(E2E, SignalsTheCallerIgnoredStayIgnored)
{
	PtyRun run;
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.ignored = { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1 };
	opt.playerstatus = 3;
	PtyStart(&run, box, { LONGWAIT }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	PtyType(&run, "\x03\x1c");
	for (int sig : { SIGTERM, SIGHUP, SIGUSR1 })
		kill(run.pid, sig);
	usleep(200000);
	PtyType(&run, "x");
	const RunResult &r = PtyFinish(&run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 3) << Describe(r);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.ignored, (std::vector<int>{ SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGTERM }));
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
}

struct InheritCase {
	const char *what;
	bool terminal;
	std::vector<int> ignored, blocked;
};

class PlayerInherits : public E2E, public ::testing::WithParamInterface<InheritCase> {};

/* The player starts with the dispositions and the signal mask the launcher was started with. */
TEST_P(PlayerInherits, TheSignalsAsTheLauncherFoundThem)
{
	const InheritCase &c = GetParam();
	RunOptions opt;
	RunResult r;

	WriteConfigAndSong(box);
	opt.ignored = c.ignored;
	opt.blocked = c.blocked;
	opt.playerstatus = 2;
	r = RunOn(c.terminal, box, { "-w0" }, opt);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 2) << Describe(r);
	ASSERT_TRUE(rec.present);
	EXPECT_EQ(rec.ignored, c.ignored);
	EXPECT_EQ(rec.blocked, c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerInherits, ::testing::Values(
    InheritCase{ "terminal_none", true, {}, {} },
    InheritCase{ "terminal_nohup", true, { SIGHUP }, {} },
    InheritCase{ "terminal_many", true,
        { SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGTERM, SIGCONT, SIGTSTP },
        { SIGUSR2, SIGCHLD, SIGWINCH, SIGRTMIN } },
    InheritCase{ "terminal_blocked", true, {}, { SIGINT, SIGTERM, SIGCONT, SIGTSTP } },
    InheritCase{ "pipes_many", false, { SIGINT, SIGQUIT, SIGPIPE, SIGTSTP }, { SIGUSR1 } }),
    [](const ::testing::TestParamInfo<InheritCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, OutputToAClosedPipeRestoresTheModes)
{
	/* As in "tunepik | head -c0" typed at a terminal: the first write raises SIGPIPE. */
	PtyRun run;
	RunOptions opt;

	WriteConfigAndSong(box);
	opt.stdoutgone = true;
	PtyStart(&run, box, { "-w5" }, opt);
	const RunResult &r = PtyFinish(&run);

	EXPECT_FALSE(r.timedout);
	EXPECT_EQ(TermiosDiff(run.before, run.after), "") << Describe(r);
}

TEST_F(E2E, ControlBytesInNamesShowAsQuestionMarksOnTheTerminal)
{
	/* A file name must not be able to send escape sequences to the terminal. */
	std::string name = "a\x1b[2J\x07" "b.mod", list = "l\x01st";
	std::string player = box.root + "/p\x1b" "c";
	RunOptions opt;

	ASSERT_EQ(symlink(FakePlayer().c_str(), player.c_str()), 0);
	WriteFile(box, "TUNEPIK.CFG", player + "\n");
	WriteFile(box, name, MODULE);
	WriteFile(box, list, "NOPE.MOD 0\n");
	opt.env = { "LC_ALL=C.UTF-8" };
	opt.playerstatus = 2;
	TtyRun t = RunWithKeys(box, { "-w0", "*\x1b*.mod", "-@" + list }, "Now Playing", "", opt);

	EXPECT_EQ(t.r.status, 2) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(BANNER + "Using list file: l?st\n" +
	    PlayerLine(1, box.root + "/p?c") + "Searching for *?*.mod\n" +
	    "Reading in list-file l?st.\nThe file l?st contained 1 files.\n2 files found.\n" +
	    "Now Playing a?[2J?b.mod: \"My Song\"\n")));
	ASSERT_TRUE(t.rec.present);
	EXPECT_EQ(t.rec.argv, (std::vector<std::string>{ player, name }));
}

TEST_F(E2E, ControlBytesInTheVanishedMessageShowAsQuestionMarks)
{
	WriteConfig(box);
	WriteFile(box, "v.lst", "gone\x1b" "2J\x7f.mod\n");
	TtyRun t = RunWithKeys(box, { "-w0", "-@v.lst" }, "Whatever", "");

	EXPECT_EQ(t.r.status, 1) << Describe(t.r);
	EXPECT_EQ(Visible(t.r.out), Visible(OnTty(BANNER + PlayerLine() +
	    "Reading in list-file v.lst.\nThe file v.lst contained 1 files.\n1 files found.\n"
	    "The file \"gone?2J?.mod\" seems to have vanished.\n"
	    "Whatever it was you did, stop it!\n")));
	EXPECT_EQ(TermiosDiff(t.before, t.after), "");
}

/* Regression: C1 control characters (CSI as 0x9B, or U+009B in UTF-8) reached the terminal raw. */
TEST_F(E2E, C1ControlsInNamesShowAsQuestionMarksOnTheTerminal)
{
	struct Case {
		const char *locale;
		std::string listed, shown;
	} cases[] = {
		{ "LC_ALL=C.UTF-8", "x\xC2\x9B" "2Jy\xC3\xA9.mod", "x?2Jy\xC3\xA9.mod" },
		{ "LC_ALL=C", "x\x9B" "2Jy\xE9.mod", "x?2Jy\xE9.mod" },
	};

	for (const Case &c : cases) {
		RunOptions opt;

		WriteConfig(box);
		WriteFile(box, "c1.lst", c.listed + "\n");
		opt.env = { c.locale };
		TtyRun t = RunWithKeys(box, { "-w0", "-@c1.lst" }, "Whatever", "", opt);

		EXPECT_EQ(t.r.status, 1) << Describe(t.r);
		EXPECT_NE(t.r.out.find("The file \"" + c.shown + "\" seems to have vanished."),
		    std::string::npos) << c.locale << ": " << Visible(t.r.out);
	}
}

/* With standard input the terminal, or a pipe and the terminal the controlling one. */
TEST_F(E2E, BackgroundRunLeavesTheTerminalAloneAndIsNotStopped)
{
	WriteConfigAndSong(box);
	for (const char *input : { "", "abc\n" }) {
		RunOptions opt;

		opt.input = input;
		opt.background = true;
		opt.playerstatus = 4;
		TtyRun t = RunWithKeys(box, { "-w5" }, NOWPLAYING, "", opt);

		EXPECT_EQ(t.r.status, 4) << Describe(t.r) << " (253: stopped for touching the terminal)";
		EXPECT_EQ(Visible(t.r.out), Visible(OnTty(SongHead())));
		EXPECT_EQ(TermiosDiff(t.before, t.during), "");
		EXPECT_EQ(TermiosDiff(t.before, t.after), "");
		ASSERT_TRUE(t.rec.present);
		EXPECT_EQ(t.rec.pending, input);
		if (*input == '\0') {
			EXPECT_FALSE(t.rec.foreground);
		}
	}
}

TEST_F(E2E, FailuresOnTheTerminalRestoreTheModes)
{
	/* Every exit hands the terminal back, not only the countdown's. */
	struct {
		std::vector<std::string> args;
		int status;
		std::string player;
	} cases[] = {
		{ { "-x" }, 1, FakePlayer() },                  /* the usage text */
		{ { "-w0", "-@nope.lst" }, 255, FakePlayer() }, /* the list file cannot be opened */
		{ { "-w0" }, 127, box.root + "/nothere" },      /* the player cannot be found */
	};

	WriteFile(box, "A.MOD", MODULE);
	for (const auto &c : cases) {
		WriteFile(box, "TUNEPIK.CFG", c.player + "\n");
		TtyRun t = RunWithKeys(box, c.args, BANNER, "");

		EXPECT_EQ(t.r.status, c.status) << c.args.back() << ": " << Describe(t.r);
		EXPECT_EQ(TermiosDiff(t.before, t.after), "") << c.args.back();
	}
}
