/*
 * The title on the now-playing line: the module library's song name for the
 * formats it knows, packed modules included, with the first line of text for
 * a MOD and any other file; and, on a system without the library, the song
 * names read by hand behind the signatures of XM, IT, S3M and MTM.
 */
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "harness.h"

#ifndef NOXMP_LIB
#error NOXMP_LIB names the library that hides the module library
#endif
#ifndef MKMOD_BIN
#error MKMOD_BIN names the module writer
#endif

/* The shortest module the library knows: the hand-made headers below are padded to it. */
constexpr std::size_t MODULEMIN = 256;

/* A string literal with every byte of it, NULs included. */
template <std::size_t N>
static std::string
Raw(const char (&s)[N])
{
	return std::string(s, N - 1);
}

/* field, cut or padded with NULs to n bytes. */
static std::string
Field(const std::string &field, std::size_t n)
{
	return (field + std::string(n, '\0')).substr(0, n);
}

/* The start of a FastTracker 2 module: signature, name, 0x1A, tracker, version. */
static std::string
Xm(const std::string &name)
{
	return "Extended Module: " + Field(name, 20) + "\x1A" + Field("FastTracker v2.00", 20) +
	    Raw("\x04\x01\x14\x01\0\0") + std::string(MODULEMIN, '\0');
}

/* The start of an Impulse Tracker module: signature, name, then counts and flags. */
static std::string
It(const std::string &name)
{
	return "IMPM" + Field(name, 26) + Raw("\x04\x10\x02\0\0\0\0\0\0\0\x14\x02\x14\x02") +
	    std::string(MODULEMIN, '\x20');
}

/* The start of a Scream Tracker 3 module: name, 0x1A, type, counts, "SCRM" at 44. */
static std::string
S3m(const std::string &name)
{
	return Field(name, 28) + Raw("\x1A\x10\0\0\x02\0\x01\0\x01\0\0\0\x20\x13\x02\0") +
	    "SCRM" + Raw("\x40\x06\x7D\xB0\x10") + std::string(MODULEMIN, '\0');
}

/* The start of a MultiTracker module: signature and version, name, counts. */
static std::string
Mtm(const std::string &name)
{
	return "MTM\x10" + Field(name, 20) + std::string(MODULEMIN, '\x01');
}

struct FormatCase {
	const char *what;
	std::string file;       /* the module's name, which is also the mask */
	std::string module;
	std::string tail;       /* what follows "Now Playing " and the name */
};

class FormatTitle : public E2E, public ::testing::WithParamInterface<FormatCase> {};

/* Without the module library, its formats keep the titles the launcher reads by hand. */
TEST_P(FormatTitle, ShowsTheSongNameOfItsFormatWithoutTheLibrary)
{
	const FormatCase &c = GetParam();
	RunOptions opt;

	opt.env = Preload(NOXMP_LIB);
	WriteConfig(box);
	WriteFile(box, c.file, c.module);
	RunResult r = Launch(box, { "-w0", c.file }, opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine() + "Searching for " + c.file +
	    "\n1 files found.\nNow Playing " + c.file + c.tail));
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), c.file }));
}

