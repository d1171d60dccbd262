/*
 * The shared test harness: folders, files, and runs of the launcher or any
 * program through pipes, with the fake player's record read back; the runs
 * through a pseudo-terminal are in pty.cpp.
 */
#include "harness.h"
#include "child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#ifndef TUNEPIK_BIN
#error TUNEPIK_BIN names the launcher under test
#endif
#ifndef FAKEPLAYER_BIN
#error FAKEPLAYER_BIN names the fake player
#endif

// Gives a test a throwaway folder tree, runs a program in it and turns what happened into values a
// test can compare. A run goes from RunProgram, which forks and collects both outputs, through
// ExecIn in the child to Reap, which takes the exit status and CPU time. The sandbox is the state
// they share: its run folder becomes the child's working directory, and its log path travels to
// the player in the environment and is read back by ReadRecord afterwards. Trouble in the set-up
// is mostly reported as a test failure while the function still returns. The text helpers at the
// end build expected output and readable failure messages.
extern char **environ;

/* How much of each output a failure message shows. */
constexpr std::size_t DESCRIBED_MAX = 2000;

namespace fs = std::filesystem;

static std::vector<char *> Pointers(std::vector<std::string> &);
static std::string Unhex(const std::string &);
static unsigned long *Flag(PlayerRecord *, const std::string &);

Sandbox
MakeSandbox()
{
	// mkdtemp overwrites the X's of this string in place, so the paths below must be built after
	// it has run.
	std::string tmpl = (fs::temp_directory_path() / "tunepik-e2e-XXXXXX").string();
	Sandbox box;

	/* With 0, 1 or 2 closed (CI gives no standard input) a pipe could land there and be lost. */
	for (int fd = 0; fd <= 2; fd++)
		if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
			ADD_FAILURE() << "cannot fill descriptor " << fd;
	if (mkdtemp(tmpl.data()) == nullptr)
		ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
	box.root = tmpl;
	box.dir = tmpl + "/run";
	// The log lies beside the run folder, not in it, so the record does not turn up among the
	// files of the child's working directory.
	box.log = tmpl + "/player.log";
	fs::create_directory(box.dir);
	return box;
}

void
RemoveSandbox(const Sandbox &box)
{
	// Errors are collected here and dropped, so a failed clean-up does not fail the test. The
	// check for an empty root keeps a default-constructed sandbox from naming a path to delete.
	std::error_code ec;

	if (!box.root.empty())
		fs::remove_all(box.root, ec);
}

void
WriteFile(const Sandbox &box, const std::string &name, const std::string &bytes)
{
	// The name may hold subfolders, which are made on the way. An absolute name would replace
	// box.dir altogether, as path's / operator does.
	fs::path p = fs::path(box.dir) / name;

	if (p.has_parent_path())
		fs::create_directories(p.parent_path());
	std::ofstream f(p, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), (std::streamsize)bytes.size());
	// A failed open leaves the stream in a failed state too, so this one check covers both opening
	// and writing.
	if (!f)
		ADD_FAILURE() << "cannot write " << p;
}

std::string
NumberBytes(std::uint64_t x)
{
	std::string bytes;

	// Lowest byte first, eight bytes whatever the value: 0x0102 becomes 02 01 and six zero bytes.
	for (int i = 0; i < 8; i++)
		bytes += (char)(x >> 8 * i & 0xFF);
	return bytes;
}

std::string
DrawBytes(std::int64_t pos, std::int64_t total)
{
	__extension__ typedef unsigned __int128 wide;

	// Cuts the range of 64-bit numbers into total equal slices and returns the middle of slice
	// pos, counted from 1, so rounding at a slice's edge cannot move the draw to a neighbour. With
	// total 2, pos 1 gives 2^62 and pos 2 gives 3 * 2^62, a quarter and three quarters of 2^64.
	// The product needs more than 64 bits before the division; for pos from 1 to total the
	// quotient fits again.
	return NumberBytes((std::uint64_t)(((wide)(2 * pos - 1) << 63) / (wide)total));
}

std::string
ReadFile(const Sandbox &box, const std::string &name)
{
	std::ifstream f(fs::path(box.dir) / name, std::ios::binary);
	std::ostringstream s;

	// A file that is missing or cannot be opened reads as an empty string, with no failure
	// reported.
	s << f.rdbuf();
	return s.str();
}

