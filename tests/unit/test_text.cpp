/*
 * Text-mode reading: carriage returns dropped, Ctrl-Z as the end, NUL bytes
 * kept, the limit of a read, and what can be opened at all.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "unit.h"

using Text = InTempDir;

/* Opens name, reads it to the end with limit n, closes it, and returns the pieces. */
static std::vector<std::string>
Pieces(const char *name, int n)
{
	std::vector<std::string> pieces;
	std::vector<char> buf((std::size_t)n + 1);
	dos::FILE *f = dos::fopen(name, "r");

	EXPECT_NE(f, nullptr) << name;
	if (f == nullptr)
		return pieces;
	while (dos::fgets(buf.data(), n, f) != nullptr) {
		pieces.push_back(buf.data());
		if (pieces.size() > 100000)
			break;
	}
	dos::fclose(f);
	return pieces;
}

using V = std::vector<std::string>;

TEST_F(Text, CarriageReturnsCtrlZAndLineEnds)
{
	struct {
		std::string bytes;
		int n;
		V pieces;
	} cases[] = {
		{ "a\nb\n", 80, { "a\n", "b\n" } },
		{ "a\r\nb\r\n", 80, { "a\n", "b\n" } },
		{ "a\rb\r\rc\n\r", 80, { "abc\n" } },             /* CR dropped anywhere */
		{ "\r\r\r", 80, {} },
		{ "x\ny", 80, { "x\n", "y" } },                   /* last line without LF */
		{ "\n\n", 80, { "\n", "\n" } },
		{ "", 80, {} },
		{ "ab\x1A" "cd\n", 80, { "ab" } },                /* 0x1A ends the file */
		{ "line\n\x1A" "more\n", 80, { "line\n" } },
		{ "\x1A" "abc\n", 80, {} },
		{ "a\r\x1A" "b", 80, { "a" } },
		{ "abcdef\n", 4, { "abc", "def", "\n" } },         /* at most n - 1 bytes */
		{ "abc\n", 4, { "abc", "\n" } },
		{ "ab\n", 4, { "ab\n" } },
		{ "a\r\r\rbc\n", 3, { "ab", "c\n" } },            /* dropped CRs take no room */
		{ "abc", 2, { "a", "b", "c" } },
	};

	for (const auto &c : cases) {
		WriteFile("t.txt", c.bytes);
		EXPECT_EQ(Pieces("t.txt", c.n), c.pieces) << '"' << c.bytes << "\" n=" << c.n;
	}
}

/* A line of 79 characters and its line feed, read with the limit 80, comes in two pieces. */
TEST_F(Text, LineOfExactly79CharactersIsTwoPieces)
{
	std::string line(79, 'x');

	WriteFile("t.txt", line + "\n" + std::string(78, 'y') + "\n");
	EXPECT_EQ(Pieces("t.txt", 80), (V{ line, "\n", std::string(78, 'y') + "\n" }));
	WriteFile("t.txt", std::string(200, 'z') + "\n");
	EXPECT_EQ(Pieces("t.txt", 80), (V{ std::string(79, 'z'), std::string(79, 'z'),
	    std::string(42, 'z') + "\n" }));
}

TEST_F(Text, NulBytesAreKept)
{
	char buf[80];
	dos::FILE *f;

	std::memset(buf, '?', sizeof buf);
	WriteFile("t.txt", std::string("ab\0c\r\0\n\0z", 9));
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(dos::fgets(buf, sizeof buf, f), buf);
	EXPECT_EQ(std::memcmp(buf, "ab\0c\0\n", 7), 0);   /* terminator included */
	ASSERT_EQ(dos::fgets(buf, sizeof buf, f), buf);
	EXPECT_EQ(std::memcmp(buf, "\0z", 3), 0);
	EXPECT_EQ(dos::fgets(buf, sizeof buf, f), nullptr);
	dos::fclose(f);

	/* A file of one NUL byte reads as one byte, not as the end. */
	WriteFile("t.txt", std::string(1, '\0'));
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	std::memset(buf, '?', sizeof buf);
	EXPECT_EQ(dos::fgets(buf, sizeof buf, f), buf);
	EXPECT_EQ(std::memcmp(buf, "\0", 2), 0);
	EXPECT_EQ(dos::fgets(buf, sizeof buf, f), nullptr);
	dos::fclose(f);
}

/*
 * The first bytes come as they are, CR, Ctrl-Z and NUL included, however far
 * the text reading has gone; the text reading goes on as if nothing was read.
 */