INSTANTIATE_TEST_SUITE_P(Module, FormatTitle, ::testing::Values(
    /* Each format's name, padded the way its trackers pad it. */
    FormatCase{ "xm_blank_padded", "a.xm", Xm("Bomberclone         "), ": \"Bomberclone\"\n" },
    FormatCase{ "xm_nul_padded", "a.xm", Xm("Bomberclone"), ": \"Bomberclone\"\n" },
    FormatCase{ "it", "a.it", It("Gargl by |Mordre"), ": \"Gargl by |Mordre\"\n" },
    FormatCase{ "s3m", "a.s3m", S3m("Harbour Lights"), ": \"Harbour Lights\"\n" },
    FormatCase{ "mtm", "a.mtm", Mtm("Multi Song"), ": \"Multi Song\"\n" },
    /* A field filled to its last byte ends there, not at the byte after it. */
    FormatCase{ "xm_full", "a.xm", Xm("ABCDEFGHIJKLMNOPQRST"), ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    FormatCase{ "it_full", "a.it", It("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        ": \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n" },
    FormatCase{ "s3m_full", "a.s3m", S3m("A title of twenty-eight, yes"),
        ": \"A title of twenty-eight, yes\"\n" },
    FormatCase{ "mtm_full", "a.mtm", Mtm("ABCDEFGHIJKLMNOPQRST"), ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    /* Only trailing blanks go; the name ends at its first NUL. */
    FormatCase{ "blanks_inside_and_ahead", "a.it", It("  Two  Words   "), ": \"  Two  Words\"\n" },
    FormatCase{ "blanks_only", "a.xm", Xm(std::string(20, ' ')), ": \"\"\n" },
    FormatCase{ "nul_first", "a.s3m", S3m(Raw("\0Hidden")), ": \"\"\n" },
    FormatCase{ "nul_inside", "a.it", It(Raw("Song\0\xFF\x01junk")), ": \"Song\"\n" },
    FormatCase{ "blanks_before_nul", "a.mtm", Mtm(Raw("Song  \0junk")), ": \"Song\"\n" },
    /* A name that is not printable text is not shown. */
    FormatCase{ "high_byte", "a.xm", Xm("Caf\xE9 Song"), "\n" },
    FormatCase{ "high_byte_last", "a.s3m", S3m("Song  \xE9"), "\n" },
    FormatCase{ "tab", "a.it", It("My\tSong"), "\n" },
    FormatCase{ "tab_trailing", "a.xm", Xm("Song\t"), "\n" },
    /* The name is read as bytes: CR and Ctrl-Z are control bytes in it, not text-mode marks. */
    FormatCase{ "cr_inside", "a.it", It("Ti\rtle"), "\n" },
    FormatCase{ "ctrl_z_inside", "a.it", It("Ti\x1Atle"), "\n" },
    /* The format is told by the bytes, not the file's name. */
    FormatCase{ "xm_named_mod", "A.MOD", Xm("Bomberclone"), ": \"Bomberclone\"\n" },
    /* A file too short for its field, or without its signature, gives its first line. */
    FormatCase{ "xm_short", "a.xm", "Extended Module: Bomber", ": \"Extended Module: Bom\"\n" },
    FormatCase{ "xm_one_short", "a.xm", Xm("ABCDEFGHIJKLMNOPQRST").substr(0, 36),
        ": \"Extended Module: ABC\"\n" },
    /* So does a file shorter than the shortest module, whatever its signature. */
    FormatCase{ "xm_just_long_enough", "a.xm", Xm("ABCDEFGHIJKLMNOPQRST").substr(0, 37),
        ": \"Extended Module: ABC\"\n" },
    FormatCase{ "it_one_short", "a.it", It("Short").substr(0, 29), ": \"IMPMShort\"\n" },
    FormatCase{ "it_just_long_enough", "a.it", It("Short").substr(0, 30), ": \"IMPMShort\"\n" },
    FormatCase{ "mtm_one_short", "a.mtm", Mtm("Short").substr(0, 23), "\n" },
    FormatCase{ "mtm_just_long_enough", "a.mtm", Mtm("Short").substr(0, 24), "\n" },
    FormatCase{ "xm_one_below_a_module", "a.xm", Xm("Bomberclone").substr(0, MODULEMIN - 1),
        ": \"Extended Module: Bom\"\n" },
    FormatCase{ "xm_a_module_long", "a.xm", Xm("Bomberclone").substr(0, MODULEMIN),
        ": \"Bomberclone\"\n" },
    FormatCase{ "s3m_long_cut", "a.s3m", S3m("A title of twenty-eight, yes").substr(0, 47),
        ": \"A title of twenty-ei\"\n" },
    FormatCase{ "xm_lower_case", "a.xm", "extended module: Bomberclone" + std::string(40, ' '),
        ": \"extended module: Bom\"\n" },
    FormatCase{ "scrm_at_the_start", "a.s3m", "SCRM" + std::string(60, 'x'),
        ": \"SCRMxxxxxxxxxxxxxxxx\"\n" }),
    [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.what); });

/* Runs the shell command cmd in the test's folder; returns its exit status. */
static int
InDir(const Sandbox &box, const std::string &cmd)
{
	return std::system(("cd '" + box.dir + "' && " + cmd).c_str());
}

/* Writes a module of format ("mod", "s3m", "xm" or "it") named name to file with mkmod. */
static void
WriteModule(const Sandbox &box, const std::string &format, const std::string &file,
    const std::string &name)
{
	std::string opt = format == "mod" ? "" : "-" + format + " ";

	ASSERT_EQ(InDir(box, std::string(MKMOD_BIN) + " " + opt + file + " '" + name + "'"), 0);
}

/* The command that packs file into file + ext, the original kept. */
static std::string
Pack(const std::string &ext, const std::string &file)
{
	if (ext == ".gz")
		return "gzip -kn " + file;
	if (ext == ".bz2")
		return "bzip2 -k " + file;
	if (ext == ".xz")
		return "xz -k " + file;
	return "zip -qX " + file + ".zip " + file;
}

/* The now-playing run of the one file named, with the library as the system has it. */
static RunResult
PlayOne(const Sandbox &box, const std::string &file, const RunOptions &opt = RunOptions())
{
	return Launch(box, { "-w0", file }, opt);
}

/* What the run prints for the one file named, up to and with its now-playing line. */
static std::string
Played(const std::string &file, const std::string &tail)
{
	return BANNER + PlayerLine() + "Searching for " + file + "\n1 files found.\nNow Playing " +
	    file + tail;
}

struct LibraryCase {
	const char *what;
	std::string format;     /* mkmod's */
	std::string name;       /* the song name written */
	std::string ext;        /* "" or the packer's extension */
	std::string tail;       /* what follows "Now Playing " and the file's name */
};

class LibraryTitle : public E2E, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryTitle, ShowsTheLibrarysSongName)
{
	const LibraryCase &c = GetParam();
	std::string file = "song." + c.format;

	WriteConfig(box);
	WriteModule(box, c.format, file, c.name);
	if (!c.ext.empty()) {
		ASSERT_EQ(InDir(box, Pack(c.ext, file) + " && rm " + file), 0);
		file += c.ext;
	}
	RunResult r = PlayOne(box, file);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(Played(file, c.tail)));
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), file }));
}

