/*
 * The harness the end-to-end and player tests share: a fresh folder per test,
 * files written into it, and runs of the real launcher (or any program)
 * through pipes or a pseudo-terminal, with what the fake player recorded.
 */
#ifndef TUNEPIK_E2E_HARNESS_H
#define TUNEPIK_E2E_HARNESS_H

#include <termios.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages.h"

/* A run that takes longer than this is killed and reported as timed out. */
constexpr int RUN_TIMEOUT_MS = 120000;
/* How long a pseudo-terminal test waits for a piece of output. */
constexpr int OUTPUT_TIMEOUT_MS = 60000;

/*
 * The module most tests hand over: a MOD's 20-byte song name "My Song"
 * padded with NULs, then bytes that are no text, so that a title read past
 * those 20 bytes shows.
 */
inline const std::string MODULE = std::string("My Song") + std::string(13, '\0') +
    std::string("\x1f\x80\x00\x40", 4) + "M.K." + std::string(200, '\xAA');
/* The now-playing line for A.MOD holding MODULE. */
inline const std::string NOWPLAYING = "Now Playing A.MOD: \"My Song\"\n";

/* A countdown long enough that a run ends early only because of a key. */
inline const std::string LONGWAIT = "-w20000";

/* The test's folder: dir is the launcher's current directory, inside root. */
struct Sandbox {
	std::string root;
	std::string dir;
	std::string log;        /* where the fake player writes its record */
};

struct RunResult {
	std::string out;        /* standard output, every byte */
	std::string err;        /* standard error */
	int status = -1;        /* exit status, or -1 when killed by a signal */
	int signal = 0;         /* the signal that ended it, or 0 */
	bool timedout = false;
	double cpu = 0;         /* user and system time, in seconds, from wait4 */
};

/* What the fake player wrote down; present is false when it never ran. */
struct PlayerRecord {
	bool present = false;
	std::vector<std::string> argv;
	std::vector<int> fds;
	std::vector<int> ignored;       /* the signals it started with ignored ... */
	std::vector<int> blocked;       /* ... and blocked */
	std::string input;      /* standard input: tty, null, pipe, file, other or closed */
	bool tty = false;
	bool foreground = false;
	unsigned long iflag = 0, oflag = 0, cflag = 0, lflag = 0;
	int vmin = -1, vtime = -1;
	std::string cc;         /* the whole c_cc array, as bytes */
	std::string pending;    /* bytes that were waiting on standard input */
};

/* What a run is given besides its arguments. */
struct RunOptions {
	std::string input;                      /* standard input from a pipe with these bytes */
	                                        /* (on a terminal too, which stays the controlling one), */
	bool closedstdin = false;               /* ... else closed when this is set, else /dev/null */
	                                        /* (on a terminal: else the terminal) */
	bool closedstdout = false;              /* standard output and error closed, */
	bool closedstderr = false;              /* instead of the pipes the test reads */
	std::vector<std::string> env;           /* NAME=value, added to the inherited ones; */
	                                        /* HOME and XDG_*_HOME are empty unless set here */
	int playerstatus = 0;                   /* the fake player's exit status */
	int timeoutms = RUN_TIMEOUT_MS;
	bool background = false;                /* on a terminal: run outside its foreground group */
	bool stdoutgone = false;                /* on a terminal: standard output a pipe nobody reads */
	std::string stdoutfile;                 /* standard output to this file instead */
	bool slowreader = false;                /* through pipes: a small non-blocking pipe, read slowly */
	bool job = false;                       /* on a terminal: a job of a shell that leads the session */
	std::vector<int> ignored;               /* signals the launcher starts with ignored */
	std::vector<int> blocked;               /* signals it starts with blocked */
};

/* A run on a pseudo-terminal, in progress. */
struct PtyRun {
	pid_t pid = -1;
	int master = -1;
	int slave = -1;                 /* kept open here to read the modes afterwards */
	std::string out;                /* everything read from the terminal so far */
	struct termios before = {};
	struct termios after = {};
	std::string left;               /* keys still queued on the terminal after the run */
	RunResult result;
	pid_t job = -1;                 /* with opt.job: the launcher, in a process group of its own */
	int shellcmd = -1, shellreply = -1;     /* ... and the pipes to and from its shell */
};

