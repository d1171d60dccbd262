/*
 * The harness's runs through a pseudo-terminal: the launcher, or a shell
 * that runs it as a job, in a session of its own whose controlling
 * terminal the test types on and reads, with the terminal's modes noted.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child.h"

static void Background();
[[noreturn]] static void EndAs(int);
[[noreturn]] static void Shell(const Sandbox &, const std::vector<std::string> &,
    const std::vector<std::string> &, const RunOptions &, int, int, int);
static void PtyDrain(PtyRun *, long long);

/* Reads whatever the terminal has for us within ms milliseconds.  Returns false at its end. */
bool
PtyRead(PtyRun *run, int ms)
{
	struct pollfd p = { run->master, POLLIN, 0 };
	char buf[4096];
	ssize_t n;

	if (run->master < 0) {
		/* The test closed it, to hang the terminal up: a pause, so that a waiting loop does not spin. */
		usleep((useconds_t)(ms < 20 ? ms : 20) * 1000);
		return false;
	}
	if (poll(&p, 1, ms) <= 0)
		return true;
	n = read(run->master, buf, sizeof buf);
	if (n > 0) {
		run->out.append(buf, (std::size_t)n);
		return true;
	}
	return n < 0 && errno == EINTR;
}

/*
 * In the session leader: goes on in a child that has a process group of its
 * own, outside the terminal's foreground, and ends as that child ends.  A
 * child stopped for touching the terminal is killed, and the end is 253.
 */
static void
Background()
{
	pid_t pid = fork();
	int st;

	if (pid == 0) {
		setpgid(0, 0);
		return;
	}
	close_range(3, ~0U, 0);
	for (;;) {
		if (waitpid(pid, &st, WUNTRACED) != pid) {
			if (errno == EINTR)
				continue;
			_exit(254);
		}
		if (WIFSTOPPED(st)) {
			kill(pid, SIGKILL);
			waitpid(pid, &st, 0);
			_exit(253);
		}
		EndAs(st);
	}
}

/* Ends the process as a child that ended with wait status st: its exit status or its signal. */
static void
EndAs(int st)
{
	if (WIFEXITED(st))
		_exit(WEXITSTATUS(st));
	signal(WTERMSIG(st), SIG_DFL);
	kill(getpid(), WTERMSIG(st));
	_exit(254);
}

/* In the child, about to become the launcher: the dispositions and mask that opt asks for. */
void
StartWith(const RunOptions &opt)
{
	sigset_t mask;

	/* A known start, whatever the test itself was started with. */
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	for (int sig : opt.ignored)
		signal(sig, SIG_IGN);
	sigemptyset(&mask);
	for (int sig : opt.blocked)
		sigaddset(&mask, sig);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
}

/*
 * In the session leader: a shell with the launcher as its job, in a process
 * group of its own, driven by the test through cmd (one byte a command: 'w'
 * waits, 'f' and 'b' continue in the fore- and background) with answers on
 * reply.  Once cmd is closed it waits for the job and ends as it ended.
 */
[[noreturn]] static void
Shell(const Sandbox &box, const std::vector<std::string> &argv,
    const std::vector<std::string> &env, const RunOptions &opt, int cmd, int reply, int in)
{
	pid_t job;
	bool stopped = false;
	char c;
	int st;

	signal(SIGTTOU, SIG_IGN);
	signal(SIGTTIN, SIG_IGN);
	signal(SIGTSTP, SIG_IGN);
	job = fork();
	if (job == 0) {
		setpgid(0, 0);
		if (!opt.background)
			tcsetpgrp(0, getpgrp());
		signal(SIGTTOU, SIG_DFL);
		signal(SIGTTIN, SIG_DFL);
		signal(SIGTSTP, SIG_DFL);
		ExecIn(box, argv, env, opt, in);
	}
	setpgid(job, job);
	if (!opt.background)
		tcsetpgrp(0, job);
	if (write(reply, &job, sizeof job) != (ssize_t)sizeof job)
		_exit(254);
	while (read(cmd, &c, 1) == 1) {
		if (c == 'w') {
			while (waitpid(job, &st, WUNTRACED) != job)
				if (errno != EINTR)
					_exit(254);
			stopped = WIFSTOPPED(st);
			if (stopped)
				tcsetpgrp(0, getpgrp());
			if (write(reply, &st, sizeof st) != (ssize_t)sizeof st)
				_exit(254);
			if (!WIFSTOPPED(st))
				break;
		} else {
			/* As bash does: a job that runs gets the terminal, and no SIGCONT. */
			if (c == 'f')
				tcsetpgrp(0, job);
			if (stopped)
				kill(-job, SIGCONT);
			stopped = false;
		}
	}
	while (waitpid(job, &st, 0) != job)
		if (errno != EINTR)
			_exit(254);
	EndAs(st);
}

int
JobWait(PtyRun *run, int timeoutms)
{
	long long deadline = NowMs() + timeoutms;
	struct pollfd p = { run->shellreply, POLLIN, 0 };
	int st;

	if (write(run->shellcmd, "w", 1) != 1)
		return -1;
	while (poll(&p, 1, 0) == 0) {
		if (NowMs() > deadline)
			return -1;
		PtyRead(run, 20);
	}
	if (read(run->shellreply, &st, sizeof st) != (ssize_t)sizeof st)
		return -1;
	return st;
}

void
JobContinue(PtyRun *run, bool foreground)
{
	if (write(run->shellcmd, foreground ? "f" : "b", 1) != 1)
		ADD_FAILURE() << "the shell has gone";
}

