/*
 * What the launcher looks for outside the arguments: the configuration file,
 * its name in any case, in the current folder, the user's configuration
 * home, the system's configuration folders, and the installed default.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

/* A file to make: a configuration whose player gets the parameter -tag, or a folder. */
struct Made {
	std::string path;
	std::string tag;        /* "" for a folder */
};

/*
 * In the rows "$R" stands for the sandbox's root; the run's folder is $R/run;
 * "$S" for the default file beside the launcher's folder.
 */
struct LookupCase {
	const char *what;
	std::vector<Made> made;
	std::vector<std::string> env;
	std::string used;       /* the tag of the file read, or "" when none can be */
	std::string tried;      /* when none: the places named, */
	std::string why = "No such file or directory";  /* ... and the first one's reason */
};

static void
PrintTo(const LookupCase &c, std::ostream *os)
{
	*os << c.what;
}

class ConfigLookup : public E2E, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ConfigLookup, FindsTheFileOrNamesThePlacesTried)
{
	const LookupCase &c = GetParam();
	RunOptions opt;

	for (const Made &m : c.made) {
		if (m.tag.empty())
			MakeDir(box, InBox(box, m.path));
		else
			WriteFile(box, InBox(box, m.path), FakePlayer() + "\n[-" + m.tag + "]\n");
	}
	for (const std::string &e : c.env)
		opt.env.push_back(InBox(box, e));
	/* Masks stay relative to the current folder wherever the configuration was. */
	WriteFile(box, "A.MOD", "");
	RunResult r = Launch(box, { "-w0" }, opt);
	PlayerRecord rec = ReadRecord(box);

	if (c.used.empty()) {
		std::string tried = InBox(box, c.tried);

		tried.replace(tried.find("$S"), 2, InstalledConfig(Launcher()));
		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_EQ(r.out, BANNER + CONFIG_MISSING + Tried(tried, c.why) + CONFIG_HINT);
		EXPECT_FALSE(rec.present);
		return;
	}
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine() + "Searching for *.mod\n1 files found.\n"
	    "Now Playing A.MOD\n");
	EXPECT_EQ(rec.argv, (std::vector<std::string>{ FakePlayer(), "-" + c.used, "A.MOD" }));
}

static const std::string XDG = "XDG_CONFIG_HOME=$R/xdg", HOME = "HOME=$R/home";
static const std::string INXDG = "$R/xdg/tunepik/", INHOME = "$R/home/.config/tunepik/";
/* The system's folder that runs get, and the last two places tried, that folder's and the default. */
static const std::string INSYS = SYSTEMCONFIG + "/tunepik/";
static const std::string LAST = INSYS + "TUNEPIK.CFG and $S";
static const std::string DIRS = "XDG_CONFIG_DIRS=$R/a:$R/b";
static const std::string INA = "$R/a/tunepik/", INB = "$R/b/tunepik/";

