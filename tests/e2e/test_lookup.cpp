/*
 * What the launcher looks for outside the arguments: the configuration file,
 * its name in any case, in the current folder or the user's configuration
 * home.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

/* A file to make: a configuration whose player gets the parameter -tag, or a folder. */
struct Made {
	std::string path;
	std::string tag;        /* "" for a folder */
};

/* In the rows "$R" stands for the sandbox's root; the run's folder is $R/run. */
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
		EXPECT_EQ(r.status, 1) << Describe(r);
		EXPECT_EQ(r.out, BANNER + CONFIG_MISSING + Tried(InBox(box, c.tried), c.why));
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
    LookupCase{ "none_anywhere", {}, {}, "", "./TUNEPIK.CFG" },
    LookupCase{ "none_here_nor_home", {}, { HOME }, "", "./TUNEPIK.CFG and " + INHOME + "TUNEPIK.CFG" },
    /* With XDG_CONFIG_HOME set, ~/.config is not looked in. */
    LookupCase{ "none_under_xdg", { { INHOME + "TUNEPIK.CFG", "home" } },
        { "XDG_CONFIG_HOME=$R/xdg/", HOME }, "", "./TUNEPIK.CFG and " + INXDG + "TUNEPIK.CFG" },
    LookupCase{ "first_reason_is_given", { { "TUNEPIK.CFG", "" } }, { HOME }, "",
        "./TUNEPIK.CFG and " + INHOME + "TUNEPIK.CFG", "Is a directory" },
    LookupCase{ "other_spelling_is_named", { { "tunepik.cfg", "" } }, {}, "", "./tunepik.cfg",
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
	RunOptions opt;

	WriteFile(box, "A.MOD", "");
	WriteFile(box, "TUNEPIK.CFG", FakePlayer() + "\n");
	WriteFile(box, home, FakePlayer() + "\n");
	ASSERT_EQ(chmod((box.dir + "/TUNEPIK.CFG").c_str(), 0666), 0);
	ASSERT_EQ(chmod(home.c_str(), 0666), 0);
	opt.env.push_back(InBox(box, "HOME=$R/home"));
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, 1) << Describe(r);
	EXPECT_EQ(r.out, BANNER + CONFIG_MISSING + Tried("./TUNEPIK.CFG and " + home,
	    "Operation not permitted"));
	EXPECT_EQ(r.err, "tunepik: ./TUNEPIK.CFG: not used: anyone may write to it\n"
	    "tunepik: " + home + ": not used: anyone may write to it\n");
	EXPECT_FALSE(ReadRecord(box).present);
}
