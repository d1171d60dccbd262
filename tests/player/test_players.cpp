/*
 * The launcher with real module players: modules written by mkmod are handed
 * to xmp and openmpt123, which render them to WAV files or fail on purpose;
 * the README's line for each player, mikmod's too, on a module that loops;
 * also the manual page as man renders it.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

static const char XMP[] = "/usr/bin/xmp";
static const char OPENMPT[] = "/usr/bin/openmpt123";
static const char MAN[] = "/usr/bin/man";

/* The one line of out that begins with "Now Playing ", line feed included. */
static std::string
NowPlayingLine(const std::string &out)
{
	std::size_t at = out.find("Now Playing ");
	if (at == std::string::npos)
		return "";
	return out.substr(at, out.find('\n', at) + 1 - at);
}

static std::uint32_t
Le32(const std::string &b, std::size_t at)
{
	return (std::uint32_t)(unsigned char)b[at] |
	    (std::uint32_t)(unsigned char)b[at + 1] << 8 |
	    (std::uint32_t)(unsigned char)b[at + 2] << 16 |
	    (std::uint32_t)(unsigned char)b[at + 3] << 24;
}

/*
 * A real WAV file: RIFF/WAVE, a format chunk, and a data chunk within the
 * file that holds sound (not all zero) between one and most seconds long;
 * mkmod's songs last about two.  The RIFF size is not checked: xmp's writer
 * puts 4 bytes too many there, which readers forgive.
 */
static testing::AssertionResult
IsSongWav(const Sandbox &box, const std::string &path, double most = 10.0)
{
	std::string b = ReadFile(box, path);
	if (b.size() < 44)
		return testing::AssertionFailure() << path << " holds " << b.size() << " bytes";
	if (b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
		return testing::AssertionFailure() << path << " has no RIFF/WAVE header";
	std::uint32_t byterate = 0;
	for (std::size_t at = 12; at + 8 <= b.size();) {
		std::string id = b.substr(at, 4);
		std::uint32_t size = Le32(b, at + 4);
		if (at + 8 + size > b.size())
			return testing::AssertionFailure() << path << ": chunk " << id
			    << " runs past the end";
		if (id == "fmt " && size >= 16)
			byterate = Le32(b, at + 8 + 8);
		if (id == "data") {
			if (byterate == 0)
				return testing::AssertionFailure() << path << ": data before format";
			double seconds = (double)size / byterate;
			if (seconds < 1.0 || seconds > most)
				return testing::AssertionFailure() << path << " lasts " << seconds << " s";
			if (b.find_first_not_of('\0', at + 8) >= at + 8 + size)
				return testing::AssertionFailure() << path << " is silent";
			return testing::AssertionSuccess();
		}
		at += 8 + size + (size & 1);
	}
	return testing::AssertionFailure() << path << " has no data chunk";
}

/* Each test gets a fresh folder; the players must be installed (CI installs them). */
class Players : public E2E {
protected:
	void
	SetUp() override
	{
		E2E::SetUp();
		for (const char *p : {XMP, OPENMPT})
			ASSERT_EQ(access(p, X_OK), 0) << p << " is not installed; these tests "
			    "need the Debian packages xmp and openmpt123 "
			    "(apt-get install xmp openmpt123)";
	}
	/*
	 * Writes a module with mkmod at name, inside the test's folder, in the
	 * format its extension names: .s3m, .xm, .it, else MOD.
	 */
	void
	Module(const std::string &name, const std::string &title)
	{
		std::string ext = fs::path(name).extension().string();

		MakeDir(box, fs::path(name).parent_path().string());
		std::vector<std::string> argv = {MKMOD_BIN};
		if (ext == ".s3m" || ext == ".xm" || ext == ".it")
			argv.push_back("-" + ext.substr(1));
		argv.push_back(name);
		argv.push_back(title);
		RunResult r = RunProgram(box, argv);
		ASSERT_EQ(r.status, 0) << "mkmod " << name << ": " << Describe(r);
	}
};

/*
 * xmp renders the chosen module to a WAV file and the run ends with xmp's
 * status, whichever way the module was found: a mask here, a mask with a
 * relative or an absolute directory written with '\' (the player gets the
 * Linux path, spaces and all, as one argument), a list entry.
 */
TEST_F(Players, XmpRendersTheChosenModuleToWav)
{
	struct Case {
		std::string file;       /* the module, under the test's folder */
		std::vector<std::string> args;
		std::string list;       /* songs.rnd, when not empty */
		std::string shown;      /* the path in the now-playing line */
	};
	std::string absdir = Separated(box.dir, '\\') + "\\abs dir\\";
	const std::vector<Case> cases = {
		{"tune.mod", {"*.mod"}, "", "tune.mod"},
		{"songs/Blue Moon.mod", {"songs\\*.mod"}, "", "songs\\Blue Moon.mod"},
		{"abs dir/Far Away.mod", {absdir + "*.MOD"}, "", absdir + "Far Away.mod"},
		{"deep/inner/x.s3m", {"-@songs.rnd"}, "deep\\inner\\x.s3m 3\n",
		    "deep\\inner\\x.s3m"},
		{"tune.xm", {"*.xm"}, "", "tune.xm"},
		{"tune.it", {"*.it"}, "", "tune.it"},
	};
	WriteFile(box, "TUNEPIK.CFG", "/usr/bin/xmp\n[-q -d wav -o out.wav]\n");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		ASSERT_NO_FATAL_FAILURE(Module(c.file, "Rendered"));
		if (!c.list.empty())
			WriteFile(box, "songs.rnd", c.list);
		std::vector<std::string> args = {"-w0"};
		args.insert(args.end(), c.args.begin(), c.args.end());

		RunResult r = Launch(box, args);
		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(NowPlayingLine(r.out), "Now Playing " + c.shown + ": \"Rendered\"\n")
		    << Describe(r);
		EXPECT_TRUE(IsSongWav(box, "out.wav")) << Describe(r);
		for (const std::string &f : {std::string("out.wav"), c.file, std::string("songs.rnd")})
			fs::remove(fs::path(box.dir) / f);
	}
}

