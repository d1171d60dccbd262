/*
 * Job control on a real pseudo-terminal: the test's own shell leads the
 * session and runs the launcher as a job, stops it with Ctrl-Z, continues it
 * in the fore- or background, and starts it in the background.  The launcher
 * has the terminal in key-at-a-time mode exactly while it is in the
 * foreground, and the modes are the user's whenever it is not.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"

#ifndef JOBSHIM_LIB
#error JOBSHIM_LIB names the library that stops the launcher at the hand-over
#endif

/* What the terminal shows while the first mask is searched. */
static const std::string SEARCHING = "Searching for *.mod\n";
/* How far apart a stop and a continue are sent, in microseconds: at most, and how much further each time. */
constexpr int MAXGAP_US = 600, GAPSTEP_US = 5;

/* Ends a run that a failed assertion left going: its shell and its job would outlive the test. */
struct JobReaper {
	PtyRun *run;
	~JobReaper()
	{
		if (run->master >= 0) {
			if (run->job > 0)
				kill(run->job, SIGKILL);
			PtyFinish(run, 1000);
		}
	}
};

/* Options that preload the job shim with settings such as "STOPATEXEC=1". */
static RunOptions
Shimmed(const std::vector<std::string> &settings)
{
	RunOptions opt;

	opt.env = Preload(JOBSHIM_LIB);
	opt.env.insert(opt.env.end(), settings.begin(), settings.end());
	return opt;
}

/* A job started, waited for until the terminal shows upto (the countdown unless told). */
static void
StartJob(PtyRun *run, const Sandbox &box, RunOptions opt, bool background,
    const std::string &upto = NOWPLAYING)
{
	WriteConfigAndSong(box);
	opt.job = true;
	opt.background = background;
	opt.playerstatus = 7;
	opt.env.push_back("LC_ALL=C");
	PtyStart(run, box, { LONGWAIT }, opt);
	ASSERT_TRUE(PtyWaitFor(run, OnTty(upto)));
}

/* The job stopped, and the terminal has the modes it had before the run. */
static void
ExpectStopped(PtyRun *run)
{
	struct termios now;

	int st = JobWait(run);
	ASSERT_TRUE(st != -1 && WIFSTOPPED(st)) << "wait status " << st;
	tcgetattr(run->slave, &now);
	EXPECT_EQ(TermiosDiff(run->before, now), "") << "modes while stopped";
}

/* Ctrl-Z: the job stops with the terminal given back. */
static void
StopWithCtrlZ(PtyRun *run)
{
	ASSERT_TRUE(PtyWaitModes(run, true)) << "never took the terminal";
	PtyType(run, "\x1a");
	ExpectStopped(run);
}

/* The player ran with the modes want, and the run ended with them. */
static void
ExpectPlayerWith(PtyRun *run, const Sandbox &box, const struct termios &want)
{
	const RunResult &r = PtyFinish(run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 7) << Describe(r);
	ASSERT_TRUE(rec.present);
	EXPECT_TRUE(rec.foreground);
	EXPECT_EQ(RecordModesDiff(rec, want), "");
	EXPECT_EQ(TermiosDiff(want, run->after), "");
}

/* The run ended at the Esc abort, with the modes as they were. */
static void
ExpectEscAbort(PtyRun *run)
{
	const RunResult &r = PtyFinish(run);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(OnTty(SongHead() + ESC_ABORT)));
	EXPECT_EQ(TermiosDiff(run->before, run->after), "");
}

/* A job in the background leaves the terminal alone; brought to the foreground it takes it, and Esc aborts. */
static void
BackgroundThenFgThenEsc(PtyRun *run)
{
	struct termios now;

	usleep(300000);
	tcgetattr(run->slave, &now);
	EXPECT_EQ(TermiosDiff(run->before, now), "") << "taken while in the background";
	JobContinue(run, true);
	ASSERT_TRUE(PtyWaitModes(run, true)) << "not taken after fg";
	PtyType(run, "\x1b");
	ExpectEscAbort(run);
}

/* Regression guard: with Ctrl-Z unhandled, a stopped run left the shell a terminal without echo. */
TEST_F(E2E, CtrlZGivesTheTerminalBackAndFgTakesItAgain)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, RunOptions(), false));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "not taken again after fg";
	PtyType(&run, "x");
	ExpectPlayerWith(&run, box, run.before);
}

