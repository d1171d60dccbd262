/*
 * The countdown as a terminal shows it: the keys and the time left on
 * standard error, erased before anything else and before the player, and
 * nothing of it anywhere when standard error is no terminal to show it.
 */
#include <regex>

#include "harness.h"

/* The line's text before the seconds, in UTF-8 and where the character set is not. */
static const std::string KEYS = "Esc skips \xC2\xB7 Q quits \xC2\xB7 any key plays now \xC2\xB7 ";
static const std::string ASCIIKEYS = "Esc skips - Q quits - any key plays now - ";
/* What takes the line away. */
static const std::string ERASE = "\r\x1b[K";

/*
 * The options of a run on a terminal that shows the line, its standard
 * output going to a file of the sandbox, so that the terminal shows
 * standard error alone.
 */
static RunOptions
Shown(const Sandbox &box, const std::string &locale = "LC_ALL=C.UTF-8")
{
	RunOptions opt;

	WriteFile(box, "../stdout", "");
	opt.stdoutfile = box.root + "/stdout";
	opt.env = { "TERM=xterm", locale };
	return opt;
}

/*
 * Splits what the terminal showed into the times the lines drew, in
 * tenths of a second, when it is nothing but lines of keys, each drawn over
 * the one before, and the erase at the end.  Returns false when it is not.
 */
static bool
Drawn(const std::string &shown, const std::string &keys, std::vector<int> *tenths)
{
	std::regex one("\r" + keys + "([0-9]+)\\.([0-9]) s\x1b\\[K");
	std::smatch m;
	std::string rest = shown;

	while (std::regex_search(rest, m, one, std::regex_constants::match_continuous)) {
		tenths->push_back(std::stoi(m[1].str()) * 10 + std::stoi(m[2].str()));
		rest = m.suffix();
	}
	return !tenths->empty() && rest == ERASE;
}

struct ShownCase {
	const char *what;
	std::string locale;
	std::string keys;
};

static void
PrintTo(const ShownCase &c, std::ostream *os)
{
	*os << c.what;
}

class CountdownShown : public E2E, public ::testing::WithParamInterface<ShownCase> {};

/*
 * Over a countdown of 19 ticks the line counts down, at most once in two
 * ticks, and is erased before the player starts; standard output is what a
 * run without a terminal prints.
 */
TEST_P(CountdownShown, OnStandardErrorAndErasedBeforeThePlayer)
{
	const ShownCase &c = GetParam();
	RunOptions opt = Shown(box, c.locale);
	std::vector<int> tenths;
	PtyRun run;

	WriteConfigAndSong(box);
	PtyStart(&run, box, { "-w19" }, opt);
	const RunResult &r = PtyFinish(&run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_TRUE(rec.present);
	ASSERT_TRUE(Drawn(r.out, c.keys, &tenths)) << Visible(r.out);
	EXPECT_LE(tenths.size(), 10u) << Visible(r.out);
	EXPECT_LE(tenths.front(), 11);
	EXPECT_TRUE(std::is_sorted(tenths.rbegin(), tenths.rend())) << Visible(r.out);
	EXPECT_EQ(Visible(ReadFile(box, "../stdout")), Visible(SongHead()));
}

INSTANTIATE_TEST_SUITE_P(Countdown, CountdownShown, ::testing::Values(
    ShownCase{ "utf8", "LC_ALL=C.UTF-8", KEYS },
    ShownCase{ "ascii", "LC_ALL=C", ASCIIKEYS }),
    [](const ::testing::TestParamInfo<ShownCase> &i) { return std::string(i.param.what); });

struct ShownKeyCase {
	const char *what;
	std::string key;
	int status;
	std::string after;              /* what standard output has after the now-playing line */
	bool played, recorded;
};

static void
PrintTo(const ShownKeyCase &c, std::ostream *os)
{
	*os << c.what;
}

class KeysWhileShown : public E2E, public ::testing::WithParamInterface<ShownKeyCase> {};

/*
 * The keys act as they do without the line, which is erased before the
 * abort line; Esc and any other key write the pick down, Q does not.
 */
TEST_P(KeysWhileShown, ActAsWithoutIt)
{
	const ShownKeyCase &c = GetParam();
	RunOptions opt = Shown(box);
	PtyRun run;

	WriteConfigAndSong(box);
	PtyStart(&run, box, { "-w20000", "--history=hist" }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, KEYS)) << Visible(run.out);
	PtyType(&run, c.key);
	const RunResult &r = PtyFinish(&run);
	PlayerRecord rec = ReadRecord(box);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(rec.present, c.played);
	EXPECT_EQ(Visible(r.out.substr(r.out.size() < 4 ? 0 : r.out.size() - 4)), Visible(ERASE));
	EXPECT_EQ(Visible(ReadFile(box, "../stdout")), Visible(SongHead() + c.after));
	EXPECT_EQ(ReadFile(box, "hist"), c.recorded ? InBox(box, "#EXTM3U\n$D/A.MOD\n") : "");
}

INSTANTIATE_TEST_SUITE_P(Countdown, KeysWhileShown, ::testing::Values(
    ShownKeyCase{ "esc", "\x1b", 0, ESC_ABORT, false, true },
    ShownKeyCase{ "q", "q", 255, Q_ABORT, false, false },
    ShownKeyCase{ "other_key", "x", 0, "", true, true }),
    [](const ::testing::TestParamInfo<ShownKeyCase> &i) { return std::string(i.param.what); });

