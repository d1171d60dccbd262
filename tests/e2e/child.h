/*
 * What the runs through pipes (harness.cpp) and through a pseudo-terminal
 * (pty.cpp) share: the child's environment, argument vector and start, the
 * wait for its end, and the reading of a terminal meanwhile.
 */
#ifndef TUNEPIK_E2E_CHILD_H
#define TUNEPIK_E2E_CHILD_H

#include "harness.h"

/*
 * The child's environment: the inherited one with opt.env and the fake
 * player's settings over it (harness.cpp).
 */
std::vector<std::string> ChildEnv(const Sandbox &box, const RunOptions &opt);
/* The launcher's argument vector for args. */
std::vector<std::string> LauncherArgv(const std::vector<std::string> &args);
/*
 * In the child: nothing of the test process beyond 0, 1 and 2 reaches the
 * program; in, when not -1, becomes its standard input.
 */
[[noreturn]] void ExecIn(const Sandbox &box, std::vector<std::string> argv,
    std::vector<std::string> env, const RunOptions &opt, int in);
/* In the child, about to become the launcher: the dispositions and mask that opt asks for. */
void StartWith(const RunOptions &opt);
/* The reading end of a pipe that holds opt.input, or -1 when there is none. */
int FeedInput(const RunOptions &opt);
/* Returns the monotonic clock in milliseconds, for the deadlines of runs. */
long long NowMs();
/*
 * Waits for pid, killing it once deadline (in NowMs) has passed, and notes
 * its end in r, reading the terminal of reading (null for none) meanwhile.
 */
void Reap(pid_t pid, long long deadline, RunResult *r, PtyRun *reading);
/* Reads whatever the terminal has for us within ms milliseconds (pty.cpp).  Returns false at its end. */
bool PtyRead(PtyRun *run, int ms);

#endif