TEST_F(Text, HeadBytesAreRawAndLeaveTheTextReadingAlone)
{
	const std::string bytes("a\r\nb\0\x1A" "c\n", 8);
	struct {
		std::size_t n;
		std::size_t got;
	} cases[] = { { 0, 0 }, { 3, 3 }, { 8, 8 }, { 48, 8 } };
	char buf[64], line[80];
	dos::FILE *f;

	WriteFile("t.bin", bytes);
	for (const auto &c : cases) {
		f = dos::fopen("t.bin", "r");
		ASSERT_NE(f, nullptr);
		std::memset(buf, '?', sizeof buf);
		EXPECT_EQ(dos::readhead(f, buf, c.n), c.got) << "n=" << c.n;
		EXPECT_EQ(std::string(buf, c.got), bytes.substr(0, c.got)) << "n=" << c.n;
		EXPECT_EQ(buf[c.got], '?') << "n=" << c.n;
		ASSERT_EQ(dos::fgets(line, sizeof line, f), line);
		EXPECT_STREQ(line, "a\n");
		EXPECT_EQ(dos::readhead(f, buf, 2), 2u);
		EXPECT_EQ(std::string(buf, 2), "a\r");
		ASSERT_EQ(dos::fgets(line, sizeof line, f), line);
		EXPECT_EQ(std::memcmp(line, "b\0", 3), 0);
		EXPECT_EQ(dos::fgets(line, sizeof line, f), nullptr);
		dos::fclose(f);
	}
}

/*
 * Over a file much larger than one read of the stream, with CRs, LFs and
 * long lines at every offset, the pieces are what the rules make of the
 * bytes: CRs gone, pieces of at most 79 bytes that end after a line feed.
 */
TEST_F(Text, LargeFileReadsTheSameAcrossRefills)
{
	std::string bytes, clean;
	std::vector<std::string> want;
	unsigned s = 12345;

	for (int i = 0; i < 300000; i++) {
		s = s * 1103515245u + 12345u;
		unsigned r = s >> 16 & 0xFF;
		bytes += r < 20 ? '\r' : r < 26 ? '\n' : (char)('a' + r % 26);
	}
	bytes += std::string(100000, 'L') + "\r\n" + "tail";
	for (char c : bytes)
		if (c != '\r')
			clean += c;
	for (std::size_t i = 0; i < clean.size();) {
		std::size_t end = clean.find('\n', i), n;

		n = end == std::string::npos ? clean.size() - i : end - i + 1;
		n = n > 79 ? 79 : n;
		want.push_back(clean.substr(i, n));
		i += n;
	}
	WriteFile("big.txt", bytes);
	EXPECT_EQ(Pieces("big.txt", 80), want);
}

/*
 * fpeekmore keeps the bytes not yet taken, moved to the buffer's start, and
 * reads on after them: what it gives is always the file from ftell on, up
 * to the end, where it reads nothing more, and fgets reads on from there.
 */
TEST_F(Text, PeekMoreKeepsTheUntakenBytesAndReadsOnAfterThem)
{
	const std::size_t size = 3 * dos::TEXTBUF + 100;
	std::string bytes;
	std::size_t n, total = 0;
	const char *p;
	char buf[80];
	dos::FILE *f;

	for (std::size_t i = 0; i < size; i++)
		bytes += (char)('a' + i % 23);
	WriteFile("t.txt", bytes);
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	p = dos::fpeek(f, &n);
	ASSERT_EQ(n, dos::TEXTBUF);
	/* A full buffer reads nothing more. */
	ASSERT_EQ(dos::fpeekmore(f, &n), p);
	ASSERT_EQ(n, dos::TEXTBUF);
	for (std::size_t keep : { 10, 1, 0, 79, 6 }) {
		dos::fskip(f, n - keep);
		total += n - keep;
		ASSERT_EQ(dos::ftell(f), (std::int64_t)total);
		p = dos::fpeekmore(f, &n);
		ASSERT_EQ(n, std::min(dos::TEXTBUF, size - total)) << keep;
		ASSERT_EQ(std::string(p, n), bytes.substr(total, n)) << keep;
		ASSERT_EQ(dos::ftell(f), (std::int64_t)total);
	}
	/* Nor does the end of the file. */
	dos::fskip(f, 1);
	dos::fpeekmore(f, &n);
	ASSERT_EQ(n, 5u);
	ASSERT_EQ(dos::fgets(buf, sizeof buf, f), buf);
	EXPECT_EQ(std::string(buf), bytes.substr(size - 5));
	EXPECT_EQ(dos::fgets(buf, sizeof buf, f), nullptr);
	dos::fclose(f);
}