/* Nine system folders, $R/1 to $R/9, and the places tried in them: the first eight. */
static std::string
NineDirs(bool tried)
{
	std::string s = tried ? "" : "XDG_CONFIG_DIRS=";

	for (int i = 1; i <= (tried ? 8 : 9); i++)
		s += tried ? "$R/" + std::to_string(i) + "/tunepik/TUNEPIK.CFG, " :
		    (i > 1 ? ":" : "") + std::string("$R/") + std::to_string(i);
	return s;
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigLookup, ::testing::Values(
    LookupCase{ "here", { { "TUNEPIK.CFG", "here" } }, {}, "here", "" },
    LookupCase{ "here_in_lower_case", { { "tunepik.cfg", "lower" } }, {}, "lower", "" },
    LookupCase{ "here_as_the_usage_spells_it", { { "Tunepik.Cfg", "usage" } }, {}, "usage", "" },
    LookupCase{ "exact_spelling_wins",
        { { "tunepik.cfg", "lower" }, { "TUNEPIK.CFG", "exact" }, { "Tunepik.Cfg", "usage" } },
        {}, "exact", "" },
    /* Without the exact spelling the choice must not depend on the directory's order. */
    LookupCase{ "least_other_spelling", { { "tunepik.cfg", "lower" }, { "Tunepik.Cfg", "usage" } },
        {}, "usage", "" },
    LookupCase{ "here_before_home", { { "tunepik.cfg", "here" }, { INHOME + "TUNEPIK.CFG", "home" } },
        { HOME }, "here", "" },
    LookupCase{ "xdg_before_home",
        { { INXDG + "tunepik.cfg", "xdg" }, { INHOME + "TUNEPIK.CFG", "home" } },
        { XDG, HOME }, "xdg", "" },
    LookupCase{ "home_in_any_case", { { INHOME + "tunepik.Cfg", "home" } }, { HOME }, "home", "" },
    LookupCase{ "relative_xdg_is_ignored",
        { { "xdg/tunepik/TUNEPIK.CFG", "relative" }, { INHOME + "TUNEPIK.CFG", "home" } },
        { "XDG_CONFIG_HOME=xdg", HOME }, "home", "" },
    LookupCase{ "folder_here_is_passed_by", { { "TUNEPIK.CFG", "" }, { INHOME + "TUNEPIK.CFG", "home" } },
        { HOME }, "home", "" },
    LookupCase{ "home_before_system", { { INSYS + "TUNEPIK.CFG", "sys" }, { INHOME + "TUNEPIK.CFG", "home" } },
        { HOME }, "home", "" },
    LookupCase{ "system_in_any_case", { { INSYS + "tunepik.cfg", "sys" } }, {}, "sys", "" },
    LookupCase{ "system_folders_in_order", { { INB + "TUNEPIK.CFG", "b" }, { INA + "TUNEPIK.CFG", "a" } },
        { DIRS }, "a", "" },
    LookupCase{ "system_folders_in_their_order", { { INA + "TUNEPIK.CFG", "a" }, { INB + "TUNEPIK.CFG", "b" } },
        { "XDG_CONFIG_DIRS=$R/b:$R/a" }, "b", "" },
    LookupCase{ "second_system_folder", { { INB + "TUNEPIK.CFG", "b" } }, { DIRS }, "b", "" },
    LookupCase{ "relative_system_folder_is_ignored",
        { { "a/tunepik/TUNEPIK.CFG", "relative" }, { INB + "TUNEPIK.CFG", "b" } },
        { "XDG_CONFIG_DIRS=a:$R/b" }, "b", "" },
    LookupCase{ "ninth_system_folder_is_not_looked_in", { { "$R/9/tunepik/TUNEPIK.CFG", "nine" } },
        { NineDirs(false) }, "", "./TUNEPIK.CFG, " + NineDirs(true).substr(0, NineDirs(true).size() - 2) +
        " and $S" },
    LookupCase{ "none_anywhere", {}, {}, "", "./TUNEPIK.CFG, " + LAST },
    LookupCase{ "none_here_nor_home", {}, { HOME }, "", "./TUNEPIK.CFG, " + INHOME + "TUNEPIK.CFG, " + LAST },
    /* With XDG_CONFIG_HOME set, ~/.config is not looked in. */
    LookupCase{ "none_under_xdg", { { INHOME + "TUNEPIK.CFG", "home" } },
        { "XDG_CONFIG_HOME=$R/xdg/", HOME }, "", "./TUNEPIK.CFG, " + INXDG + "TUNEPIK.CFG, " + LAST },
    /* Empty and relative folders are passed by, and a trailing slash makes no double one. */
    LookupCase{ "none_in_system_folders", {}, { "XDG_CONFIG_DIRS=$R/a::rel:$R/b/" }, "",
        "./TUNEPIK.CFG, " + INA + "TUNEPIK.CFG, " + INB + "TUNEPIK.CFG and $S" },
    LookupCase{ "first_reason_is_given", { { "TUNEPIK.CFG", "" } }, { HOME }, "",
        "./TUNEPIK.CFG, " + INHOME + "TUNEPIK.CFG, " + LAST, "Is a directory" },
    LookupCase{ "other_spelling_is_named", { { "tunepik.cfg", "" } }, {}, "", "./tunepik.cfg, " + LAST,
        "Is a directory" }),
    [](const ::testing::TestParamInfo<LookupCase> &i) { return std::string(i.param.what); });

/* Owners of a configuration, as a run sees them. */
enum Owner { MINE, ROOT, OTHER };

/* The group of a configuration whose group may write it: kept, or one of FindGroup's. */
enum Group { KEPT, SHARED, LONE };

struct TrustCase {
	const char *what;
	Owner owner;
	unsigned mode;
	std::string why;        /* why it is not used, or "" when it is */
	Group group = KEPT;
};

static void
PrintTo(const TrustCase &c, std::ostream *os)
{
	*os << c.what;
}

class ConfigTrust : public E2E, public ::testing::WithParamInterface<TrustCase> {
protected:
	gid_t group = (gid_t)-1;        /* the file's group, when the case gave it one */