/* Regression: after Ctrl-Z, bg and fg the Esc was echoed, did not abort, and went to the player. */
TEST_F(E2E, CtrlZBgThenFgTakesTheTerminalOnlyInTheForeground)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, RunOptions(), false));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	JobContinue(&run, false);
	BackgroundThenFgThenEsc(&run);
}

/* The controlling terminal, read while standard input is a pipe, is given back and taken as standard input is. */
TEST_F(E2E, CtrlZBgThenFgWithStandardInputAPipe)
{
	PtyRun run;
	JobReaper reaper{ &run };
	RunOptions opt;

	opt.input = "abc\n";
	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, opt, false));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	JobContinue(&run, false);
	BackgroundThenFgThenEsc(&run);
}

/* Regression: "tunepik &" then fg left the terminal in lines with echo, and Esc did nothing. */
TEST_F(E2E, BackgroundStartBroughtToTheForegroundTakesTheTerminal)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, RunOptions(), true));
	BackgroundThenFgThenEsc(&run);
}

/* Regression: modes changed while the run was stopped were undone by the old snapshot at its end. */
TEST_F(E2E, ModesChangedWhileStoppedAreTheOnesGivenBack)
{
	PtyRun run;
	JobReaper reaper{ &run };
	struct termios changed;

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, RunOptions(), false));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	/* As "stty -ixon erase ^H" at the shell. */
	changed = run.before;
	changed.c_iflag &= ~(tcflag_t)IXON;
	changed.c_cc[VERASE] = 0x08;
	ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &changed), 0);
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "not taken again after fg";
	PtyType(&run, "x");
	ExpectPlayerWith(&run, box, changed);
}

/*
 * Regression: a stop right after the terminal was given back for the
 * hand-over took it again on the way back, and the player had no echo.
 */
TEST_F(E2E, StopAtTheHandOverDoesNotTakeTheTerminalAgain)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, Shimmed({ "STOPATEXEC=1" }), false));
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "never took the terminal";
	PtyType(&run, "x");
	ASSERT_NO_FATAL_FAILURE(ExpectStopped(&run));
	JobContinue(&run, true);
	ExpectPlayerWith(&run, box, run.before);
}

/*
 * Regression: a run started in the background and brought forward while it
 * searched left the terminal in lines until the countdown, so an Esc and a
 * q typed 0.3 s apart meanwhile were read as Alt-q.
 */
TEST_F(E2E, BroughtForwardInTheSearchTellsKeysApartByArrival)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, Shimmed({ "SLOWSEARCH_MS=2000" }), true,
	    SEARCHING));
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitModes(&run, true, 1000)) << "not taken after fg in the search";
	PtyType(&run, "\x1b");
	usleep(300000);
	PtyType(&run, "q");
	ExpectEscAbort(&run);
	EXPECT_FALSE(ReadRecord(box).present);
	EXPECT_EQ(Visible(run.left), "q");
}

/*
 * Regression: a Ctrl-Z while the files were searched gave the terminal back,
 * and the key watch took it again before the stop came, so the shell got a
 * terminal without echo.  The stop is held up here so that the watch has the
 * time.
 */
TEST_F(E2E, CtrlZInTheSearchStopsWithTheTerminalGivenBack)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box,
	    Shimmed({ "SLOWSEARCH_MS=1500", "SLOWSTOP_MS=100" }), false, SEARCHING));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "not taken again after fg";
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	PtyType(&run, "\x1b");
	ExpectEscAbort(&run);
}