/*
 * ftell gives where each piece starts in the file, CRs counted, and reading
 * on from fseek to that place gives the same pieces from there, across
 * refills of the stream too.
 */
TEST_F(Text, ReadingGoesOnFromWhereFtellStood)
{
	std::string bytes = "a\r\n\rb\n" + std::string(100, 'c') + "\r\r\nd\n";
	std::vector<std::int64_t> where;
	std::vector<std::string> pieces;
	char buf[80];
	dos::FILE *f;

	for (int i = 0; i < 5000; i++)
		bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
	WriteFile("t.txt", bytes);
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	for (where.push_back(dos::ftell(f)); dos::fgets(buf, sizeof buf, f) != nullptr;
	    where.push_back(dos::ftell(f)))
		pieces.push_back(buf);
	ASSERT_EQ(pieces.size(), 5005u);
	EXPECT_EQ(where[1], 3);                 /* "a\r\n" */
	EXPECT_EQ(where[2], 6);                 /* "\rb\n" */
	EXPECT_EQ(where[3], 85);                /* 79 of the c */
	EXPECT_EQ(where[4], 109);               /* the rest and "\r\r\n" */
	for (std::size_t i : { 0, 1, 3, 4, 6, 200, 3000, 5004, 5005 }) {
		ASSERT_EQ(dos::fseek(f, where[i]), 0) << i;
		for (std::size_t j = i; j < pieces.size(); j++) {
			ASSERT_EQ(dos::fgets(buf, sizeof buf, f), buf) << i << " " << j;
			ASSERT_EQ(buf, pieces[j]) << i << " " << j;
		}
		EXPECT_EQ(dos::fgets(buf, sizeof buf, f), nullptr);
	}
	dos::fclose(f);
}

/*
 * A stamp tells a file that changed, and none is given for a file that
 * changed too recently to tell a further change in the same tick.
 */
TEST_F(Text, StampTellsAChangeAndIsRefusedWhileFresh)
{
	dos::filestamp before, after;
	dos::FILE *f;

	WriteFile("t.txt", "one\n");
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(dos::fstamp(f, &before), 0);
	usleep(150000);
	ASSERT_EQ(dos::fstamp(f, &before), 1);
	ASSERT_EQ(dos::fstamp(f, &after), 1);
	EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
	WriteFile("t.txt", "two\n");           /* same size, same file */
	EXPECT_EQ(dos::fstamp(f, &after), 0);
	EXPECT_EQ(after.ino, before.ino);
	EXPECT_EQ(after.size, before.size);
	EXPECT_NE(after.mtime, before.mtime);
	dos::fclose(f);
}

TEST_F(Text, OnlyRegularFilesOpen)
{
	ASSERT_EQ(mkdir("adir", 0755), 0);
	ASSERT_EQ(mkfifo("afifo", 0644), 0);
	ASSERT_EQ(symlink("nowhere", "broken"), 0);
	WriteFile("real.txt", "x\n");
	ASSERT_EQ(symlink("real.txt", "link.txt"), 0);

	for (const char *name : { "adir", "broken", "missing", "", "." })
		EXPECT_EQ(dos::fopen(name, "r"), nullptr) << '"' << name << '"';
	/*
	 * A FIFO without a writer must be refused, not waited on.  The open runs
	 * in a child so that an open that blocks fails the test (the alarm ends
	 * the child) instead of hanging it; the alarm is far beyond any wait.
	 */
	Outcome o = InChild([] {
		alarm(60);
		dos::printf("%s", dos::fopen("afifo", "r") == nullptr ? "refused" : "opened");
	});
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.out, "refused");
	for (const char *mode : { "rb", "w", "r+", "" })
		EXPECT_EQ(dos::fopen("real.txt", mode), nullptr) << mode;
	EXPECT_EQ(Pieces("link.txt", 80), V{ "x\n" });
}

/*
 * Reads the list "-" to its end through fgets and tells what it read, or
 * "refused" when it does not open.
 */
static std::string
ReadList()
{
	std::string got;
	char line[4096];
	dos::FILE *f = dos::fopenlist("-");

	if (f == nullptr)
		return "refused";
	while (dos::fgets(line, sizeof line, f) != nullptr)
		got += line;
	dos::fclose(f);
	return got;
}