bool
PtyWaitModes(PtyRun *run, bool raw, int timeoutms)
{
	long long deadline = NowMs() + timeoutms;
	struct termios t;

	while (tcgetattr(run->slave, &t) == 0 && ((t.c_lflag & ICANON) == 0) != raw) {
		if (NowMs() > deadline)
			return false;
		PtyRead(run, 5);
	}
	return true;
}

void
PtyStart(PtyRun *run, const Sandbox &box, const std::vector<std::string> &args,
    const RunOptions &opt, const std::string &typeahead)
{
	PtyStartProgram(run, box, LauncherArgv(args), opt, typeahead);
}

void
PtyStartProgram(PtyRun *run, const Sandbox &box, const std::vector<std::string> &argv,
    const RunOptions &opt, const std::string &typeahead)
{
	int cmd[2] = { -1, -1 }, reply[2] = { -1, -1 }, in = -1, fd;
	std::vector<std::string> env = ChildEnv(box, opt);
	struct winsize ws = {};

	std::remove(box.log.c_str());
	ws.ws_row = 24;
	ws.ws_col = 80;
	if (openpty(&run->master, &run->slave, nullptr, nullptr, &ws) != 0) {
		ADD_FAILURE() << "openpty: " << std::strerror(errno);
		return;
	}
	fcntl(run->master, F_SETFD, FD_CLOEXEC);
	fcntl(run->slave, F_SETFD, FD_CLOEXEC);
	if (!typeahead.empty()) {
		/* Once its echo is back, the line discipline holds the keys. */
		long long deadline = NowMs() + OUTPUT_TIMEOUT_MS;

		if (write(run->master, typeahead.data(), typeahead.size()) !=
		    (ssize_t)typeahead.size())
			ADD_FAILURE() << "cannot type ahead";
		while (run->out.size() < typeahead.size() && NowMs() < deadline)
			PtyRead(run, 100);
		run->out.clear();
	}
	int gone[2] = { -1, -1 };
	if (opt.stdoutgone) {
		if (pipe2(gone, O_CLOEXEC) != 0)
			ADD_FAILURE() << "pipe: " << std::strerror(errno);
		close(gone[0]);
	}
	if (opt.job && (pipe2(cmd, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0))
		ADD_FAILURE() << "pipe: " << std::strerror(errno);
	in = FeedInput(opt);
	tcgetattr(run->slave, &run->before);
	run->pid = fork();
	if (run->pid == 0) {
		setsid();
		if (ioctl(run->slave, TIOCSCTTY, 0) != 0)
			_exit(252);
		dup2(run->slave, 0);
		dup2(gone[1] >= 0 ? gone[1] : run->slave, 1);
		if (!opt.stdoutfile.empty() &&
		    (fd = open(opt.stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) >= 0)
			dup2(fd, 1);
		dup2(run->slave, 2);
		if (opt.job) {
			/* Only the test may hold these ends, or the shell would never see cmd close. */
			close(cmd[1]);
			close(reply[0]);
			Shell(box, argv, env, opt, cmd[0], reply[1], in);
		}
		if (opt.background)
			Background();
		ExecIn(box, argv, env, opt, in);
	}
	if (gone[1] >= 0)
		close(gone[1]);
	if (in >= 0)
		close(in);
	if (opt.job) {
		close(cmd[0]);
		close(reply[1]);
		run->shellcmd = cmd[1];
		run->shellreply = reply[0];
		if (read(run->shellreply, &run->job, sizeof run->job) != (ssize_t)sizeof run->job)
			ADD_FAILURE() << "the shell did not start its job";
	}
}

/*
 * Once the run has ended: notes the terminal's modes, closes our end of the
 * slave, and reads what is left; with the last slave closed the master gives
 * the rest and then EIO.
 */
static void
PtyDrain(PtyRun *run, long long deadline)
{
	struct termios raw;
	char buf[4096];
	ssize_t n;

	if (run->slave < 0)
		return;
	tcgetattr(run->slave, &run->after);
	/* What the run left queued: byte reads, so that a partial line shows too. */
	raw = run->after;
	raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
	raw.c_cc[VMIN] = 0;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(run->slave, TCSANOW, &raw) == 0)
		while ((n = read(run->slave, buf, sizeof buf)) > 0)
			run->left.append(buf, (std::size_t)n);
	close(run->slave);
	run->slave = -1;
	while (PtyRead(run, 5000))
		if (NowMs() > deadline)
			break;
}

bool
PtyWaitFor(PtyRun *run, const std::string &text, int timeoutms)
{
	long long deadline = NowMs() + timeoutms;
	siginfo_t info;

	while (run->out.find(text) == std::string::npos) {
		if (NowMs() > deadline)
			return false;
		/* Once the run has ended (it is left for PtyFinish to reap), nothing more can come. */
		info.si_pid = 0;
		if (waitid(P_PID, (id_t)run->pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    info.si_pid != 0) {
			PtyDrain(run, deadline);
			return run->out.find(text) != std::string::npos;
		}
		if (!PtyRead(run, 50))
			return run->out.find(text) != std::string::npos;
	}
	return true;
}

void
PtyType(PtyRun *run, const std::string &bytes)
{
	if (write(run->master, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
		ADD_FAILURE() << "cannot type " << Visible(bytes);
}

const RunResult &
PtyFinish(PtyRun *run, int timeoutms)
{
	long long deadline = NowMs() + timeoutms;
	RunResult *r = &run->result;

	if (run->shellcmd >= 0) {
		/* The shell waits for its job, then ends as it ended. */
		close(run->shellcmd);
		close(run->shellreply);
		run->shellcmd = run->shellreply = -1;
	}
	Reap(run->pid, deadline, r, run);
	PtyDrain(run, deadline + 10000);
	close(run->master);
	run->master = -1;
	r->out = run->out;
	return *r;
}