/* Every format mkmod writes, as it is and packed each way. */
static std::vector<LibraryCase>
EveryPacking()
{
	std::vector<LibraryCase> cases;
	static const char *const formats[] = { "mod", "s3m", "xm", "it" };
	static const char *const exts[] = { "", ".gz", ".bz2", ".xz", ".zip" };
	static const char *const names[] = { "plain", "gz", "bz2", "xz", "zip" };

	for (const char *f : formats)
		for (std::size_t i = 0; i < 5; i++)
			cases.push_back({ "", f, std::string("Packed ") + f, exts[i],
			    std::string(": \"Packed ") + f + "\"\n" });
	for (std::size_t i = 0; i < cases.size(); i++)
		cases[i].what = names[i % 5];
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Packed, LibraryTitle, ::testing::ValuesIn(EveryPacking()),
    [](const ::testing::TestParamInfo<LibraryCase> &i) {
	    return i.param.format + "_" + i.param.what;
    });

INSTANTIATE_TEST_SUITE_P(Name, LibraryTitle, ::testing::Values(
    /* The library turns bytes that are no text into dots, so its names are printable. */
    LibraryCase{ "xm_tab", "xm", "My\tSong", "", ": \"My.Song\"\n" },
    LibraryCase{ "it_high_byte", "it", "Caf\xE9 Song", "", ": \"Caf. Song\"\n" },
    /* A MOD as it is keeps its first line of text, which a high byte makes no title... */
    LibraryCase{ "mod_high_byte", "mod", "Caf\xE9 Song", "", "\n" },
    /* ... and packed, its title is the library's. */
    LibraryCase{ "mod_high_byte_gz", "mod", "Caf\xE9 Song", ".gz", ": \"Caf. Song\"\n" },
    /* Trailing blanks go, leading and inner ones stay. */
    LibraryCase{ "it_blanks", "it", "  Two  Words   ", "", ": \"  Two  Words\"\n" },
    /* A name longer than the first line's 20 characters is shown whole. */
    LibraryCase{ "s3m_long", "s3m", "A title of twenty-seven, ok", ".xz",
        ": \"A title of twenty-seven, ok\"\n" }),
    [](const ::testing::TestParamInfo<LibraryCase> &i) { return std::string(i.param.what); });