/*
 * A real player's failure comes back as the run's status: openmpt123 --render
 * refuses to overwrite the WAV it would write (status 1), xmp refuses an
 * option it does not know (status 255).  The launcher itself has nothing to
 * say after the now-playing line, so the status is the player's own.
 */
TEST_F(Players, PlayerStatusBecomesTheRunsStatus)
{
	struct Case {
		const char *what;
		std::string config;
		bool wavthere;          /* x.mod.wav exists before the run */
		int status;
		const char *playersays; /* on standard error, or nullptr */
	};
	const std::vector<Case> cases = {
		{"openmpt123 renders", "/usr/bin/openmpt123\n[-q --render]\n", false, 0, nullptr},
		{"openmpt123 will not overwrite", "/usr/bin/openmpt123\n[-q --render]\n", true, 1,
		    "already exists"},
		{"xmp with an unknown option", "/usr/bin/xmp\n[--no-such-option -d null]\n", false,
		    255, nullptr},
	};
	const std::string kept = "an earlier rendering, not to be overwritten";
	ASSERT_NO_FATAL_FAILURE(Module("x.mod", "Refused"));
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		WriteFile(box, "TUNEPIK.CFG", c.config);
		fs::remove(box.dir + "/x.mod.wav");
		if (c.wavthere)
			WriteFile(box, "x.mod.wav", kept);

		RunResult r = Launch(box, {"-w0", "x.mod"});
		EXPECT_EQ(r.status, c.status) << Describe(r);
		std::string now = "Now Playing x.mod: \"Refused\"\n";
		std::size_t at = r.out.find(now);
		ASSERT_NE(at, std::string::npos) << Describe(r);
		EXPECT_EQ(r.out.find("could not be started"), std::string::npos) << Describe(r);
		if (c.playersays != nullptr) {
			EXPECT_NE(r.err.find(c.playersays), std::string::npos) << Describe(r);
		}
		if (c.wavthere) {
			EXPECT_EQ(ReadFile(box, "x.mod.wav"), kept);
		} else if (c.status == 0) {
			EXPECT_TRUE(IsSongWav(box, "x.mod.wav"));
		}
	}
}

/*
 * The song name that mkmod writes is the title in the now-playing line, byte
 * for byte, and the same name that xmp (player 1) and openmpt123 (player 2)
 * read from the module, in every format mkmod writes: each name as long as
 * its format holds, the XM name padded with blanks.
 */
