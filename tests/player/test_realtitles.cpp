/*
 * The titles of real modules from Debian's game-data packages, as they are
 * and packed with gzip, bzip2, xz and zip: the launcher's title against the
 * name xmp reads and the title openmpt123 reads; and what the two players
 * make of a packed module.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

#ifndef FETCH_MODULES
#error FETCH_MODULES names the script that fetches the modules of the packages
#endif

/*
 * The packages, and the formats they hold: MOD, XM, S3M and IT, an XM named
 * .mod, and a MOD whose name has bytes after its NUL, which openmpt123 shows.
 */
static const char *const PACKAGES[] = {
	"open-invaders-data", "tecnoballz-data", "freedroid-data", "heroes-sound-tracks",
	"monsterz-data", "gltron",
};
static const char *const PACKINGS[] = { "", ".gz", ".bz2", ".xz", ".zip" };

/* The text after prefix on the line of text that holds it, or none. */
static bool
After(const std::string &text, const std::string &prefix, std::string *value)
{
	std::size_t at = text.find(prefix);
	if (at == std::string::npos)
		return false;
	at += prefix.size();
	*value = text.substr(at, text.find('\n', at) - at);
	return true;
}

/* The command that packs file into file + ext in the folder dir, the original gone. */
static std::string
PackIn(const std::string &dir, const std::string &ext, const std::string &file)
{
	std::string cd = "cd '" + dir + "' && ";
	if (ext == ".gz")
		return cd + "gzip -n '" + file + "'";
	if (ext == ".bz2")
		return cd + "bzip2 '" + file + "'";
	if (ext == ".xz")
		return cd + "xz '" + file + "'";
	return cd + "zip -qX '" + file + ".zip' '" + file + "' && rm '" + file + "'";
}

class RealTitles : public E2E, public testing::WithParamInterface<const char *> {
protected:
	void
	SetUp() override
	{
		E2E::SetUp();
		for (const char *p : { "/usr/bin/xmp", "/usr/bin/openmpt123" })
			if (access(p, X_OK) != 0)
				GTEST_SKIP() << p << " is not installed (apt-get install xmp openmpt123)";
		dir = fs::path(MODULES_DIR) / GetParam();
		std::string cmd = std::string("bash ") + FETCH_MODULES + " '" + MODULES_DIR + "' " +
		    GetParam();
		if (!fs::is_directory(dir) && std::system(cmd.c_str()) != 0)
			GTEST_SKIP() << "the modules cannot be fetched";
		if (!fs::is_directory(dir))
			GTEST_SKIP() << "the package " << GetParam() << " cannot be had";
	}
	fs::path dir;
};

/*
 * Each module, as it is and packed each way, shows the title xmp reads from
 * it; where openmpt123 reads another title from the module as it is, the
 * difference is told, and openmpt123 reads no title from a packed one.
 */
TEST_P(RealTitles, LauncherShowsTheNameXmpReads)
{
	int modules = 0;

	WriteFile(box, "TUNEPIK.CFG", "/usr/bin/xmp\n[--load-only]\n/usr/bin/openmpt123\n[--info]\n");
	for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
		std::string name = e.path().filename().string(), xmpname, mptname, shown;
		modules++;
		for (const char *ext : PACKINGS) {
			std::string file = name + ext;
			SCOPED_TRACE(std::string(GetParam()) + "/" + file);
			fs::copy_file(e.path(), fs::path(box.dir) / name,
			    fs::copy_options::overwrite_existing);
			if (*ext != '\0') {
				ASSERT_EQ(std::system(PackIn(box.dir, ext, name).c_str()), 0);
			}
			RunResult x = Launch(box, { "-w0", "-p1", file });
			RunResult o = Launch(box, { "-w0", "-p2", file });
			ASSERT_EQ(x.status, 0) << Describe(x);
			ASSERT_TRUE(After(x.err, "Module name  : ", &xmpname)) << Describe(x);
			bool titled = After(x.out, "Now Playing " + file + ": \"", &shown);
			EXPECT_TRUE(titled) << Describe(x);
			EXPECT_EQ(shown, xmpname + "\"");
			if (*ext != '\0')
				EXPECT_FALSE(After(o.out, "Title......: ", &mptname)) << Describe(o);
			else if (After(o.out, "Title......: ", &mptname) && mptname != xmpname)
				std::cout << "openmpt123 differs: " << GetParam() << "/" << file << ": xmp \""
				    << xmpname << "\", openmpt123 \"" << mptname << "\"\n";
			fs::remove(fs::path(box.dir) / file);
		}
	}
	EXPECT_GT(modules, 0) << "no modules in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Package, RealTitles, testing::ValuesIn(PACKAGES),
    [](const testing::TestParamInfo<const char *> &i) {
	    std::string s = i.param;
	    for (char &c : s)
		    if (c == '-')
			    c = '_';
	    return s;
    });