struct OddCase {
	const char *what;
	std::string file;
	std::string make;       /* the shell command that makes it from song.xm ("Odd Song") */
	std::string tail;
};

class OddFile : public E2E, public ::testing::WithParamInterface<OddCase> {};

/* A packed file the library cannot read, or not a packed one at all, is played all the same. */
TEST_P(OddFile, IsPlayedWithATitleOrNone)
{
	const OddCase &c = GetParam();

	WriteConfig(box);
	WriteModule(box, "xm", "song.xm", "Odd Song");
	WriteModule(box, "mod", "other.mod", "Other Song");
	ASSERT_EQ(InDir(box, c.make), 0);
	RunResult r = PlayOne(box, c.file);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_FALSE(r.timedout);
	EXPECT_EQ(Visible(r.out), Visible(Played(c.file, c.tail)));
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), c.file }));
}

INSTANTIATE_TEST_SUITE_P(Module, OddFile, ::testing::Values(
    /* The library reads what a cut stream holds, and a header's worth is enough. */
    OddCase{ "gz_cut_short", "a.xm.gz", "gzip -cn song.xm | head -c 300 > a.xm.gz",
        ": \"Odd Song\"\n" },
    OddCase{ "xz_cut_short", "a.xm.xz", "xz -c song.xm | head -c 300 > a.xm.xz",
        ": \"Odd Song\"\n" },
    OddCase{ "gz_cut_in_its_header", "a.xm.gz", "gzip -cn song.xm | head -c 12 > a.xm.gz", "\n" },
    OddCase{ "bz2_cut_in_its_header", "a.xm.bz2", "bzip2 -c song.xm | head -c 40 > a.xm.bz2",
        "\n" },
    OddCase{ "zip_of_two", "a.zip", "zip -qX a.zip song.xm other.mod", ": \"Odd Song\"\n" },
    OddCase{ "zip_of_no_module", "a.xm.zip", "printf 'Just text\\n' > t.txt && zip -qX a.xm.zip t.txt",
        "\n" },
    OddCase{ "gz_that_is_text", "a.xm.gz", "printf 'Just text' > a.xm.gz", ": \"Just text\"\n" },
    OddCase{ "gz_empty", "a.xm.gz", ": > a.xm.gz", "\n" },
    OddCase{ "empty", "a.xm", ": > a.xm", "\n" }),
    [](const ::testing::TestParamInfo<OddCase> &i) { return std::string(i.param.what); });

/* Without the library a packed module has no title, as its first bytes are no text. */
TEST_F(E2E, PackedModuleWithoutTheLibraryHasNoTitle)
{
	RunOptions opt;

	opt.env = Preload(NOXMP_LIB);
	WriteConfig(box);
	WriteModule(box, "xm", "song.xm", "Hidden Song");
	ASSERT_EQ(InDir(box, "gzip -n song.xm"), 0);
	RunResult r = PlayOne(box, "song.xm.gz", opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(Played("song.xm.gz", "\n")));
}

/* The library's temporary file of the unpacked module is gone when the player starts. */
TEST_F(E2E, PackedModuleLeavesNoFileBehind)
{
	RunOptions opt;

	MakeDir(box, "tmp");
	opt.env = { "TMPDIR=" + box.dir + "/tmp" };
	WriteConfig(box);
	WriteModule(box, "it", "song.it", "Unpacked");
	ASSERT_EQ(InDir(box, "bzip2 song.it"), 0);
	RunResult r = PlayOne(box, "song.it.bz2", opt);

	EXPECT_EQ(Visible(r.out), Visible(Played("song.it.bz2", ": \"Unpacked\"\n")));
	EXPECT_EQ(InDir(box, "test -z \"$(ls -A tmp)\""), 0) << "left in tmp/: " <<
	    InDir(box, "ls -lA tmp >&2");
}

#ifndef JOBSHIM_LIB
#error JOBSHIM_LIB names the library that holds the title read up
#endif

/* The title read in a child process: what the library does there cannot take the run down. */