TEST_F(Players, NowPlayingShowsTheSongName)
{
	struct Case {
		std::string file, title;
	};
	const std::vector<Case> cases = {
		{"short.mod", "Hello World"},
		{"full.mod", "ABCDEFGHIJ0123456789"},
		{"marks.mod", "Say \"hi\" & <go> 100%"},
		{"blank.mod", ""},
		{"scream.s3m", "Scream Tracker song"},
		{"long.s3m", "A title of twenty-seven, ok"},
		{"fast.xm", "Bomberclone"},
		{"full.xm", "ABCDEFGHIJ0123456789"},
		{"blank.xm", ""},
		{"impulse.it", "Gargl by |Mordre"},
		{"full.it", "A title of twenty-six, yes"},
	};
	struct Player {
		int number;
		std::string says;       /* what the player prints before the name */
		bool tostderr;
	};
	const std::vector<Player> players = {
		{1, "Module name  : ", true},
		{2, "Title......: ", false},
	};
	WriteFile(box, "TUNEPIK.CFG", "/usr/bin/xmp\n[--load-only]\n/usr/bin/openmpt123\n[--info]\n");
	for (const Case &c : cases) {
		ASSERT_NO_FATAL_FAILURE(Module(c.file, c.title));
		for (const Player &p : players) {
			SCOPED_TRACE(c.file + " with player " + std::to_string(p.number));
			RunResult r = Launch(box, {"-w0", "-p" + std::to_string(p.number), c.file});
			EXPECT_EQ(r.status, 0) << Describe(r);
			EXPECT_EQ(NowPlayingLine(r.out), "Now Playing " + c.file + ": \"" + c.title +
			    "\"\n") << Describe(r);
			EXPECT_NE((p.tostderr ? r.err : r.out).find(p.says + c.title + "\n"),
			    std::string::npos) << Describe(r);
		}
	}
}

/* How long mkmod's song lasts: 16 rows at speed 6 and tempo 125. */
constexpr double SONG = 1.92;

/* One row of the README's player table: the player's name, its player line and parameter line. */
struct PlayerRow {
	std::string name, line, params;
};

/* Returns the README's row for the player name; line is empty when there is none. */
static PlayerRow
ReadmeRow(const std::string &name)
{
	std::ifstream in(README);
	std::string prefix = "| " + name + " | `", text;
	PlayerRow row = {name, "", ""};

	while (std::getline(in, text)) {
		if (text.rfind(prefix, 0) != 0)
			continue;
		std::size_t a = prefix.size(), b = text.find("` | `", a);
		std::size_t c = b == std::string::npos ? b : text.find("` |", b + 5);
		if (c == std::string::npos)
			break;
		row.line = text.substr(a, b - a);
		row.params = text.substr(b + 5, c - b - 5);
	}
	return row;
}

/* What makes each player write a WAV file in the test's folder instead of playing. */
static std::string
RenderOptions(const Sandbox &box, const std::string &name)
{
	if (name == "xmp")
		return "-d wav -o out.wav";
	if (name == "openmpt123")
		return "--batch -o out.wav";
	/* mikmod numbers its drivers as it was built; its list names the disk writer. */
	RunResult r = RunProgram(box, {"/usr/bin/mikmod", "-n"});
	std::istringstream lines(r.out);
	for (std::string l; std::getline(lines, l);)
		if (l.find("Wav disk writer") != std::string::npos)
			return "-d " + std::to_string(std::atoi(l.c_str())) + ",file=out.wav";
	return "";
}

/* Each row needs only its own player: one that is not installed is skipped, not failed. */
class PlayerTable : public E2E, public testing::WithParamInterface<const char *> {};

/*
 * Each player line of the README's table, as written, plays a module that
 * jumps back to its start once and ends: the rendering lasts less than two
 * passes of the song.  A player that loops renders until the run is killed.
 * (mikmod finds its settings file by the account, not by HOME; its line
 * keeps the file out, so the run neither depends on it nor changes it.)
 */