/* Returns the state letter of process pid ('T' when stopped), or 0 when it is gone. */
static char
ProcessState(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::size_t end = stat.rfind(')');

	return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

/*
 * A stop and a continue sent back to back, as "kill -TSTP $P; kill -CONT $P"
 * sends them, again and again a little further apart, so that one of the
 * continues comes while the program handles its stop, whenever that is.
 */
static void
StopAndContinue(PtyRun *run)
{
	for (int gap = 0; gap <= MAXGAP_US; gap += GAPSTEP_US) {
		double t = Seconds() + gap / 1e6;

		kill(run->job, SIGTSTP);
		while (Seconds() < t)
			;
		kill(run->job, SIGCONT);
		usleep(5000);
		ASSERT_NE(ProcessState(run->job), 'T')
		    << "left stopped by a stop that a continue " << gap << " us later overtook";
	}
}

struct OvertakenCase {
	const char *what;
	std::vector<std::string> settings;      /* for the job shim */
	bool background;
	std::string upto;                       /* the pair is sent once the terminal shows this */
	const char *typed;                      /* typed before the pair, after the terminal is taken */
};

class StopOvertaken : public E2E, public ::testing::WithParamInterface<OvertakenCase> {};

/*
 * Regression: a continue that came while the stop handler gave the terminal
 * back was lost, and the handler stopped the program for good.  Overtaken,
 * a stop is undone at every step of the run, and the terminal is taken or
 * left as that step asks.
 */
TEST_P(StopOvertaken, LeavesTheRunGoingWithTheTerminalAsItsStepAsks)
{
	const OvertakenCase &c = GetParam();
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, Shimmed(c.settings), c.background, c.upto));
	if (!c.background) {
		ASSERT_TRUE(PtyWaitModes(&run, true)) << "never took the terminal";
	}
	if (c.typed != nullptr) {
		PtyType(&run, c.typed);
		ASSERT_TRUE(PtyWaitModes(&run, false)) << "never gave the terminal back";
	}
	ASSERT_NO_FATAL_FAILURE(StopAndContinue(&run));
	if (c.typed != nullptr) {
		ExpectPlayerWith(&run, box, run.before);
		return;
	}
	if (c.background) {
		BackgroundThenFgThenEsc(&run);
		return;
	}
	ASSERT_TRUE(PtyWaitFor(&run, OnTty(NOWPLAYING)));
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "not taken again after the continue";
	PtyType(&run, "\x1b");
	ExpectEscAbort(&run);
}

INSTANTIATE_TEST_SUITE_P(Steps, StopOvertaken, ::testing::Values(
    OvertakenCase{ "search", { "SLOWSEARCH_MS=1500" }, false, SEARCHING, nullptr },
    OvertakenCase{ "countdown", {}, false, NOWPLAYING, nullptr },
    OvertakenCase{ "countdown_in_the_background", {}, true, NOWPLAYING, nullptr },
    OvertakenCase{ "search_in_the_background", { "SLOWSEARCH_MS=1500" }, true, SEARCHING, nullptr },
    OvertakenCase{ "hand_over", { "HOLDATEXEC_MS=3000" }, false, NOWPLAYING, "x" }),
    [](const ::testing::TestParamInfo<OvertakenCase> &i) { return std::string(i.param.what); });

/* How long a stop or an end may take where the run waits: far more than it does, for a loaded machine. */
constexpr int WAITSTOP_MS = 2000;

/* What the run waits for when the key is typed. */
enum Wait {
	WAIT_FIFOOPEN,          /* a FIFO without a writer */
	WAIT_PIPEREAD,          /* a FIFO whose writer writes nothing */
	WAIT_TERMINAL,          /* a list typed on the terminal */
	WAIT_LOCK,              /* the history, locked by another run */
	WAIT_FOLDER,            /* a folder that gives a name every 0.2 s */
};

struct WaitCase {
	const char *what;
	Wait wait;
	std::vector<std::string> args;
	std::vector<std::string> settings;      /* for the job shim */
	bool countdown;                         /* a countdown comes once the wait is over */
};

static void
PrintTo(const WaitCase &c, std::ostream *os)
{
	*os << c.what;
}

/* What the test holds to keep the run waiting: a FIFO's writer, or the lock. */
struct Holder {
	int fd = -1;
	~Holder()
	{
		if (fd >= 0)
			close(fd);
	}
};

/* Sets up the wait, starts the job and returns once it waits, with the terminal as the wait has it. */
static void
StartWaiting(PtyRun *run, const Sandbox &box, const WaitCase &c, Holder *h)
{
	RunOptions opt = c.settings.empty() ? RunOptions() : Shimmed(c.settings);
	std::string fifo = box.dir + "/l.lst", hist = box.dir + "/hist";

	WriteConfigAndSong(box);
	if (c.wait == WAIT_FIFOOPEN || c.wait == WAIT_PIPEREAD) {
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	}
	if (c.wait == WAIT_LOCK) {
		WriteFile(box, "hist", "");
		h->fd = open(hist.c_str(), O_RDWR | O_CLOEXEC);
		ASSERT_EQ(flock(h->fd, LOCK_EX), 0);
	}
	opt.job = true;
	opt.playerstatus = 7;
	opt.env.push_back("LC_ALL=C");
	PtyStart(run, box, c.args, opt);
	/* Opened after the job's shell has started, which would hold a writer for ever. */
	if (c.wait == WAIT_PIPEREAD)
		h->fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_TRUE(PtyWaitFor(run, OnTty(c.wait == WAIT_FOLDER ? SEARCHING :
	    c.wait == WAIT_LOCK ? NOWPLAYING : PlayerLine())));
	ASSERT_TRUE(PtyWaitModes(run, c.wait != WAIT_TERMINAL));
	/* Well into the wait. */
	usleep(300000);
}