Sandbox MakeSandbox();
void RemoveSandbox(const Sandbox &box);

/* Writes bytes to dir/name, making folders on the way. */
void WriteFile(const Sandbox &box, const std::string &name, const std::string &bytes);
void MakeDir(const Sandbox &box, const std::string &name);
/* Writes TUNEPIK.CFG naming the fake player, then extra lines (each with its line feed). */
void WriteConfig(const Sandbox &box, const std::string &extra = "");
/* The common setup: TUNEPIK.CFG as WriteConfig writes it, and A.MOD holding MODULE. */
void WriteConfigAndSong(const Sandbox &box, const std::string &extra = "");
/*
 * Writes TUNEPIK.CFG as WriteConfig does, each of names holding MODULE, and
 * listname holding list unless list is empty.
 */
void WriteCatalogue(const Sandbox &box, const std::vector<std::string> &names,
    const std::string &listname = "", const std::string &list = "");
/*
 * The bytes of a --random-source file: NumberBytes the 8 of the number x,
 * lowest first; DrawBytes those of the number that draws position pos of
 * total (total at most 2^62), the middle of that position's range,
 * floor((2 pos - 1) 2^63 / total), which the draw never rejects.
 */
std::string NumberBytes(std::uint64_t x);
std::string DrawBytes(std::int64_t pos, std::int64_t total);
/* Returns the bytes of dir/name, or "" when it cannot be read. */
std::string ReadFile(const Sandbox &box, const std::string &name);

/* The fake player's absolute path, as TUNEPIK.CFG names it. */
std::string FakePlayer();
/* The launcher's absolute path, for a run through another program. */
std::string Launcher();
/*
 * The default configuration file that program looks for last: in
 * share/tunepik/ beside the folder program lies in, once every symbolic
 * link is resolved.
 */
std::string InstalledConfig(const std::string &program);
/* The system's configuration folder that runs get unless their options set XDG_CONFIG_DIRS. */
inline const std::string SYSTEMCONFIG = "$R/etc/xdg";
/*
 * What the launcher prints when it finds no configuration file, with HOME,
 * XDG_CONFIG_HOME and XDG_CONFIG_DIRS as the runs get them: the places it
 * tried, and why the first failed.
 */
std::string NoConfig(const Sandbox &box, const std::string &why = "No such file or directory");
/* The launcher's first lines for a config made by WriteConfig with player 1. */
std::string PlayerLine(int number = 1, const std::string &player = FakePlayer());
/* What a run with WriteConfigAndSong's files and no mask prints up to the countdown. */
std::string SongHead(int number = 1, const std::string &player = FakePlayer());

/*
 * Runs the program argv[0] in box.dir, in a session of its own with no
 * controlling terminal; standard output and error through pipes.
 */
RunResult RunProgram(const Sandbox &box, const std::vector<std::string> &argv,
    const RunOptions &opt = RunOptions());
/* Runs the launcher in box.dir with args, as RunProgram does. */
RunResult Launch(const Sandbox &box, const std::vector<std::string> &args,
    const RunOptions &opt = RunOptions());

/*
 * Root reads every folder and file, so a test of what another user may not
 * do drops to nobody: where the test runs as root, through becomes the
 * command that starts a program as nobody (setpriv), the sandbox lets
 * nobody in, and each program in programs is copied into the sandbox and
 * its path made the copy's, as the build may lie in a folder nobody cannot
 * enter.  As any other user nothing changes.  Returns false when it cannot.
 */
bool Unprivileged(const Sandbox &box, std::vector<std::string> *through,
    const std::vector<std::string *> &programs);

/*
 * Finds a group for a file of owner's with its group write bit set: with
 * others, one that is the primary group of an account other than owner and
 * root; without, one that no account has as its primary group and that
 * lists no members.  Returns false when the system has none.
 */