void
MakeDir(const Sandbox &box, const std::string &name)
{
	fs::create_directories(fs::path(box.dir) / name);
}

std::string
FakePlayer()
{
	return FAKEPLAYER_BIN;
}

std::string
Launcher()
{
	return TUNEPIK_BIN;
}

void
WriteConfig(const Sandbox &box, const std::string &extra)
{
	WriteFile(box, "TUNEPIK.CFG", FakePlayer() + "\n" + extra);
}

void
WriteConfigAndSong(const Sandbox &box, const std::string &extra)
{
	WriteConfig(box, extra);
	WriteFile(box, "A.MOD", MODULE);
}

void
WriteCatalogue(const Sandbox &box, const std::vector<std::string> &names,
    const std::string &listname, const std::string &list)
{
	WriteConfig(box);
	for (const std::string &name : names)
		WriteFile(box, name, MODULE);
	// An empty list means that no list file is written, not that an empty one is.
	if (!list.empty())
		WriteFile(box, listname, list);
}

std::string
PlayerLine(int number, const std::string &player)
{
	return "Using player number " + std::to_string(number) + ", " + player + "\n";
}

std::string
SongHead(int number, const std::string &player)
{
	return BANNER + PlayerLine(number, player) + "Searching for *.mod\n1 files found.\n" +
	    NOWPLAYING;
}

std::string
InstalledConfig(const std::string &program)
{
	// Links are resolved first, so the folder is the one where the program really lies:
	// /opt/x/bin/prog gives /opt/x/share/tunepik/TUNEPIK.CFG. canonical throws when the program
	// does not exist.
	std::filesystem::path p = std::filesystem::canonical(program);

	return (p.parent_path().parent_path() / "share/tunepik/TUNEPIK.CFG").string();
}

std::string
NoConfig(const Sandbox &box, const std::string &why)
{
	return CONFIG_MISSING + Tried("./TUNEPIK.CFG, " + InBox(box, SYSTEMCONFIG) +
	    "/tunepik/TUNEPIK.CFG and " + InstalledConfig(Launcher()), why) + CONFIG_HINT;
}

/*
 * The child's environment: the inherited one with opt.env and the player's
 * settings over it.  HOME, XDG_CONFIG_HOME and XDG_STATE_HOME are empty
 * unless opt.env sets them, so that no configuration file or history of the
 * user's is found, XDG_CONFIG_DIRS is SYSTEMCONFIG, a folder that the
 * sandbox does not hold unless a test makes it, and TERM is dumb, so that a
 * terminal shows only what the launcher prints on standard output.
 */
std::vector<std::string>
ChildEnv(const Sandbox &box, const RunOptions &opt)
{
	std::vector<std::string> env, extra = opt.env;

	extra.push_back("FAKEPLAYER_LOG=" + box.log);
	extra.push_back("FAKEPLAYER_STATUS=" + std::to_string(opt.playerstatus));
	for (std::string given : { std::string("HOME="), std::string("XDG_CONFIG_HOME="),
	    std::string("XDG_STATE_HOME="), "XDG_CONFIG_DIRS=" + InBox(box, SYSTEMCONFIG),
	    std::string("TERM=dumb") }) {
		// The name keeps its '=', so the prefix test below takes "HOME=/x" as setting HOME but not
		// "HOMEPAGE=/x".
		std::string name = given.substr(0, given.find('=') + 1);
		bool set = false;

		for (const std::string &x : opt.env)
			set |= x.rfind(name, 0) == 0;
		if (!set)
			extra.push_back(given);
	}
	// An inherited variable is dropped when extra has the same name; otherwise the child would get
	// it twice and could pick the inherited value.
	for (char **e = environ; *e != nullptr; e++) {
		std::string v = *e, name = v.substr(0, v.find('='));
		bool over = false;

		for (const std::string &x : extra)
			over |= x.substr(0, x.find('=')) == name;
		if (!over)
			env.push_back(v);
	}
	env.insert(env.end(), extra.begin(), extra.end());
	return env;
}

static std::vector<char *>
Pointers(std::vector<std::string> &v)
{
	// The pointers lead into the strings of v, so v must outlive them and stay unchanged until
	// execve. The closing null is the end mark that execve needs.
	std::vector<char *> p;

	for (std::string &s : v)
		p.push_back(s.data());
	p.push_back(nullptr);
	return p;
}