/* Regression: libxmp 4.5.0 crashed on this MED file, and the launcher with it (SIGSEGV). */
TEST_F(E2E, ModuleThatCrashesTheLibraryIsPlayedWithoutATitle)
{
	WriteConfig(box);
	WriteFile(box, "x.med", "MMD0" + std::string(252, '\xFF'));
	RunResult r = PlayOne(box, "x.med");

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(Played("x.med", "\n")));
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), "x.med" }));
}

struct TmpdirCase {
	const char *what;
	std::string tmpdir;     /* TMPDIR, "$D" put for the run's folder */
	bool nobody;            /* run as nobody, who cannot write in ro/ nor in / */
};

class UnusableTmpdir : public E2E, public ::testing::WithParamInterface<TmpdirCase> {};

/*
 * Regression: where TMPDIR could not be written in, libxmp aborted on a
 * double free for a packed file (status 134).  The folder to unpack in is
 * made under /tmp then, and a packed module keeps its title.
 */
TEST_P(UnusableTmpdir, PackedFilesAreReadInTmpInstead)
{
	const TmpdirCase &c = GetParam();
	std::string launcher = Launcher(), player = FakePlayer();
	std::vector<std::string> through;
	RunOptions opt;

	if (c.nobody && !Unprivileged(box, &through, { &launcher, &player }))
		GTEST_SKIP() << "running as root without /usr/bin/setpriv";
	WriteFile(box, "TUNEPIK.CFG", player + "\n");
	WriteFile(box, "file", "not a folder\n");
	MakeDir(box, "ro");
	chmod((box.dir + "/ro").c_str(), 0555);
	WriteFile(box, "random.gz", "\x1F\x8B" + std::string(3000, '\xA5'));
	WriteModule(box, "xm", "song.xm", "Unpacked Anyway");
	ASSERT_EQ(InDir(box, "gzip -n song.xm"), 0);
	opt.env = { "TMPDIR=" + InBox(box, c.tmpdir) };
	for (const char *file : { "random.gz", "song.xm.gz" }) {
		std::vector<std::string> argv = through;
		argv.insert(argv.end(), { launcher, "-w0", file });
		RunResult r = RunProgram(box, argv, opt);

		SCOPED_TRACE(file);
		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(Visible(r.out), Visible(BANNER + PlayerLine(1, player) + "Searching for " +
		    file + "\n1 files found.\nNow Playing " + file +
		    (std::string(file) == "random.gz" ? "\n" : ": \"Unpacked Anyway\"\n")));
	}
	chmod((box.dir + "/ro").c_str(), 0755);
	EXPECT_EQ(InDir(box, "test -z \"$(ls -A ro)\""), 0);
}

INSTANTIATE_TEST_SUITE_P(Tmpdir, UnusableTmpdir, ::testing::Values(
    TmpdirCase{ "missing", "$D/none", false },
    TmpdirCase{ "empty", "", true },
    TmpdirCase{ "a_file", "$D/file", false },
    TmpdirCase{ "unwritable", "$D/ro", true }),
    [](const ::testing::TestParamInfo<TmpdirCase> &i) { return std::string(i.param.what); });

struct BombCase {
	const char *what;
	long long zeros;        /* after the module, before it is packed */
	std::string tail;
};

class PackedSize : public E2E, public ::testing::WithParamInterface<BombCase> {};

/*
 * Regression: a packed bomb unpacked for as long as the disk lasted before
 * the now-playing line.  The library may write 256 MiB: a module that
 * unpacks to tens of MiB keeps its title, one just past the limit has none,
 * and neither leaves anything in TMPDIR.
 */
TEST_P(PackedSize, UnpacksUpToTheLimitAndLeavesNothing)
{
	const BombCase &c = GetParam();
	RunOptions opt;

	MakeDir(box, "tmp");
	opt.env = { "TMPDIR=" + box.dir + "/tmp" };
	WriteConfig(box);
	WriteModule(box, "xm", "song.xm", "Big Song");
	ASSERT_EQ(InDir(box, "{ cat song.xm; head -c " + std::to_string(c.zeros) +
	    " /dev/zero; } | gzip -1n > big.xm.gz && rm song.xm"), 0);
	RunResult r = PlayOne(box, "big.xm.gz", opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(Played("big.xm.gz", c.tail)));
	EXPECT_TRUE(TmpIsEmpty(box)) << InDir(box, "ls -lR tmp >&2");
}