bool FindGroup(uid_t owner, bool others, gid_t *gid);

/* The environment that preloads lib into the launcher, the sanitizers' runtime allowing it. */
std::vector<std::string> Preload(const std::string &lib);

/* Reads and then removes the fake player's record. */
PlayerRecord ReadRecord(const Sandbox &box);

/*
 * Starts the launcher on a new pseudo-terminal whose session it leads, in the
 * foreground.  typeahead is typed (and its echo taken away) before it starts.
 */
void PtyStart(PtyRun *run, const Sandbox &box, const std::vector<std::string> &args,
    const RunOptions &opt = RunOptions(), const std::string &typeahead = "");
/* Starts the program argv[0] as PtyStart starts the launcher. */
void PtyStartProgram(PtyRun *run, const Sandbox &box, const std::vector<std::string> &argv,
    const RunOptions &opt = RunOptions(), const std::string &typeahead = "");
/*
 * With opt.job, the session leader is a small shell, and the launcher its
 * job in a process group of its own, in the foreground unless
 * opt.background.  JobWait waits for the job to stop or end and returns the
 * wait status, or -1 on timeout; after a stop the shell takes the terminal
 * back, as shells do.  JobContinue continues it, in the foreground when
 * foreground is set, else in the background; as bash does, a job that was
 * not stopped only gets the terminal, without a SIGCONT.
 */
int JobWait(PtyRun *run, int timeoutms = OUTPUT_TIMEOUT_MS);
void JobContinue(PtyRun *run, bool foreground);
/* Waits until the terminal is in key-at-a-time mode (raw) or back in lines.  Returns false on timeout. */
bool PtyWaitModes(PtyRun *run, bool raw, int timeoutms = OUTPUT_TIMEOUT_MS);

/* Reads the terminal until text has appeared.  Returns false on timeout or end. */
bool PtyWaitFor(PtyRun *run, const std::string &text, int timeoutms = OUTPUT_TIMEOUT_MS);
/* Types bytes on the keyboard. */
void PtyType(PtyRun *run, const std::string &bytes);
/* Waits for the end, reads the modes and the rest of the output.  Returns the result. */
const RunResult &PtyFinish(PtyRun *run, int timeoutms = RUN_TIMEOUT_MS);

/* text with "$R" put for the sandbox's root and "$D" for the run's folder, both absolute. */
std::string InBox(const Sandbox &box, const std::string &text);
/* Text as a terminal shows it: every line feed preceded by a carriage return. */
std::string OnTty(const std::string &text);
/* path with every '/' and '\\' made sep: the player's form is '/', a list file's '\\'. */
std::string Separated(std::string path, char sep);
/* Bytes made readable in a failure message. */
std::string Visible(const std::string &bytes);
/* A run for a failure message: its status ("status 3", "killed by signal 2", "timed out"), then its outputs. */
std::string Describe(const RunResult &r);
/* Returns the monotonic clock in seconds: the wall time of a run is a difference of two. */
double Seconds();
/* The termios fields that matter, compared; returns a description of the first difference. */
std::string TermiosDiff(const struct termios &a, const struct termios &b);
/* The modes the player found, compared with want the same way. */
std::string RecordModesDiff(const PlayerRecord &rec, const struct termios &want);

/*
 * Waits until a title read held up by the job shim (SLOWTITLE_MS) has made
 * its file under box.dir/tmp.  Returns the folder that holds it, or "" when
 * none comes within ms milliseconds.
 */
std::string WaitUnpacking(const Sandbox &box, int ms = OUTPUT_TIMEOUT_MS);
/* Tells whether box.dir/tmp holds nothing at all. */
bool TmpIsEmpty(const Sandbox &box);

/* A fixture that gives each test its own folder and removes it afterwards. */
class E2E : public ::testing::Test {
protected:
	void SetUp() override { box = MakeSandbox(); }
	void TearDown() override { RemoveSandbox(box); }
	Sandbox box;
};

#endif