/* A dumb terminal shows no line, and standard error through a pipe gets nothing. */
TEST_F(E2E, CountdownLineNowhereElse)
{
	RunOptions opt = Shown(box, "LC_ALL=C.UTF-8");
	PtyRun run;

	WriteConfigAndSong(box);
	opt.env.push_back("TERM=dumb");
	opt.env.erase(opt.env.begin());
	PtyStart(&run, box, { "-w10" }, opt);
	const RunResult &shown = PtyFinish(&run);

	EXPECT_EQ(Visible(shown.out), "");
	EXPECT_EQ(Visible(ReadFile(box, "../stdout")), Visible(SongHead()));

	opt = RunOptions();
	opt.env = { "TERM=xterm", "LC_ALL=C.UTF-8" };
	RunResult r = Launch(box, { "-w10" }, opt);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(Visible(r.out), Visible(SongHead()));
	EXPECT_EQ(r.status, 0) << Describe(r);
}

struct SearchShownCase {
	const char *what;
	std::string locale;
	std::string searching;
	std::string input;              /* standard input a pipe with these bytes, or the terminal */
};

static void
PrintTo(const SearchShownCase &c, std::ostream *os)
{
	*os << c.what;
}

class SearchShown : public E2E, public ::testing::WithParamInterface<SearchShownCase> {};

/*
 * A search held up for more than half a second shows the files found so
 * far on standard error, whether or not the keys come from the terminal,
 * and erases the line before the count's total; standard output is what a
 * run without a terminal prints.
 */
TEST_P(SearchShown, OnStandardErrorWhileTheSearchIsLong)
{
	const SearchShownCase &c = GetParam();
	RunOptions opt = Shown(box, c.locale);
	std::regex one("\r" + c.searching + "[0-9]+ files\x1b\\[K");
	std::smatch m;
	std::string rest;
	int lines = 0;
	PtyRun run;

	for (const std::string &e : Preload(JOBSHIM_LIB))
		opt.env.push_back(e);
	opt.env.push_back("SLOWSEARCH_MS=1500");
	opt.input = c.input;
	WriteConfigAndSong(box);
	PtyStart(&run, box, { "-w0" }, opt);
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.status, 0) << Describe(r);
	for (rest = r.out; std::regex_search(rest, m, one, std::regex_constants::match_continuous);
	    rest = m.suffix())
		lines++;
	EXPECT_EQ(Visible(rest), Visible(ERASE)) << Visible(r.out);
	/* Not before half a second, then at most ten times a second. */
	EXPECT_GE(lines, 2) << Visible(r.out);
	EXPECT_LE(lines, 11) << Visible(r.out);
	EXPECT_EQ(Visible(ReadFile(box, "../stdout")), Visible(SongHead()));
}

INSTANTIATE_TEST_SUITE_P(Search, SearchShown, ::testing::Values(
    SearchShownCase{ "utf8_keys_from_the_terminal", "LC_ALL=C.UTF-8", "Searching\xE2\x80\xA6 ", "" },
    SearchShownCase{ "ascii_input_a_pipe", "LC_ALL=C", "Searching\\.\\.\\. ", "\n" }),
    [](const ::testing::TestParamInfo<SearchShownCase> &i) { return std::string(i.param.what); });

/* The same long search with standard error a pipe: nothing of the line anywhere. */
TEST_F(E2E, SearchNotShownOffATerminal)
{
	RunOptions opt;

	opt.env = Preload(JOBSHIM_LIB);
	opt.env.push_back("SLOWSEARCH_MS=800");
	opt.env.push_back("TERM=xterm");
	WriteConfigAndSong(box);
	RunResult r = Launch(box, { "-w0" }, opt);

	EXPECT_EQ(r.status, 0) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(SongHead()));
	EXPECT_EQ(r.err, "");
}

struct ErasedCase {
	const char *what;
	int sig;                /* SIGINT is typed, as Ctrl-C */
	bool search;            /* the search's line, else the countdown's */
};

static void
PrintTo(const ErasedCase &c, std::ostream *os)
{
	*os << c.what;
}

class ErasedAtASignal : public E2E, public ::testing::WithParamInterface<ErasedCase> {};

/* Regression: a signal that ended the run left the countdown's or the search's line on the screen. */
TEST_P(ErasedAtASignal, EndsByItWithTheLineErased)
{
	const ErasedCase &c = GetParam();
	RunOptions opt = Shown(box);
	PtyRun run;

	if (c.search) {
		for (const std::string &e : Preload(JOBSHIM_LIB))
			opt.env.push_back(e);
		opt.env.push_back("SLOWSEARCH_MS=20000");
	}
	WriteConfigAndSong(box);
	PtyStart(&run, box, { LONGWAIT }, opt);
	ASSERT_TRUE(PtyWaitFor(&run, c.search ? "Searching\xE2\x80\xA6 " : KEYS)) << Visible(run.out);
	if (c.sig == SIGINT)
		PtyType(&run, "\x03");
	else
		kill(run.pid, c.sig);
	const RunResult &r = PtyFinish(&run);

	EXPECT_EQ(r.signal, c.sig) << Describe(r);
	EXPECT_EQ(Visible(r.out.substr(r.out.size() < 4 ? 0 : r.out.size() - 4)), Visible(ERASE))
	    << Visible(r.out);
	EXPECT_EQ(TermiosDiff(run.before, run.after), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ErasedAtASignal, ::testing::Values(
    ErasedCase{ "ctrl_c_in_the_countdown", SIGINT, false },
    ErasedCase{ "sigterm_in_the_countdown", SIGTERM, false },
    ErasedCase{ "sighup_in_the_countdown", SIGHUP, false },
    ErasedCase{ "sigquit_in_the_countdown", SIGQUIT, false },
    ErasedCase{ "ctrl_c_in_the_search", SIGINT, true },
    ErasedCase{ "sigterm_in_the_search", SIGTERM, true }),
    [](const ::testing::TestParamInfo<ErasedCase> &i) { return std::string(i.param.what); });