/* Ends the wait: the list comes, the lock goes. */
static void
EndWait(PtyRun *run, const Sandbox &box, const WaitCase &c, Holder *h)
{
	std::string list = "A.MOD\n";

	if (c.wait == WAIT_FIFOOPEN)
		h->fd = open((box.dir + "/l.lst").c_str(), O_WRONLY | O_CLOEXEC);
	if (c.wait == WAIT_TERMINAL)
		PtyType(run, list + "\x04");
	else if (c.wait == WAIT_FIFOOPEN || c.wait == WAIT_PIPEREAD)
		ASSERT_EQ(write(h->fd, list.data(), list.size()), (ssize_t)list.size());
	else if (c.wait == WAIT_LOCK)
		flock(h->fd, LOCK_UN);
	if (h->fd >= 0) {
		close(h->fd);
		h->fd = -1;
	}
}

/* Ends the wait and lets the run go on to the player, at once or by a key in the countdown. */
static void
FinishWaiting(PtyRun *run, const Sandbox &box, const WaitCase &c, Holder *h)
{
	EndWait(run, box, c, h);
	if (c.countdown) {
		ASSERT_TRUE(PtyWaitFor(run, OnTty(NOWPLAYING)));
		ASSERT_TRUE(PtyWaitModes(run, true));
		PtyType(run, "x");
	}
	ExpectPlayerWith(run, box, run->before);
}

class StopWhileWaiting : public E2E, public ::testing::WithParamInterface<WaitCase> {};

/*
 * Regression: Ctrl-Z was made only where the keyboard was looked at, so a
 * run waiting for a pipe, a FIFO's writer, a list typed on the terminal or
 * the history's lock ignored it until the wait ended, and one in a slow
 * folder for 64 names: the shell hung meanwhile.  It stops at once with
 * the terminal given back, and fg goes on to the same pick.
 */
TEST_P(StopWhileWaiting, CtrlZStopsAtOnceAndFgGoesOn)
{
	const WaitCase &c = GetParam();
	PtyRun run;
	JobReaper reaper{ &run };
	Holder h;
	struct termios now;

	ASSERT_NO_FATAL_FAILURE(StartWaiting(&run, box, c, &h));
	double t = Seconds();
	PtyType(&run, "\x1a");
	int st = JobWait(&run, WAITSTOP_MS);
	RecordProperty("stop_ms", (int)((Seconds() - t) * 1000));
	ASSERT_TRUE(st != -1 && WIFSTOPPED(st)) << "not stopped within " << WAITSTOP_MS << " ms";
	tcgetattr(run.slave, &now);
	EXPECT_EQ(TermiosDiff(run.before, now), "") << "modes while stopped";
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitModes(&run, c.wait != WAIT_TERMINAL)) << "modes not set again after fg";
	FinishWaiting(&run, box, c, &h);
}

/* Ctrl-C ends the run where it waits as fast, by SIGINT, with the modes restored. */
TEST_P(StopWhileWaiting, CtrlCEndsAtOnce)
{
	const WaitCase &c = GetParam();
	PtyRun run;
	JobReaper reaper{ &run };
	Holder h;

	ASSERT_NO_FATAL_FAILURE(StartWaiting(&run, box, c, &h));
	double t = Seconds();
	PtyType(&run, "\x03");
	const RunResult &r = PtyFinish(&run, WAITSTOP_MS);
	RecordProperty("end_ms", (int)((Seconds() - t) * 1000));
	EXPECT_EQ(r.signal, SIGINT) << Describe(r);
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
	EXPECT_FALSE(ReadRecord(box).present);
}

/*
 * A stop and a continue sent back to back where the run waits never leave
 * it stopped: the stop that the timer's handler makes is one the kernel
 * still holds, which the continue drops.
 */