	/*
	 * Runs the launcher as nobody where the test runs as root, so that the
	 * user and root differ, with TUNEPIK.CFG here as the case has it and,
	 * under HOME, one whose player gets the parameter -home.
	 */
	bool Run(std::string *player, RunResult *r)
	{
		const TrustCase &c = GetParam();
		const std::string cfg = box.dir + "/TUNEPIK.CFG";
		const std::string home = InBox(box, "$R/home/.config/tunepik/TUNEPIK.CFG");
		std::vector<std::string> argv;
		std::string launcher = Launcher();
		RunOptions opt;
		uid_t uid, owner;
		gid_t gid = (gid_t)-1;

		*player = FakePlayer();
		if (!Unprivileged(box, &argv, { &launcher, player }))
			return false;
		uid = argv.empty() ? getuid() : 65534;
		owner = c.owner == MINE ? uid : c.owner == ROOT ? 0 : 1234;
		if (c.group != KEPT && !FindGroup(owner, c.group == SHARED, &gid))
			return false;
		group = gid;
		WriteFile(box, "TUNEPIK.CFG", *player + "\n[-here]\n");
		WriteFile(box, home, *player + "\n[-home]\n");
		WriteFile(box, "A.MOD", "");
		if (chown(cfg.c_str(), owner, gid) != 0 ||
		    chown(home.c_str(), uid, (gid_t)-1) != 0 || chmod(cfg.c_str(), c.mode) != 0)
			return false;
		argv.push_back(launcher);
		argv.push_back("-w0");
		opt.env.push_back(InBox(box, "HOME=$R/home"));
		*r = RunProgram(box, argv, opt);
		return true;
	}
};

/* A file passed over sends the lookup on to the next place, here the one under HOME. */
TEST_P(ConfigTrust, UsesOnlyAFileThatTheUserOrRootAloneCouldWrite)
{
	const TrustCase &c = GetParam();
	std::string player;
	RunResult r;

	if (!Run(&player, &r))
		GTEST_SKIP() << "needs root, to give the file another owner or group";
	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(r.out, BANNER + PlayerLine(1, player) + "Searching for *.mod\n1 files found.\n"
	    "Now Playing A.MOD\n");
	EXPECT_EQ(r.err, c.why.empty() ? "" : "tunepik: ./TUNEPIK.CFG: not used: " + c.why +
	    (c.group == SHARED ? " (gid " + std::to_string(group) + ") may write to it" : "") + "\n");
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ player,
	    c.why.empty() ? "-here" : "-home", "A.MOD" }));
}

static const std::string FOREIGN = "owned by another user (uid 1234)";
static const std::string OPEN = "anyone may write to it";

INSTANTIATE_TEST_SUITE_P(Config, ConfigTrust, ::testing::Values(
    TrustCase{ "mine", MINE, 0644, "" },
    TrustCase{ "mine_private", MINE, 0600, "" },
    TrustCase{ "mine_group_may_write", MINE, 0664, "" },
    /* Regression: a file that others in its group could write was used. */
    TrustCase{ "mine_shared_group_may_write", MINE, 0664, "others in its group", SHARED },
    TrustCase{ "mine_group_of_none_else_may_write", MINE, 0664, "", LONE },
    TrustCase{ "roots_shared_group_may_write", ROOT, 0664, "others in its group", SHARED },
    TrustCase{ "mine_anyone_may_write", MINE, 0666, OPEN },
    TrustCase{ "mine_only_others_may_write", MINE, 0602, OPEN },
    TrustCase{ "roots", ROOT, 0644, "" },
    TrustCase{ "roots_anyone_may_write", ROOT, 0646, OPEN },
    TrustCase{ "another_users", OTHER, 0644, FOREIGN },
    TrustCase{ "another_users_anyone_may_write", OTHER, 0666, FOREIGN }),
    [](const ::testing::TestParamInfo<TrustCase> &i) { return std::string(i.param.what); });

/* With no other place the run ends as for a missing file, and each file passed over says why. */
TEST_F(E2E, ConfigPassedOverAndNoneElseEndsWithTheReason)
{
	const std::string home = InBox(box, "$R/home/.config/tunepik/TUNEPIK.CFG");
	const std::string sys = InBox(box, INSYS + "TUNEPIK.CFG");
	RunOptions opt;

	WriteFile(box, "A.MOD", "");
	for (const std::string &f : { box.dir + "/TUNEPIK.CFG", home, sys }) {
		WriteFile(box, f, FakePlayer() + "\n");
		ASSERT_EQ(chmod(f.c_str(), 0666), 0);
	}
	opt.env.push_back(InBox(box, "HOME=$R/home"));
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + CONFIG_MISSING + Tried("./TUNEPIK.CFG, " + home + ", " + sys +
	    " and " + InstalledConfig(Launcher()), "Operation not permitted") + CONFIG_HINT);
	EXPECT_EQ(r.err, "tunepik: ./TUNEPIK.CFG: not used: anyone may write to it\n"
	    "tunepik: " + home + ": not used: anyone may write to it\n"
	    "tunepik: " + sys + ": not used: anyone may write to it\n" +
	    Told("Error opening configuration file TUNEPIK.CFG", "Operation not permitted"));
	EXPECT_FALSE(ReadRecord(box).present);
}

