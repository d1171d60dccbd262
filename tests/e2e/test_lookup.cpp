/*
 * What the launcher looks for outside the arguments: the configuration file,
 * its name in any case, in the current folder or the user's configuration
 * home.
 */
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