INSTANTIATE_TEST_SUITE_P(Packed, PackedSize, ::testing::Values(
    BombCase{ "tens_of_mib", 40LL << 20, ": \"Big Song\"\n" },
    BombCase{ "past_the_limit", 257LL << 20, "\n" }),
    [](const ::testing::TestParamInfo<BombCase> &i) { return std::string(i.param.what); });

/* The environment of a run whose title read takes ms milliseconds of processor time. */
static RunOptions
SlowTitle(const Sandbox &box, int ms)
{
	RunOptions opt;

	MakeDir(box, "tmp");
	opt.env = Preload(JOBSHIM_LIB);
	opt.env.push_back("SLOWTITLE_MS=" + std::to_string(ms));
	opt.env.push_back("TMPDIR=" + box.dir + "/tmp");
	return opt;
}

/* Regression: a title read that never ended held the run up for as long (a bomb took 11.7 s). */
TEST_F(E2E, TitleReadThatRunsOutOfTimeGivesNoTitle)
{
	RunOptions opt = SlowTitle(box, 600000);

	opt.timeoutms = 60000;
	WriteConfig(box);
	WriteModule(box, "xm", "song.xm", "Too Slow");
	RunResult r = PlayOne(box, "song.xm", opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(Played("song.xm", "\n")));
}

/*
 * Starts a run of song.it.gz, a packed module named title, whose title read
 * is held up.  Returns the folder it unpacks in once the read has begun, or "".
 */
static std::string
StartUnpacking(PtyRun *run, const Sandbox &box, const std::string &title)
{
	WriteConfig(box);
	WriteModule(box, "it", "song.it", title);
	if (InDir(box, "gzip -n song.it") != 0)
		return "";
	PtyStart(run, box, { "-w0", "song.it.gz" }, SlowTitle(box, 60000));
	return WaitUnpacking(box);
}

/*
 * Regression: a run killed while a packed module was unpacked left the
 * library's file behind for good.  Its folder stays, and the next run that
 * unpacks removes it, as its owner is dead.
 */
TEST_F(E2E, FolderOfAKilledRunIsRemovedByTheNext)
{
	PtyRun run;
	std::string folder = StartUnpacking(&run, box, "Killed Midway");

	ASSERT_GT(run.pid, 0);
	kill(run.pid, SIGKILL);
	PtyFinish(&run);
	ASSERT_NE(folder, "") << "the title read never began";
	ASSERT_NE(folder, box.dir + "/tmp") << "no folder of its own under tmp/";
	EXPECT_TRUE(std::filesystem::exists(folder));

	RunOptions opt;
	opt.env = { "TMPDIR=" + box.dir + "/tmp" };
	RunResult r = PlayOne(box, "song.it.gz", opt);
	EXPECT_EQ(Visible(r.out), Visible(Played("song.it.gz", ": \"Killed Midway\"\n")));
	EXPECT_TRUE(TmpIsEmpty(box)) << InDir(box, "ls -lR tmp >&2");
}

/*
 * A run that unpacks while another does keeps its folder; ended by a
 * signal, it removes the folder on its way out.
 */
TEST_F(E2E, FolderOfALiveRunIsKeptAndGoesWithIt)
{
	PtyRun run;
	std::string folder = StartUnpacking(&run, box, "Side By Side");

	RunOptions opt;
	opt.env = { "TMPDIR=" + box.dir + "/tmp" };
	RunResult r = PlayOne(box, "song.it.gz", opt);
	EXPECT_EQ(Visible(r.out), Visible(Played("song.it.gz", ": \"Side By Side\"\n")));
	EXPECT_NE(folder, "") << "the title read never began";
	EXPECT_NE(folder, box.dir + "/tmp") << "no folder of its own under tmp/";
	EXPECT_TRUE(!folder.empty() && std::filesystem::exists(folder));

	ASSERT_GT(run.pid, 0);
	kill(run.pid, SIGTERM);
	const RunResult &ended = PtyFinish(&run, 10000);
	EXPECT_EQ(ended.signal, SIGTERM) << Describe(ended);
	EXPECT_TRUE(TmpIsEmpty(box)) << InDir(box, "ls -lR tmp >&2");
}
