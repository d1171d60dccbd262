/*
 * What the unit tests share: a fresh folder per test, files written byte for
 * byte, and ways to see what the program writes to standard output.
 */
#ifndef TUNEPIK_UNIT_H
#define TUNEPIK_UNIT_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/internal.h"
#include "tunepik.h"

/*
 * Each test runs in a folder of its own, made fresh and removed afterwards,
 * with the weight tally back at 0; the working directory comes back too.
 */
class InTempDir : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/tunepik-unit-XXXXXX";

		weighted = 0;
		ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		ASSERT_EQ(chdir(tmpl), 0);
	}

	void TearDown() override
	{
		std::error_code ec;

		ASSERT_EQ(chdir(oldcwd), 0);
		std::filesystem::remove_all(dir, ec);
		weighted = 0;
	}

	char oldcwd[4096] = "";
	std::string dir;
};

/* Writes bytes to name exactly, NUL bytes included. */
inline void
WriteFile(const std::string &name, const std::string &bytes)
{
	int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

	ASSERT_GE(fd, 0) << name;
	ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
	close(fd);
}

/* Reads everything left in fd from its start. */
inline std::string
ReadAll(int fd)
{
	std::string s;
	char buf[4096];
	ssize_t n;

	lseek(fd, 0, SEEK_SET);
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, (std::size_t)n);
	return s;
}

/* A scratch file that is already unlinked; only its descriptor remains. */
inline int
ScratchFile()
{
	char path[] = "/tmp/tunepik-out-XXXXXX";
	int fd = mkstemp(path);

	if (fd >= 0)
		unlink(path);
	return fd;
}

/* Runs fn with standard output going to a scratch file, and returns what it wrote. */
inline std::string
CaptureOut(const std::function<void()> &fn)
{
	int fd = ScratchFile(), saved = dup(STDOUT_FILENO);
	std::string out;

	dup2(fd, STDOUT_FILENO);
	fn();
	dup2(saved, STDOUT_FILENO);
	close(saved);
	out = ReadAll(fd);
	close(fd);
	return out;
}

/*
 * Counts the list file (or playlist) called name here, in the test's own
 * process, quietly; returns the count and leaves its checkpoints in marks.
 */
inline std::int64_t
CountQuietly(const char *name, checkpoints *marks)
{
	std::int64_t n = 0;

	CaptureOut([name, marks, &n] { n = ReadList(name, marks, nullptr); });
	dos::fcloseall();
	weighted = 0;
	return n;
}

/* The first 60 bytes made readable in a failure message: "\xNN" for all but printable ASCII. */
inline std::string
Shown(const std::string &bytes)
{
	std::string s;
	char hex[8];

	for (std::size_t i = 0; i < bytes.size() && i < 60; i++) {
		unsigned char c = (unsigned char)bytes[i];

		std::snprintf(hex, sizeof hex, "\\x%02X", c);
		s += c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : hex;
	}
	return bytes.size() > 60 ? s + "..." : s;
}

/* How a body run in a child ended: its exit status (or minus the signal) and its output. */
struct Outcome {
	int status;
	std::string out;
};

/*
 * Runs body in a child process with its standard output captured.  The list
 * reader keeps its streams open for the rest of the run, as the program
 * does, so every test that reads a list file does it in a child of its own.
 * A body that returns ends the child with status 0.
 */
inline Outcome
InChild(const std::function<void()> &body)
{
	int fd = ScratchFile(), wstatus = 0;
	pid_t pid = fork();
	Outcome o = { -1000, "" };

	if (pid == 0) {
		dup2(fd, STDOUT_FILENO);
		body();
		_exit(0);
	}
	if (pid > 0 && waitpid(pid, &wstatus, 0) == pid)
		o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) :
		    -WTERMSIG(wstatus);
	o.out = ReadAll(fd);
	close(fd);
	return o;
}

/*
 * An extended regular expression that matches exactly the text s and
 * nothing around it: the death tests below send the program's standard
 * output to standard error, where EXPECT_EXIT looks.
 */
inline std::string
Exactly(const std::string &s)
{
	std::string re = "^";

	for (char c : s) {
		if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr && c != '\0')
			re += '\\';
		re += c;
	}
	return re + "$";
}

/*
 * Sends standard output where EXPECT_EXIT reads, for the statement of a
 * death test; what the test runner itself still holds for standard output
 * goes out first, so that it cannot turn up among the program's text.
 */
inline void
OutToErr()
{
	std::fflush(stdout);
	dup2(STDERR_FILENO, STDOUT_FILENO);
}

#endif