/* Returns whether the data chunk of the WAV file wav, its last chunk, holds any sound. */
static bool
HasSound(const std::string &wav)
{
	std::size_t at = wav.find("data", 12);

	return at != std::string::npos && wav.find_first_not_of('\0', at + 8) != std::string::npos;
}

/*
 * What the README's player table says of packed modules: xmp plays one,
 * while openmpt123 renders it as silence and ends with status 0.
 */
TEST_F(E2E, XmpPlaysAPackedModuleAndOpenmptRendersSilence)
{
	for (const char *p : { "/usr/bin/xmp", "/usr/bin/openmpt123" })
		if (access(p, X_OK) != 0)
			GTEST_SKIP() << p << " is not installed (apt-get install xmp openmpt123)";
	ASSERT_EQ(RunProgram(box, { MKMOD_BIN, "-xm", "song.xm", "Packed" }).status, 0);
	ASSERT_EQ(std::system(PackIn(box.dir, ".gz", "song.xm").c_str()), 0);

	RunResult x = RunProgram(box, { "/usr/bin/xmp", "-q", "-d", "wav", "-o", "xmp.wav",
	    "song.xm.gz" });
	RunResult o = RunProgram(box, { "/usr/bin/openmpt123", "--batch", "-o", "mpt.wav",
	    "song.xm.gz" });

	EXPECT_EQ(x.status, 0) << Describe(x);
	EXPECT_TRUE(HasSound(ReadFile(box, "xmp.wav")));
	EXPECT_EQ(o.status, 0) << Describe(o);
	EXPECT_FALSE(HasSound(ReadFile(box, "mpt.wav")));
}

/*
 * Guards against the count pass loading the module library, and against
 * its temporary file of the unpacked module staying behind: strace sees
 * no file of the library's opened before the count line, and the file it
 * makes in the run's own temporary folder removed before the player starts.
 */
TEST_F(E2E, LibraryComesAfterTheCountAndLeavesNothing)
{
	if (access("/usr/bin/strace", X_OK) != 0)
		GTEST_SKIP() << "strace is not installed (apt-get install strace)";
	RunOptions opt;
	MakeDir(box, "tmp");
	/* LeakSanitizer, where the launcher has it, cannot work under a tracer. */
	opt.env = { "TMPDIR=" + box.dir + "/tmp", "ASAN_OPTIONS=detect_leaks=0" };
	WriteConfig(box);
	ASSERT_EQ(RunProgram(box, { MKMOD_BIN, "-it", "song.it", "Traced" }).status, 0);
	ASSERT_EQ(std::system(PackIn(box.dir, ".gz", "song.it").c_str()), 0);

	RunResult r = RunProgram(box, { "/usr/bin/strace", "-f", "-qq", "-o", "trace.txt",
	    "-e", "trace=openat,unlink,unlinkat,write,execve", Launcher(), "-w0", "song.it.gz" },
	    opt);
	if (r.status != 0 && r.err.find("ptrace") != std::string::npos)
		GTEST_SKIP() << "strace cannot trace here: " << r.err;
	ASSERT_EQ(r.status, 0) << Describe(r);
	ASSERT_NE(r.out.find("Now Playing song.it.gz: \"Traced\"\n"), std::string::npos) << r.out;

	std::string trace = ReadFile(box, "trace.txt"), made;
	std::size_t count = trace.find("1 files found.\\n");
	ASSERT_NE(count, std::string::npos) << trace;
	EXPECT_EQ(trace.rfind("libxmp", count), std::string::npos) << trace;
	EXPECT_EQ(trace.rfind("/tmp/xmp_", count), std::string::npos) << trace;
	std::size_t lib = trace.find("libxmp", count);
	std::size_t open = trace.find(box.dir + "/tmp/tunepik-", count);
	ASSERT_NE(lib, std::string::npos) << trace;
	ASSERT_NE(open, std::string::npos) << "no temporary file: " << trace;
	made = trace.substr(open, trace.find('"', open) - open);
	EXPECT_NE(made.find("/xmp_"), std::string::npos) << made;
	std::size_t gone = trace.find("unlink(\"" + made + "\")", open);
	std::size_t player = trace.find("execve(\"" + FakePlayer() + "\"");
	EXPECT_NE(gone, std::string::npos) << trace;
	EXPECT_LT(gone, player) << trace;
	EXPECT_TRUE(fs::is_empty(fs::path(box.dir) / "tmp"));
}