/*
 * A list on standard input that is no regular file is copied whole, and
 * read the same a second time: from a pipe, from a FIFO with a writer
 * that pauses, and from a socket, which the kernel cannot splice; several
 * times the size of any pipe, so that the copy takes many steps.
 */
TEST_F(Text, ListThatIsNoFileIsCopiedWhole)
{
	struct {
		const char *what;
		int socket;
		std::size_t lines;
		int pause;
	} cases[] = {
		{ "small pipe", 0, 3, 0 },
		{ "pipe of megabytes", 0, 250000, 0 },
		{ "pipe with a pause", 0, 250000, 1 },
		{ "socket of megabytes", 1, 250000, 0 },
	};

	for (const auto &c : cases) {
		std::string list;
		char line[48];

		for (std::size_t i = 0; i < c.lines; i++) {
			std::snprintf(line, sizeof line, "mods\\song%07zu.mod\n", i);
			list += line;
		}
		Outcome o = InChild([&c, &list] {
			int ends[2];
			pid_t writer;

			alarm(60);
			if ((c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends)) != 0)
				_exit(2);
			if ((writer = fork()) == 0) {
				close(ends[0]);
				std::size_t half = list.size() / 2;
				if (write(ends[1], list.data(), half) < 0)
					_exit(1);
				if (c.pause)
					usleep(100000);
				for (std::size_t at = half; at < list.size();) {
					ssize_t n = write(ends[1], list.data() + at, list.size() - at);
					if (n <= 0)
						_exit(1);
					at += (std::size_t)n;
				}
				_exit(0);
			}
			close(ends[1]);
			dup2(ends[0], STDIN_FILENO);
			close(ends[0]);
			std::string first = ReadList(), second = ReadList();
			/* A copy that stopped short leaves the writer blocked: it is not waited for. */
			kill(writer, SIGKILL);
			waitpid(writer, nullptr, 0);
			dos::printf("%s %s", first == list ? "same" : "differs",
			    second == list ? "same" : "differs");
		});
		EXPECT_EQ(o.status, 0) << c.what;
		EXPECT_EQ(o.out, "same same") << c.what;
	}
}

TEST_F(Text, BackslashesInTheNameAreDirectories)
{
	ASSERT_EQ(mkdir("sub", 0755), 0);
	WriteFile("sub/file.txt", "hello\n");
	EXPECT_EQ(Pieces("sub\\file.txt", 80), V{ "hello\n" });
	EXPECT_EQ(Pieces((dir + "\\sub\\file.txt").c_str(), 80), V{ "hello\n" });
}

/* The player must inherit no stream of the program. */
TEST_F(Text, StreamsAreCloseOnExec)
{
	char want[PATH_MAX], link[PATH_MAX], target[PATH_MAX];
	dos::FILE *f;
	DIR *fds;
	struct dirent *d;
	int found = 0;

	WriteFile("t.txt", "x\n");
	ASSERT_NE(realpath("t.txt", want), nullptr);
	f = dos::fopen("t.txt", "r");
	ASSERT_NE(f, nullptr);
	fds = opendir("/proc/self/fd");
	ASSERT_NE(fds, nullptr);
	while ((d = readdir(fds)) != nullptr) {
		ssize_t n;

		if (d->d_name[0] == '.')
			continue;
		std::snprintf(link, sizeof link, "/proc/self/fd/%s", d->d_name);
		n = readlink(link, target, sizeof target - 1);
		if (n < 0)
			continue;
		target[n] = '\0';
		if (std::strcmp(target, want) != 0)
			continue;
		found++;
		EXPECT_NE(fcntl(std::atoi(d->d_name), F_GETFD) & FD_CLOEXEC, 0);
	}
	closedir(fds);
	dos::fclose(f);
	EXPECT_EQ(found, 1);
}

/* Streams come from a fixed table; closing one must give its slot back. */
TEST_F(Text, ClosedStreamsCanBeOpenedAgain)
{
	WriteFile("t.txt", "x\n");
	for (int i = 0; i < 100; i++) {
		dos::FILE *f = dos::fopen("t.txt", "r");

		ASSERT_NE(f, nullptr) << i;
		dos::fclose(f);
	}
	/* A stream opened again reads from the start, with nothing left of the last one. */
	EXPECT_EQ(Pieces("t.txt", 80), V{ "x\n" });
	WriteFile("u.txt", "abc\x1A");
	EXPECT_EQ(Pieces("u.txt", 80), V{ "abc" });
	EXPECT_EQ(Pieces("t.txt", 80), V{ "x\n" });
}
