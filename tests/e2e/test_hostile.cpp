/*
 * Hostile input, end to end: list files, configuration files and modules of
 * random bytes, strange file names and masks, and files that are not regular
 * files.  Every run must end with a status of its own, never by a signal,
 * with the message that goes with that status, and on standard error only
 * the lines that tell what was wrong and that repeat that message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "harness.h"

/* The fake player's status, told apart from every status of the launcher's own. */
constexpr int PLAYED = 42;
constexpr int ROUNDS = 40;

/* The last line of the output, line feed included. */
static std::string
LastLine(const std::string &out)
{
	std::size_t end = out.size() > 0 ? out.size() - 1 : 0;
	std::size_t start = out.rfind('\n', end > 0 ? end - 1 : 0);

	if (end == 0 || start == std::string::npos)
		return out;
	return out.substr(start + 1);
}

static bool
EndsWith(const std::string &s, const std::string &tail)
{
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/*
 * Tells whether line, read from standard error, repeats the failure that a
 * run which printed out ended with: the text of a line of out (which may go
 * on past a line feed in a name), control characters shown as '?', its
 * full stop taken off, and perhaps a reason or a note after it; the
 * player's name is quoted there.
 */
static bool
Repeats(const std::string &out, const std::string &line)
{
	std::string told, shown = out, text;
	std::vector<std::size_t> cuts;
	std::size_t at, cut;

	if (line.rfind("tunepik: ", 0) != 0)
		return false;
	told = line.substr(9);
	if (told.rfind("The player '", 0) == 0 &&
	    (at = told.find("' could not be started: ")) != std::string::npos)
		told = "The player " + told.substr(12, at - 12) + told.substr(at + 1);
	for (char &c : shown)
		if ((unsigned char)c < 0x20 || c == 0x7F)
			c = '?';
	cuts.push_back(told.size());
	for (const char *after : { ": ", " (" })
		for (cut = told.find(after); cut != std::string::npos; cut = told.find(after, cut + 1))
			cuts.push_back(cut);
	for (std::size_t end : cuts) {
		text = told.substr(0, end);
		for (at = 0; at < out.size(); at = out.find('\n', at) + 1) {
			if (shown.compare(at, text.size(), text) == 0 && (at + text.size() == out.size() ||
			    shown[at + text.size()] == '?' || (shown[at + text.size()] == '.' &&
			    at + text.size() + 1 < out.size() && out[at + text.size() + 1] == '\n')))
				return true;
			if (out.find('\n', at) == std::string::npos)
				break;
		}
	}
	return false;
}

/*
 * Tells whether line, read from standard error, names a mask that the run
 * which printed out searched for, and a reason: "tunepik: ", the mask,
 * control characters shown as '?', ": " and the reason.
 */
static bool
NamesAMask(const std::string &out, const std::string &line)
{
	std::string shown = "\n" + out, told;
	std::size_t cut;

	if (line.rfind("tunepik: ", 0) != 0)
		return false;
	told = line.substr(9);
	for (char &c : shown)
		if ((unsigned char)c < 0x20 || c == 0x7F)
			c = '?';
	for (cut = told.find(": "); cut != std::string::npos; cut = told.find(": ", cut + 1))
		if (shown.find("?Searching for " + told.substr(0, cut) + "?") != std::string::npos)
			return true;
	return false;
}

/*
 * Returns "" when the run ended as the launcher ends, with the message of its
 * status last, else what is wrong.
 */
static std::string
BadEnding(const RunResult &r, const PlayerRecord &rec)
{
	static const char *const ones[] = {
		"0 files found.\n", "What gives?\n", "Whatever it was you did, stop it!\n",
		"Please consult Tunepik.Doc for information.\n", "or add more players.\n",
		"more than 17 parameters.\n", "Please see Tunepik.Doc for more complete information\n",
		"Please fix whatever's wrong and try again.\n",
	};

	std::string out = r.out, line;

	if (r.timedout || r.signal != 0)
		return Describe(r);
	/*
	 * Standard error tells, a line each, what was wrong with an argument, a
	 * mask or a file, and then, where the run ended with a failure of its
	 * own, that failure again.
	 */
	std::istringstream err(r.err);
	while (std::getline(err, line))
		if (line.rfind("tunepik: ", 0) != 0 || (line.find(" unknown option '") == std::string::npos &&
		    line.find("' takes its number in the same argument") == std::string::npos &&
		    line.find(" there is no player number ") == std::string::npos &&
		    line.find(": not used: ") == std::string::npos && !NamesAMask(r.out, line) &&
		    (r.status == PLAYED || !Repeats(r.out, line))))
			return "standard error: " + Visible(r.err);
	/* A message's last line may be followed by one that says more. */
	if (LastLine(out).rfind("(read ", 0) == 0 || LastLine(out).rfind("(its weights add up to ", 0) == 0)
		out.resize(out.size() - LastLine(out).size());
	if (r.out.compare(0, BANNER.size(), BANNER) != 0)
		return "no banner";
	switch (r.status) {
	case PLAYED:
		if (!rec.present)
			return "status 42 but the player did not run";
		if (r.out.find("\nNow Playing ") == std::string::npos)
			return "the player ran without a now-playing line";
		return "";
	case 1:
		for (const char *t : ones)
			if (EndsWith(out, t))
				return "";
		return "status 1 without its message: " + Visible(LastLine(out));
	case 255:
		if (LastLine(r.out).rfind("There was an error opening the list-file ", 0) == 0)
			return "";
		return "status 255 without its message";
	case 126:
	case 127:
		if (r.out.find("\nThe player ") != std::string::npos &&
		    r.out.find(" could not be started: ") != std::string::npos)
			return "";
		return "status " + std::to_string(r.status) + " without its message";
	}
	return "status " + std::to_string(r.status) + " is in no table";
}

/* Bytes of the kinds that break readers: delimiters, line ends, NUL, Ctrl-Z, high bytes. */
static char
HostileByte(std::mt19937 &rng)
{
	static const std::string delims = " ,;[]/\t";
	int kind = (int)(rng() % 100);

	if (kind < 35)
		return (char)('a' + rng() % 26);
	if (kind < 45)
		return (char)('0' + rng() % 10);
	if (kind < 50)
		return "+-."[rng() % 3];
	if (kind < 62)
		return delims[rng() % delims.size()];
	if (kind < 72)
		return '\n';
	if (kind < 78)
		return '\r';
	if (kind < 82)
		return '\0';
	if (kind < 85)
		return '\x1A';
	if (kind < 90)
		return (char)(1 + rng() % 31);
	return (char)(0x7F + rng() % 0x81);
}

/* Random text: hostile bytes, names of real modules, and now and then a line of 100,000 characters. */
static std::string
HostileText(std::mt19937 &rng, const std::vector<std::string> &names)
{
	std::string s;
	int pieces = (int)(rng() % 30);

	for (int i = 0; i < pieces; i++) {
		int what = (int)(rng() % 10);

		if (what < 3 && !names.empty())
			s += names[rng() % names.size()];
		else if (what == 3 && rng() % 4 == 0)
			s += std::string(100000, (char)('a' + rng() % 26));
		else {
			int n = (int)(rng() % 40);
			for (int k = 0; k < n; k++)
				s += HostileByte(rng);
		}
		if (rng() % 3 == 0)
			s += '\n';
	}
	return s;
}

/* How many lines of at most 79 characters the text-mode reader finds. */
static long
ExpectedEntries(const std::string &text)
{
	std::string s;
	long n = 0;

	for (char c : text) {
		if (c == '\x1A')
			break;
		if (c != '\r')
			s += c;
	}
	for (std::size_t i = 0; i < s.size(); n++) {
		std::size_t lf = s.find('\n', i), end = i + 79;

		if (lf != std::string::npos && lf < end)
			end = lf + 1;
		i = end;
	}
	return n;
}

TEST_F(E2E, RandomListFilesEndWithATableStatus)
{
	std::mt19937 rng(20240611);
	RunOptions opt;

	WriteConfigAndSong(box);
	WriteFile(box, "b c.mod", MODULE);
	opt.playerstatus = PLAYED;
	for (int round = 0; round < ROUNDS; round++) {
		std::string text = HostileText(rng, { "A.MOD", "A.MOD 3", "b c.mod", "A.MOD -2",
		    "A.MOD,40000", "mods\\A.MOD" });
		WriteFile(box, "r.lst", text);
		std::vector<std::string> args = { "-w0", "-@r.lst" };
		if (round % 2 == 1)
			args.push_back("*.mod");
		RunResult r = Launch(box, args, opt);
		PlayerRecord rec = ReadRecord(box);

		SCOPED_TRACE("round " + std::to_string(round));
		EXPECT_EQ(BadEnding(r, rec), "") << Visible(r.out.substr(0, 2000));
		std::string count = "The file r.lst contained " +
		    std::to_string(ExpectedEntries(text)) + " files.\n";
		EXPECT_NE(r.out.find(count), std::string::npos) << Visible(r.out.substr(0, 2000));
		if (rec.present) {
			ASSERT_EQ(rec.argv.size(), 2u);
			EXPECT_TRUE(rec.argv[1] == "A.MOD" || rec.argv[1] == "b c.mod") << rec.argv[1];
		}
	}
}

TEST_F(E2E, RandomConfigFilesEndWithATableStatus)
{
	std::mt19937 rng(7);
	RunOptions opt;

	WriteFile(box, "A.MOD", MODULE);
	opt.playerstatus = PLAYED;
	for (int round = 0; round < ROUNDS; round++) {
		std::string cfg = HostileText(rng, { FakePlayer(), "[-a -b]", "[", "abc" });
		if (round % 2 == 0)
			cfg = FakePlayer() + "\n" + cfg;
		WriteFile(box, "TUNEPIK.CFG", cfg);
		std::string p = "-p" + std::to_string(1 + rng() % 3);
		RunResult r = Launch(box, { "-w0", p }, opt);
		PlayerRecord rec = ReadRecord(box);

		SCOPED_TRACE("round " + std::to_string(round) + " " + p);
		EXPECT_EQ(BadEnding(r, rec), "") << Visible(r.out.substr(0, 2000));
		if (!rec.present)
			continue;
		/* The player is the one reported, and its parameters are whole words. */
		EXPECT_NE(r.out.find("Using player number " + p.substr(2) + ", " + rec.argv[0] + "\n"),
		    std::string::npos);
		ASSERT_GE(rec.argv.size(), 2u);
		EXPECT_LE(rec.argv.size(), 19u);
		EXPECT_EQ(rec.argv.back(), "A.MOD");
		for (std::size_t i = 1; i + 1 < rec.argv.size(); i++) {
			EXPECT_FALSE(rec.argv[i].empty());
			EXPECT_EQ(rec.argv[i].find_first_of(std::string(" ]\r\n\0", 5)),
			    std::string::npos) << Visible(rec.argv[i]);
		}
	}
}

/* The title the now-playing line shows for a module, or "" with no title. */
static std::string
ExpectedTail(const std::string &module)
{
	std::string got, title;

	for (std::size_t i = 0; i < module.size() && got.size() < 20; i++) {
		char c = module[i];

		if (c == '\r')
			continue;
		if (c == '\x1A')
			break;
		got += c;
		if (c == '\n')
			break;
	}
	if (got.empty())
		return "\n";
	title = got.substr(0, got.find('\0'));
	for (unsigned char c : title)
		if (c < 0x20 || c >= 0x7F)
			return "\n";
	return ": \"" + title + "\"\n";
}

TEST_F(E2E, ModulesOfRandomBytesShowATitleOnlyWhenItIsPrintable)
{
	std::mt19937 rng(1999);
	RunOptions opt;

	WriteConfig(box);
	opt.playerstatus = PLAYED;
	for (int round = 0; round < ROUNDS; round++) {
		std::string module;
		int n = (int)(rng() % 48);

		/* Half the modules start with printable text, so that titles are shown too. */
		for (int i = 0; i < n; i++)
			module += round % 2 == 0 && i < 12 ? (char)(' ' + rng() % 95) : HostileByte(rng);
		WriteFile(box, "T.MOD", module);
		RunResult r = Launch(box, { "-w0" }, opt);
		PlayerRecord rec = ReadRecord(box);

		SCOPED_TRACE("round " + std::to_string(round) + ": " + Visible(module));
		EXPECT_EQ(r.status, PLAYED) << Describe(r);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(Visible(LastLine(r.out)), Visible("Now Playing T.MOD" + ExpectedTail(module)));
		EXPECT_TRUE(rec.present);
	}
}

struct NameCase {
	const char *what;
	std::string name;
	bool listable;          /* a list entry can name it: no delimiters in it */
};

class HostileName : public E2E, public ::testing::WithParamInterface<NameCase> {};

/* Whatever the name holds, it reaches the player whole, through a mask and through a list. */
TEST_P(HostileName, ReachesThePlayerUnchanged)
{
	const NameCase &c = GetParam();
	RunOptions opt;

	WriteConfig(box);
	WriteFile(box, "d/" + c.name, MODULE);
	opt.playerstatus = PLAYED;
	RunResult r = Launch(box, { "-w0", "d/*" }, opt);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, PLAYED) << Describe(r);
	EXPECT_EQ(Visible(r.out.substr(r.out.find("1 files found.\n") + 15)),
	    Visible("Now Playing d/" + c.name + ": \"My Song\"\n"));
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "d/" + c.name }));
	if (!c.listable)
		return;
	WriteFile(box, "n.lst", "d\\" + c.name + " 2\n");
	r = Launch(box, { "-w0", "-@n.lst" }, opt);
	rec = ReadRecord(box);
	EXPECT_EQ(r.status, PLAYED) << Describe(r);
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "d/" + c.name }));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, ::testing::Values(
    NameCase{ "spaces", " a  b .mod", false },
    NameCase{ "brackets", "[Artist] - Song (1993).mod", false },
    NameCase{ "control_bytes", "\x01\x02\x1b[0m\x7f.mod", false },
    NameCase{ "control_bytes_listable", "\x01\x02\x1b" "c\x7f.mod", true },
    NameCase{ "newline", "two\nlines.mod", false },
    NameCase{ "tab", "tab\there.mod", true },
    NameCase{ "utf8", "Fran\xC3\xA7" "ais_\xE2\x99\xAA.mod", true },
    NameCase{ "latin1", "caf\xE9\xFF.mod", true },
    NameCase{ "stars_and_marks", "*?*.mod", true },
    NameCase{ "percent", "%s%d%n.mod", true },
    NameCase{ "quotes", "\"it's\".mod", true },
    NameCase{ "dash", "-p0", true },
    NameCase{ "long", std::string(250, 'x') + ".mod", false },
    NameCase{ "long_listable", std::string(70, 'x') + ".mod", true },
    NameCase{ "no_extension", "README", true },
    NameCase{ "many_dots", "a.b.c..mod", true }),
    [](const ::testing::TestParamInfo<NameCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, NamesThatCannotBeCandidatesAreNotFound)
{
	/* Hidden files, names with a backslash, folders, FIFOs and broken links never count. */
	WriteConfig(box);
	WriteFile(box, "d/.hidden.mod", MODULE);
	WriteFile(box, "d/back\\slash.mod", MODULE);
	MakeDir(box, "d/folder.mod");
	ASSERT_EQ(mkfifo((box.dir + "/d/pipe.mod").c_str(), 0644), 0);
	ASSERT_EQ(symlink("nowhere", (box.dir + "/d/broken.mod").c_str()), 0);
	ASSERT_EQ(symlink(".", (box.dir + "/d/loop.mod").c_str()), 0);
	RunResult r = Launch(box, { "-w0", "d/*" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Searching for d/*\n0 files found.\n");
}

TEST_F(E2E, LinkToAModuleIsACandidate)
{
	WriteConfig(box);
	WriteFile(box, "real/x.bin", MODULE);
	MakeDir(box, "d");
	ASSERT_EQ(symlink("../real/x.bin", (box.dir + "/d/link.mod").c_str()), 0);
	RunResult r = Launch(box, { "-w0", "d/*" });

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), "d/link.mod" }));
}

struct SpecialCase {
	const char *what;
	std::vector<std::string> args;
	int status;
	std::string last;       /* the last line of the output */
};

class SpecialFile : public E2E, public ::testing::WithParamInterface<SpecialCase> {};

/*
 * A FIFO or folder where a module is expected, or a folder where a list is,
 * is refused at once: nothing blocks on it.  A list from a device is read.
 */
TEST_P(SpecialFile, IsRefusedWithoutBlocking)
{
	WriteConfigAndSong(box);
	ASSERT_EQ(mkfifo((box.dir + "/fifo").c_str(), 0644), 0);
	MakeDir(box, "folder");
	WriteFile(box, "fifo.lst", "fifo\n");
	WriteFile(box, "folder.lst", "folder\n");
	RunResult r = Launch(box, GetParam().args);

	EXPECT_EQ(r.status, GetParam().status) << Describe(r);
	EXPECT_EQ(Visible(LastLine(r.out)), Visible(GetParam().last));
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialFile, ::testing::Values(
    SpecialCase{ "folder_as_list", { "-w0", "-@folder" }, 255,
        "There was an error opening the list-file folder\n" },
    SpecialCase{ "fifo_as_module", { "-w0", "-@fifo.lst" }, 1,
        "Whatever it was you did, stop it!\n" },
    SpecialCase{ "folder_as_module", { "-w0", "-@folder.lst" }, 1,
        "Whatever it was you did, stop it!\n" },
    SpecialCase{ "dev_null_as_list", { "-w0", "-@\\dev\\null" }, 1, "0 files found.\n" }),
    [](const ::testing::TestParamInfo<SpecialCase> &i) { return std::string(i.param.what); });

TEST_F(E2E, FifoAsConfigIsRefusedWithoutBlocking)
{
	ASSERT_EQ(mkfifo((box.dir + "/TUNEPIK.CFG").c_str(), 0644), 0);
	RunResult r = Launch(box, { "-w0" });

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + NoConfig(box, "Invalid argument"));
}

TEST_F(E2E, StrangeMasksEndWithATableStatus)
{
	std::mt19937 rng(424242);
	RunOptions opt;
	std::vector<std::vector<std::string>> runs = {
		{ "" }, { "*" }, { "**" }, { "\\" }, { "x\\" }, { "d/" }, { "d//*" }, { "d\\\\*" },
		{ "." }, { ".." }, { "*/*" }, { "?" }, { "[" }, { "*[*" },
		{ std::string(5000, 'a') + "*" }, { std::string(5000, '*') },
		{ std::string(300, '?') + ".mod" }, { "d/" + std::string(4000, 'x') + "/*" },
		{ "nodir/*.mod" }, { "A.MOD/*" }, { "-w" }, { "-w99999999999999999999" },
		{ "-p99999999999999999999" }, { "-@" + std::string(5000, 'l') },
	};

	WriteConfigAndSong(box);
	WriteFile(box, "d/[x].mod", MODULE);
	for (int i = 0; i < ROUNDS / 2; i++) {
		std::vector<std::string> args;
		int n = 1 + (int)(rng() % 3);

		for (int k = 0; k < n; k++) {
			std::string a;
			int len = (int)(rng() % 12);

			for (int j = 0; j < len; j++)
				a += rng() % 3 == 0 ? "*?"[rng() % 2] : HostileByte(rng);
			args.push_back(a);
		}
		runs.push_back(args);
	}
	opt.playerstatus = PLAYED;
	for (std::vector<std::string> args : runs) {
		args.insert(args.begin(), "-w0");
		RunResult r = Launch(box, args, opt);
		PlayerRecord rec = ReadRecord(box);

		EXPECT_EQ(BadEnding(r, rec), "") << Visible(args.back().substr(0, 80)) << "\n"
		    << Visible(r.out.substr(0, 2000));
	}
}