/* An empty XDG_CONFIG_DIRS is the system's own folder, /etc/xdg, as the convention says. */
TEST_F(E2E, ConfigEmptySystemFoldersAreEtcXdg)
{
	RunOptions opt;

	if (access("/etc/xdg/tunepik", F_OK) == 0)
		GTEST_SKIP() << "/etc/xdg/tunepik exists on this machine";
	opt.env.push_back("XDG_CONFIG_DIRS=");
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + CONFIG_MISSING + Tried("./TUNEPIK.CFG, /etc/xdg/tunepik/TUNEPIK.CFG and " +
	    InstalledConfig(Launcher())) + CONFIG_HINT);
}

/*
 * A launcher installed under a prefix plays on its first run: cmake
 * --install puts a TUNEPIK.CFG in share/tunepik/ beside bin/, the
 * launcher finds it from its own path (through a symbolic link too), and
 * its players are bare names looked up along PATH, here the fake player
 * under each name.  The system's folders come before it, and it keeps the
 * trust rule of every place.
 */
TEST_F(E2E, ConfigInstalledDefaultFoundBesideTheProgram)
{
	namespace fs = std::filesystem;
	const std::string prefix = box.root + "/prefix", cfg = prefix + "/share/tunepik/TUNEPIK.CFG";
	const std::string launcher = prefix + "/bin/tunepik", link = box.root + "/links/tunepik";
	struct {
		std::vector<std::string> argv;
		int number;
		std::vector<std::string> player;        /* the player's argument vector, the module left out */
	} runs[] = {
		{ { launcher, "-w0" }, 1, { "xmp", "-q" } },
		{ { launcher, "-w0", "-p2" }, 2, { "openmpt123", "--quiet" } },
		{ { launcher, "-w0", "-p3" }, 3, { "mikmod", "-q", "-norc", "-p0", "-noloops" } },
		{ { link, "-w0" }, 1, { "xmp", "-q" } },
	};
	RunOptions opt;

	RunResult in = RunProgram(box, { CMAKE_BIN, "--install", BUILD_DIR, "--prefix", prefix });
	ASSERT_EQ(in.status, 0) << Describe(in);
	MakeDir(box, box.root + "/bin");
	MakeDir(box, box.root + "/links");
	for (const char *name : { "xmp", "openmpt123", "mikmod" })
		fs::create_symlink(FakePlayer(), box.root + "/bin/" + name);
	fs::create_symlink(launcher, link);
	WriteFile(box, "A.MOD", "");
	opt.env.push_back(InBox(box, "PATH=$R/bin"));
	for (const auto &run : runs) {
		RunResult r = RunProgram(box, run.argv, opt);
		std::vector<std::string> argv = run.player;

		argv.push_back("A.MOD");
		EXPECT_EQ(r.status, 0) << Describe(r);
		EXPECT_EQ(r.out, BANNER + PlayerLine(run.number, run.player[0]) + "Searching for *.mod\n1 files found.\nNow Playing A.MOD\n");
		EXPECT_EQ(ReadRecord(box).argv, argv);
	}

	WriteFile(box, InBox(box, INSYS + "TUNEPIK.CFG"), FakePlayer() + "\n[-sys]\n");
	RunResult sys = RunProgram(box, { launcher, "-w0" }, opt);
	EXPECT_EQ(sys.status, 0) << Describe(sys);
	EXPECT_EQ(ReadRecord(box).argv, (std::vector<std::string>{ FakePlayer(), "-sys", "A.MOD" }));
	fs::remove(InBox(box, INSYS + "TUNEPIK.CFG"));

	ASSERT_EQ(chmod(cfg.c_str(), 0666), 0);
	RunResult open = RunProgram(box, { launcher, "-w0" }, opt);
	EXPECT_EQ(open.status, 1) << Describe(open);
	EXPECT_EQ(open.out, BANNER + CONFIG_MISSING + Tried("./TUNEPIK.CFG, " + InBox(box, INSYS) +
	    "TUNEPIK.CFG and " + cfg) + CONFIG_HINT);
	EXPECT_EQ(open.err, "tunepik: " + cfg + ": not used: anyone may write to it\n" + NO_CONFIG_TOLD);
	EXPECT_FALSE(ReadRecord(box).present);
}