TEST_P(StopWhileWaiting, StopOvertakenLeavesItWaiting)
{
	const WaitCase &c = GetParam();
	PtyRun run;
	JobReaper reaper{ &run };
	Holder h;

	ASSERT_NO_FATAL_FAILURE(StartWaiting(&run, box, c, &h));
	ASSERT_NO_FATAL_FAILURE(StopAndContinue(&run));
	ASSERT_TRUE(PtyWaitModes(&run, c.wait != WAIT_TERMINAL));
	FinishWaiting(&run, box, c, &h);
}

/* Regression: a Ctrl-Z in the countdown left its line on the screen under the shell's. */
TEST_F(E2E, CtrlZErasesTheCountdownLineAndFgDrawsItAgain)
{
	PtyRun run;
	JobReaper reaper{ &run };
	RunOptions opt;

	WriteFile(box, "../stdout", "");
	opt.stdoutfile = box.root + "/stdout";
	opt.env = { "TERM=xterm" };
	ASSERT_NO_FATAL_FAILURE(StartJob(&run, box, opt, false, "\rEsc skips"));
	ASSERT_NO_FATAL_FAILURE(StopWithCtrlZ(&run));
	EXPECT_EQ(Visible(run.out.substr(run.out.size() < 4 ? 0 : run.out.size() - 4)),
	    Visible("\r\x1b[K")) << Visible(run.out);
	run.out.clear();
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitFor(&run, "\rEsc skips")) << "not drawn again after fg";
	PtyType(&run, "x");
	ExpectPlayerWith(&run, box, run.before);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopWhileWaiting, ::testing::Values(
    WaitCase{ "fifo_without_a_writer", WAIT_FIFOOPEN, { LONGWAIT, "-@l.lst" }, {}, true },
    WaitCase{ "pipe_that_gives_nothing", WAIT_PIPEREAD, { LONGWAIT, "-@l.lst" }, {}, true },
    WaitCase{ "list_typed_on_the_terminal", WAIT_TERMINAL, { LONGWAIT, "-@-" }, {}, true },
    WaitCase{ "history_locked", WAIT_LOCK, { "-w0", "--history=hist" }, {}, false },
    WaitCase{ "slow_folder", WAIT_FOLDER, { LONGWAIT },
        { "SLOWSEARCH_MS=4000", "SLOWNAME_US=200000" }, true }),
    [](const ::testing::TestParamInfo<WaitCase> &i) { return std::string(i.param.what); });

struct BackgroundLineCase {
	const char *what;
	std::vector<std::string> settings;      /* for the job shim */
	std::string started;                    /* on standard output once the line is due */
	std::string line;                       /* what the line begins with */
};

static void
PrintTo(const BackgroundLineCase &c, std::ostream *os)
{
	*os << c.what;
}

class LineInTheBackground : public E2E, public ::testing::WithParamInterface<BackgroundLineCase> {};

/*
 * Regression: a run in the background drew its countdown over the shell's
 * prompt ten times a second (and with "stty tostop" was stopped for it).
 * The line is drawn only while the run is in the foreground.
 */
TEST_P(LineInTheBackground, IsDrawnOnlyOnceInTheForeground)
{
	const BackgroundLineCase &c = GetParam();
	RunOptions opt = Shimmed(c.settings);
	PtyRun run;
	JobReaper reaper{ &run };

	WriteConfigAndSong(box);
	WriteFile(box, "../stdout", "");
	opt.stdoutfile = box.root + "/stdout";
	opt.env.push_back("TERM=xterm");
	opt.env.push_back("LC_ALL=C.UTF-8");
	opt.job = true;
	opt.background = true;
	PtyStart(&run, box, { LONGWAIT }, opt);
	for (double end = Seconds() + 60; ReadFile(box, "../stdout").find(c.started) == std::string::npos;
	    usleep(20000))
		ASSERT_LT(Seconds(), end) << "never started";
	/* Long enough for the line to be drawn several times. */
	EXPECT_FALSE(PtyWaitFor(&run, c.line, 1000)) << Visible(run.out);
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitFor(&run, c.line)) << "not drawn in the foreground";
	ASSERT_TRUE(PtyWaitFor(&run, "Esc skips"));
	PtyType(&run, "\x1b");
	const RunResult &r = PtyFinish(&run);
	EXPECT_EQ(r.status, 0) << Describe(r);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineInTheBackground, ::testing::Values(
    BackgroundLineCase{ "countdown", {}, NOWPLAYING, "\rEsc skips" },
    BackgroundLineCase{ "search", { "SLOWSEARCH_MS=3000" }, "Searching for", "\rSearching\xE2\x80\xA6" }),
    [](const ::testing::TestParamInfo<BackgroundLineCase> &i) { return std::string(i.param.what); });