TEST_P(PlayerTable, LineEndsOnALoopingModule)
{
	PlayerRow row = ReadmeRow(GetParam());
	RunOptions opt;

	ASSERT_FALSE(row.line.empty()) << "README.md has no player table row for " << row.name;
	ASSERT_TRUE(row.params.size() >= 2 && row.params.front() == '[' && row.params.back() == ']')
	    << row.params;
	/* The example TUNEPIK.CFG says the same, and the installed one with the name bare. */
	EXPECT_NE(ReadFile(box, README).find("\n    " + row.line + "\n    " + row.params + "\n"),
	    std::string::npos) << row.name << "'s lines differ in the README's example";
	EXPECT_NE(ReadFile(box, DEFAULT_CONFIG).find("\n" + row.name + "\n" + row.params + "\n"),
	    std::string::npos) << row.name << "'s lines differ in " << DEFAULT_CONFIG;
	if (access(row.line.c_str(), X_OK) != 0)
		GTEST_SKIP() << row.line << " is not installed, so its line is not checked "
		    "(Debian: apt-get install " << row.name << ")";
	ASSERT_EQ(RunProgram(box, {MKMOD_BIN, "-loop", "loop.mod", "Loop"}).status, 0);
	std::string render = RenderOptions(box, row.name);
	ASSERT_NE(render, "") << "no way to make " << row.name << " write a WAV file";
	WriteFile(box, "TUNEPIK.CFG", row.line + "\n" +
	    row.params.substr(0, row.params.size() - 1) + " " + render + "]\n");
	opt.timeoutms = 30000;
	RunResult r = Launch(box, {"-w0", "loop.mod"}, opt);

	EXPECT_FALSE(r.timedout) << row.name << " was still playing after 30 s";
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_TRUE(IsSongWav(box, "out.wav", 2 * SONG)) << Describe(r);
}

/*
 * The module of the test above does jump back: mikmod told to follow jumps
 * back (-l) plays it on until it is killed, though it ends the same song
 * written without the jump.
 */
class Mikmod : public E2E {};

TEST_F(Mikmod, LoopingModuleRepeatsWhenJumpsAreFollowed)
{
	const std::string mikmod = "/usr/bin/mikmod";
	RunOptions opt;

	if (access(mikmod.c_str(), X_OK) != 0)
		GTEST_SKIP() << mikmod << " is not installed (Debian: apt-get install mikmod)";
	ASSERT_EQ(RunProgram(box, {MKMOD_BIN, "-loop", "loop.mod", "Loop"}).status, 0);
	ASSERT_EQ(RunProgram(box, {MKMOD_BIN, "once.mod", "Once"}).status, 0);
	std::istringstream render(RenderOptions(box, "mikmod"));
	std::vector<std::string> argv = {mikmod, "-q", "-norc", "-p0", "-l"};
	for (std::string w; render >> w;)
		argv.push_back(w);
	opt.timeoutms = 3000;

	argv.push_back("once.mod");
	RunResult once = RunProgram(box, argv, opt);
	EXPECT_FALSE(once.timedout);
	EXPECT_TRUE(IsSongWav(box, "out.wav", 2 * SONG)) << Describe(once);
	argv.back() = "loop.mod";
	RunResult loop = RunProgram(box, argv, opt);
	EXPECT_TRUE(loop.timedout) << "the module did not loop: " << Describe(loop);
}

INSTANTIATE_TEST_SUITE_P(Readme, PlayerTable, testing::Values("xmp", "openmpt123", "mikmod"),
    [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

class ManualPage : public E2E {};

/*
 * man renders the page at 80 columns without one warning, and every line
 * fits, in ASCII (a fresh machine's locale) as in UTF-8.
 */
TEST_F(ManualPage, RendersWithoutWarnings)
{
	RunOptions opt;

	ASSERT_EQ(access(MAN, X_OK), 0) << MAN << " is missing: install the Debian package man-db";
	opt.env = {"MANWIDTH=80", "LC_ALL=C"};
	RunResult ascii = RunProgram(box, {MAN, "--warnings", "-l", MANPAGE}, opt);
	EXPECT_EQ(ascii.status, 0) << Describe(ascii);
	EXPECT_EQ(ascii.err, "") << "in the C locale";
	opt.env = {"MANWIDTH=80", "LC_ALL=C.UTF-8"};
	RunResult r = RunProgram(box, {MAN, "--warnings", "-l", MANPAGE}, opt);
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.err, "");
	for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES",
	    "EXIT STATUS", "EXAMPLES"})
		EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos)
		    << "no section " << section << " in\n" << r.out;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);) {
		std::size_t columns = 0;
		for (unsigned char ch : line)
			columns += (ch & 0xC0) != 0x80;
		EXPECT_LE(columns, 80u) << line;
	}
}