/*
 * In the child: nothing of the test process beyond 0, 1 and 2 reaches the
 * program; in, when not -1, becomes its standard input.
 */
[[noreturn]] void
ExecIn(const Sandbox &box, std::vector<std::string> argv, std::vector<std::string> env,
    const RunOptions &opt, int in)
{
	std::vector<char *> pa, pe;

	pa = Pointers(argv);
	pe = Pointers(env);
	// Comes before execve, so a relative program path is looked up from the run folder. Status 250
	// marks a failure here and 251 one of execve, which tells them apart from the program's own
	// result.
	if (chdir(box.dir.c_str()) != 0)
		_exit(250);
	if (in >= 0)
		dup2(in, 0);
	// Must follow the dup2 above, since in is itself among the descriptors closed here.
	close_range(3, ~0U, 0);
	/* A run ended by SIGQUIT leaves no core behind. */
	struct rlimit nocore = { 0, 0 };
	setrlimit(RLIMIT_CORE, &nocore);
	// Left until just before execve, so the signal settings asked for do not affect the steps
	// above.
	StartWith(opt);
	execve(pa[0], pa.data(), pe.data());
	_exit(251);
}

/* The launcher's argument vector for args. */
std::vector<std::string>
LauncherArgv(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { Launcher() };

	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

/* Returns the monotonic clock in milliseconds, for the deadlines of runs. */
long long
NowMs()
{
	return (long long)(Seconds() * 1000);
}

double
Seconds()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/*
 * Waits for pid, killing it once deadline (in NowMs) has passed, and notes
 * its end in r.  Given a terminal run, it keeps reading that terminal
 * meanwhile, so that a full terminal cannot hold the run up.
 */
void
Reap(pid_t pid, long long deadline, RunResult *r, PtyRun *reading)
{
	// wait4 is used rather than waitpid because it also hands back the child's resource use, from
	// which the CPU time is summed.
	struct rusage ru;
	int st;

	for (;;) {
		pid_t w = wait4(pid, &st, WNOHANG, &ru);

		if (w == pid)
			break;
		// With any error but an interruption there is no status to take, so r keeps what it held.
		if (w < 0 && errno != EINTR)
			return;
		// The timedout flag makes the kill happen once; a caller that has already killed the child
		// and set it gets no second one. The loop then goes on until the killed child has been
		// collected.
		if (NowMs() > deadline && !r->timedout) {
			r->timedout = true;
			kill(pid, SIGKILL);
			if (reading != nullptr && reading->job > 0)
				kill(reading->job, SIGKILL);
		}
		// Either branch also paces the loop: up to 20 ms waiting on the terminal, or a sleep of 2
		// ms.
		if (reading != nullptr)
			PtyRead(reading, 20);
		else
			usleep(2000);
	}
	if (WIFEXITED(st))
		r->status = WEXITSTATUS(st);
	else if (WIFSIGNALED(st)) {
		// A status of -1 stands for death by a signal, with its number in r->signal.
		r->status = -1;
		r->signal = WTERMSIG(st);
	}
	r->cpu = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
	    (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

/*
 * Returns the reading end of a pipe that holds opt.input, written whole
 * before the start so that a byte is there before the countdown is, or -1
 * when there is no input or it cannot be fed.
 */
int
FeedInput(const RunOptions &opt)
{
	int in[2];

	if (opt.input.empty())
		return -1;
	// Nobody reads yet while the input is written, so it has to fit into the pipe's buffer, 65536
	// bytes by default on Linux; more would block the test here.
	if (opt.input.size() > 60000 || pipe2(in, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "cannot feed standard input";
		return -1;
	}
	if (write(in[1], opt.input.data(), opt.input.size()) != (ssize_t)opt.input.size()) {
		ADD_FAILURE() << "cannot feed standard input";
		close(in[0]);
		in[0] = -1;
	}
	// With the writing end closed, the child meets end of file after the last byte instead of
	// waiting for more.
	close(in[1]);
	return in[0];
}

RunResult
RunProgram(const Sandbox &box, const std::vector<std::string> &argv, const RunOptions &opt)
{
	std::vector<std::string> env = ChildEnv(box, opt);
	int in = -1, out[2], err[2];
	long long deadline = NowMs() + opt.timeoutms;
	RunResult r;
	pid_t pid;

	// Removes the record of an earlier run, so that a later ReadRecord cannot mistake it for this
	// one's.
	std::remove(box.log.c_str());
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe: " << std::strerror(errno);
		return r;
	}
	if (opt.slowreader) {
		/* The launcher's side fills at once and says EAGAIN until the test reads. */
		fcntl(out[0], F_SETPIPE_SZ, 4096);
		fcntl(out[1], F_SETFL, O_NONBLOCK);
	}
	if (!opt.input.empty() && (in = FeedInput(opt)) < 0)
		return r;
	pid = fork();
	if (pid == 0) {
		int fd = in;

		/* No controlling terminal: the run never sees the one the tests were started from. */
		setsid();
		// A descriptor of -1 stands for no input: the child reads /dev/null, unless the test wants
		// descriptor 0 closed.
		if (fd < 0 && !opt.closedstdin)
			fd = open("/dev/null", O_RDONLY);
		if (fd >= 0)
			dup2(fd, 0);
		else
			close(0);
		// The copies made by dup2 do not inherit O_CLOEXEC, so 0, 1 and 2 survive execve while the
		// original pipe ends do not.
		dup2(out[1], 1);
		// Opened before ExecIn changes folder, so a relative name counts from the test's own
		// working directory.
		if (!opt.stdoutfile.empty() &&
		    (fd = open(opt.stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) >= 0)
			dup2(fd, 1);
		dup2(err[1], 2);
		if (opt.closedstdout)
			close(1);
		if (opt.closedstderr)
			close(2);
		ExecIn(box, argv, env, opt, -1);
	}
	if (in >= 0)
		close(in);
	// The parent must give up its writing ends, or the reads below would never come to end of
	// file.
	close(out[1]);
	close(err[1]);

	struct pollfd p[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
	std::string *sink[2] = { &r.out, &r.err };
	// Counts the outputs not yet at their end. A finished one gets descriptor -1, which poll
	// skips.
	int open = 2;
	char buf[65536];

	while (open > 0) {
		int left = (int)(deadline - NowMs());

		if (left <= 0) {
			kill(pid, SIGKILL);
			r.timedout = true;
			break;
		}
		if (poll(p, 2, left) < 0 && errno != EINTR)
			break;
		for (int i = 0; i < 2; i++) {
			if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
				continue;
			std::size_t want = sizeof buf;

			// At most 1024 bytes every 20 ms, so the child keeps running into a full pipe.
			if (i == 0 && opt.slowreader) {
				usleep(20000);
				want = 1024;
			}
			ssize_t n = read(p[i].fd, buf, want);

			if (n > 0)
				sink[i]->append(buf, (std::size_t)n);
			else if (n == 0 || errno != EINTR) {
				close(p[i].fd);
				p[i].fd = -1;
				open--;
			}
		}
	}
	for (auto &q : p)
		if (q.fd >= 0)
			close(q.fd);
	// Closed outputs do not mean the child has ended, so it gets five seconds past the deadline:
	// with timeoutms 10000 it is killed after about 15 seconds. If the loop above ran out of time,
	// the child is already killed and is only collected here.
	Reap(pid, deadline + 5000, &r, nullptr);
	return r;
}

RunResult
Launch(const Sandbox &box, const std::vector<std::string> &args, const RunOptions &opt)
{
	return RunProgram(box, LauncherArgv(args), opt);
}

bool
Unprivileged(const Sandbox &box, std::vector<std::string> *through,
    const std::vector<std::string *> &programs)
{
	const std::string bin = box.root + "/bin";
	std::error_code ec;

	// Without root there is nothing to drop: through stays as it was and the programs run from
	// where they are.
	if (geteuid() != 0)
		return true;
	if (access("/usr/bin/setpriv", X_OK) != 0)
		return false;
	*through = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
	// mkdtemp makes the folder for its owner alone; the unprivileged user must be able to enter it
	// and write there.
	chmod(box.root.c_str(), 0777);
	chmod(box.dir.c_str(), 0777);
	if (mkdir(bin.c_str(), 0755) != 0)
		return false;
	// The programs are copied because their own folders may be closed to that user, and the
	// caller's paths are changed to the copies. Two programs with the same file name fail, as
	// copy_file does not overwrite.
	for (std::string *p : programs) {
		std::string to = bin + "/" + fs::path(*p).filename().string();

		if (!fs::copy_file(*p, to, ec) || chmod(to.c_str(), 0755) != 0)
			return false;
		*p = to;
	}
	return true;
}

bool
FindGroup(uid_t owner, bool others, gid_t *gid)
{
	std::set<gid_t> primary;
	const struct passwd *pw;
	const struct group *gr;
	bool found = false;

	setpwent();
	// With others set, takes the primary group of the first user who is neither owner nor root.
	// The loop still runs to the end, because the search below needs the primary groups of all
	// users.
	while ((pw = getpwent()) != nullptr) {
		primary.insert(pw->pw_gid);
		if (others && !found && pw->pw_uid != owner && pw->pw_uid != 0) {
			*gid = pw->pw_gid;
			found = true;
		}
	}
	endpwent();
	if (others)
		return found;
	setgrent();
	// Looks for a group without members: none listed in the group itself, and no user's primary
	// group.
	while (!found && (gr = getgrent()) != nullptr)
		if (gr->gr_mem[0] == nullptr && primary.count(gr->gr_gid) == 0) {
			*gid = gr->gr_gid;
			found = true;
		}
	endgrent();
	return found;
}

std::vector<std::string>
Preload(const std::string &lib)
{
	const char *asan = std::getenv("ASAN_OPTIONS");

	// AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
	// preloaded one is, so that check is turned off. Options already set are kept in front.
	return { "LD_PRELOAD=" + lib,
	    std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0" };
}

static std::string
Unhex(const std::string &h)
{
	std::string s;

	// Two digits make one byte, so "4142" gives "AB"; an odd last digit is left out.
	for (std::size_t i = 0; i + 1 < h.size(); i += 2)
		s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
	return s;
}

/* Returns the termios flag field that key names in the record, or nullptr. */
static unsigned long *
Flag(PlayerRecord *rec, const std::string &key)
{
	return key == "iflag" ? &rec->iflag : key == "oflag" ? &rec->oflag :
	    key == "cflag" ? &rec->cflag : key == "lflag" ? &rec->lflag : nullptr;
}

PlayerRecord
ReadRecord(const Sandbox &box)
{
	PlayerRecord rec;
	std::ifstream f(box.log, std::ios::binary);
	std::string line;

	if (!f)
		return rec;
	while (std::getline(f, line)) {
		// The key runs up to the first space and the value is the rest, possibly empty. Free text
		// such as arguments comes in hex, so a space or newline inside it cannot break up a line.
		std::string key = line.substr(0, line.find(' '));
		std::string val = line.size() > key.size() ? line.substr(key.size() + 1) : "";

		if (key == "arg")
			rec.argv.push_back(Unhex(val));
		else if (key == "fds" || key == "ignored" || key == "blocked") {
			std::vector<int> *list = key == "fds" ? &rec.fds :
			    key == "ignored" ? &rec.ignored : &rec.blocked;
			std::stringstream ss(val);
			std::string n;

			while (std::getline(ss, n, ','))
				list->push_back(std::stoi(n));
		} else if (key == "input")
			rec.input = val;
		else if (key == "tty")
			rec.tty = val == "1";
		else if (key == "foreground")
			rec.foreground = val == "1";
		else if (unsigned long *flag = Flag(&rec, key))
			*flag = std::stoul(val);
		else if (key == "vmin")
			rec.vmin = std::stoi(val);
		else if (key == "vtime")
			rec.vtime = std::stoi(val);
		else if (key == "cc")
			rec.cc = Unhex(val);
		else if (key == "stdin")
			rec.pending = Unhex(val);
		else if (key == "end")
			rec.present = true;
	}
	// A record can be read once; a second call without a new run returns an empty one. The present
	// flag is set by the closing "end" line alone, so a record cut short does not count.
	std::remove(box.log.c_str());
	return rec;
}


std::string
InBox(const Sandbox &box, const std::string &text)
{
	std::string out;

	for (std::size_t i = 0; i < text.size(); i++) {
		char next = i + 1 < text.size() ? text[i + 1] : '\0';

		// $R becomes the sandbox's root and $D its run folder; any other '$' stays as it is, also
		// at the end of the text.
		if (text[i] == '$' && (next == 'R' || next == 'D')) {
			out += next == 'R' ? box.root : box.dir;
			i++;
		} else
			out += text[i];
	}
	return out;
}

std::string
OnTty(const std::string &text)
{
	std::string s;

	for (char c : text) {
		// A terminal with its usual output processing sends a newline as carriage return and
		// newline.
		if (c == '\n')
			s += '\r';
		s += c;
	}
	return s;
}

std::string
Separated(std::string path, char sep)
{
	for (char &c : path)
		if (c == '/' || c == '\\')
			c = sep;
	return path;
}

std::string
Visible(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;

	// Taken as unsigned, so a byte above 0x7F gives a valid index into digits. An escape byte
	// shows as \x1b, and a newline as \n followed by a real line break.
	for (unsigned char c : bytes) {
		if (c == '\n')
			s += "\\n\n";
		else if (c == '\\')
			s += "\\\\";
		else if (c >= 0x20 && c < 0x7F)
			s += (char)c;
		else {
			s += "\\x";
			s += digits[c >> 4];
			s += digits[c & 15];
		}
	}
	return s;
}

std::string
Describe(const RunResult &r)
{
	std::string s;

	if (r.timedout)
		s = "timed out, then ";
	if (r.signal != 0)
		s += "killed by signal " + std::to_string(r.signal);
	else
		s += "status " + std::to_string(r.status);
	if (!r.out.empty())
		s += ", stdout: " + Visible(r.out.substr(0, DESCRIBED_MAX));
	if (!r.err.empty())
		s += ", stderr: " + Visible(r.err.substr(0, DESCRIBED_MAX));
	return s;
}

std::string
TermiosDiff(const struct termios &a, const struct termios &b)
{
	std::ostringstream s;

	if (a.c_iflag != b.c_iflag)
		s << "c_iflag " << std::hex << a.c_iflag << " vs " << b.c_iflag << "; ";
	if (a.c_oflag != b.c_oflag)
		s << "c_oflag " << std::hex << a.c_oflag << " vs " << b.c_oflag << "; ";
	if (a.c_cflag != b.c_cflag)
		s << "c_cflag " << std::hex << a.c_cflag << " vs " << b.c_cflag << "; ";
	if (a.c_lflag != b.c_lflag)
		s << "c_lflag " << std::hex << a.c_lflag << " vs " << b.c_lflag << "; ";
	// Switches back to decimal, since std::hex stays in force on the stream after a differing flag
	// field.
	for (std::size_t i = 0; i < NCCS; i++)
		if (a.c_cc[i] != b.c_cc[i])
			s << "c_cc[" << std::dec << i << "] " << (int)a.c_cc[i] << " vs "
			  << (int)b.c_cc[i] << "; ";
	if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b))
		s << "speed; ";
	return s.str();
}

std::string
RecordModesDiff(const PlayerRecord &rec, const struct termios &want)
{
	// Starts as a copy of want, so what the record does not carry cannot show as a difference.
	struct termios got = want;

	got.c_iflag = (tcflag_t)rec.iflag;
	got.c_oflag = (tcflag_t)rec.oflag;
	got.c_cflag = (tcflag_t)rec.cflag;
	got.c_lflag = (tcflag_t)rec.lflag;
	if (rec.cc.size() != NCCS)
		return "no c_cc recorded";
	std::memcpy(got.c_cc, rec.cc.data(), NCCS);
	return TermiosDiff(want, got);
}

std::string
WaitUnpacking(const Sandbox &box, int ms)
{
	long long deadline = NowMs() + ms;
	std::error_code ec;

	do {
		// While the tmp folder does not exist, ec takes the error and the loop has nothing to
		// visit, so the wait simply goes on. The folder is looked through at least once, even with
		// ms 0, and the result is the folder holding the first match.
		for (const fs::directory_entry &f : fs::recursive_directory_iterator(box.dir + "/tmp", ec))
			if (f.path().filename().string().rfind("xmp_", 0) == 0)
				return f.path().parent_path().string();
		usleep(10000);
	} while (NowMs() < deadline);
	return "";
}

bool
TmpIsEmpty(const Sandbox &box)
{
	std::error_code ec;

	// A tmp folder that is missing or unreadable counts as not empty.
	return fs::is_empty(box.dir + "/tmp", ec) && !ec;
}