#ifndef MKMOD_BIN
#error MKMOD_BIN names the module writer
#endif

/* Returns the process whose parent is pid, or -1 when there is none. */
static pid_t
ChildOf(pid_t pid)
{
	for (const auto &e : std::filesystem::directory_iterator("/proc")) {
		if (std::atoi(e.path().filename().c_str()) <= 0)
			continue;
		std::ifstream in(e.path() / "stat");
		std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::size_t end = stat.rfind(')');
		char state;
		int ppid;

		if (end != std::string::npos &&
		    std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
			return std::atoi(e.path().filename().c_str());
	}
	return -1;
}

/*
 * A job whose title read, of a packed module, takes ms milliseconds of
 * processor time, started and waited for until the read has begun.
 */
static void
StartSlowTitle(PtyRun *run, const Sandbox &box, int ms)
{
	RunOptions opt = Shimmed({ "SLOWTITLE_MS=" + std::to_string(ms),
	    "TMPDIR=" + box.dir + "/tmp", "LC_ALL=C" });

	WriteConfig(box);
	MakeDir(box, "tmp");
	ASSERT_EQ(std::system(("cd '" + box.dir + "' && " + MKMOD_BIN +
	    " -xm song.xm 'Held Song' && gzip -n song.xm").c_str()), 0);
	opt.job = true;
	opt.playerstatus = 7;
	PtyStart(run, box, { LONGWAIT, "song.xm.gz" }, opt);
	ASSERT_TRUE(PtyWaitFor(run, OnTty("1 files found.\n")));
	ASSERT_NE(WaitUnpacking(box), "") << "the title read never began";
}

/* What the terminal shows of a run of song.xm.gz up to its now-playing line. */
static std::string
HeldSongHead()
{
	return OnTty(BANNER + PlayerLine() + "Searching for song.xm.gz\n1 files found.\n"
	    "Now Playing song.xm.gz: \"Held Song\"\n");
}

/* Regression: Ctrl-C waited until the title was read, 11.7 s for a packed bomb. */
TEST_F(E2E, CtrlCWhileTheTitleIsReadEndsTheRunAtOnce)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartSlowTitle(&run, box, 30000));
	PtyType(&run, "\x03");
	int st = JobWait(&run, 10000);
	ASSERT_TRUE(st != -1 && WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << "wait status " << st;
	const RunResult &r = PtyFinish(&run);
	EXPECT_EQ(r.out.find("Now Playing"), std::string::npos) << Visible(r.out);
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
	EXPECT_TRUE(TmpIsEmpty(box));
}

/*
 * Regression: Ctrl-Z waited until the title was read.  The child that
 * reads it stops with the run, and the title read goes on after fg.
 */
TEST_F(E2E, CtrlZWhileTheTitleIsReadStopsTheChildToo)
{
	PtyRun run;
	JobReaper reaper{ &run };
	pid_t child;

	ASSERT_NO_FATAL_FAILURE(StartSlowTitle(&run, box, 1500));
	child = ChildOf(run.job);
	PtyType(&run, "\x1a");
	ASSERT_NO_FATAL_FAILURE(ExpectStopped(&run));
	EXPECT_EQ(run.out.find("Now Playing"), std::string::npos) << Visible(run.out);
	EXPECT_NE(child, -1);
	EXPECT_EQ(ProcessState(child), 'T');
	JobContinue(&run, true);
	ASSERT_TRUE(PtyWaitFor(&run, HeldSongHead()));
	ASSERT_TRUE(PtyWaitModes(&run, true)) << "not taken again after fg";
	PtyType(&run, "\x1b");
	const RunResult &r = PtyFinish(&run);
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(HeldSongHead() + OnTty(ESC_ABORT)));
	EXPECT_TRUE(TmpIsEmpty(box));
}

/* A key typed while the title is read ends the countdown as soon as it starts, as one typed in the search does. */
TEST_F(E2E, KeyTypedWhileTheTitleIsReadPlaysAtOnce)
{
	PtyRun run;
	JobReaper reaper{ &run };

	ASSERT_NO_FATAL_FAILURE(StartSlowTitle(&run, box, 800));
	PtyType(&run, "x");
	const RunResult &r = PtyFinish(&run);
	EXPECT_EQ(r.status, 7) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(HeldSongHead()));
	EXPECT_TRUE(ReadRecord(box).present);
}
