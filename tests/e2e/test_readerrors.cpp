/*
 * A read error is the end of the file: the piece of a line read before it is
 * dropped, in the list file, the configuration file and the title alike.
 * The error comes from a read(2) preloaded into the launcher.
 */
#include <cstdlib>

#include "harness.h"

#ifndef READFAIL_LIB
#error READFAIL_LIB names the library that makes read(2) fail
#endif

struct ReadErrorCase {
	const char *what;
	std::string config;             /* after the player line, which ends in a line feed */
	std::string list;               /* songs.lst, when not empty */
	std::vector<std::string> args;
	std::string file;               /* the file whose reads fail ... */
	std::size_t at;                 /* ... from this byte on */
	std::string out;                /* what follows the banner */
	int status;
	std::vector<std::string> params;        /* the player's arguments before the module */
	std::string err = "";                   /* on standard error */
};

static void
PrintTo(const ReadErrorCase &c, std::ostream *os)
{
	*os << c.what;
}

class ReadError : public E2E, public ::testing::WithParamInterface<ReadErrorCase> {};

/* A piece cut short by a read error was counted, weighted and shown as if it were a line. */
TEST_P(ReadError, EndsTheFileAndDropsThePieceBeforeIt)
{
	const ReadErrorCase &c = GetParam();
	RunOptions opt;

	WriteConfigAndSong(box, c.config);
	if (!c.list.empty())
		WriteFile(box, "songs.lst", c.list);
	opt.playerstatus = 7;
	opt.env = Preload(READFAIL_LIB);
	opt.env.push_back("READFAIL_NAME=" + c.file);
	opt.env.push_back("READFAIL_AT=" + std::to_string(c.at));
	RunResult r = Launch(box, c.args, opt);

	EXPECT_EQ(r.status, c.status) << Describe(r);
	EXPECT_EQ(Visible(r.out), Visible(BANNER + c.out));
	EXPECT_EQ(r.err, c.err);
	PlayerRecord rec = ReadRecord(box);
	std::vector<std::string> argv = { FakePlayer() };
	argv.insert(argv.end(), c.params.begin(), c.params.end());
	argv.push_back("A.MOD");
	if (c.status == 7)
		EXPECT_EQ(rec.argv, argv);
	else
		EXPECT_FALSE(rec.present);
}

static const std::string FOUND_A = "1 files found.\n" + NOWPLAYING;

INSTANTIATE_TEST_SUITE_P(Reads, ReadError, ::testing::Values(
    ReadErrorCase{ "list_in_a_line", "", "A.MOD\nB.MOD 9\n", { "-w0", "-@songs.lst" },
        "songs.lst", 9, PlayerLine() + "Reading in list-file songs.lst.\n"
        "The file songs.lst contained 1 files.\n" + FOUND_A, 7, {} },
    ReadErrorCase{ "list_after_a_line", "", "A.MOD\nB.MOD 9\n", { "-w0", "-@songs.lst" },
        "songs.lst", 6, PlayerLine() + "Reading in list-file songs.lst.\n"
        "The file songs.lst contained 1 files.\n" + FOUND_A, 7, {} },
    ReadErrorCase{ "list_past_a_refill", "", [] {
            std::string l;
            for (int i = 0; i < 6000; i++)
                l += "A.MOD\n";
            return l;
        }(), { "-w0", "-@songs.lst" }, "songs.lst", 6000 * 6 - 3, PlayerLine() +
        "Reading in list-file songs.lst.\nThe file songs.lst contained 5999 files.\n"
        "5999 files found.\n" + NOWPLAYING, 7, {} },
    ReadErrorCase{ "list_at_once", "", "A.MOD\n", { "-w0", "-@songs.lst" },
        "songs.lst", 0, PlayerLine() + "Reading in list-file songs.lst.\n"
        "The file songs.lst contained 0 files.\n0 files found.\n", 1, {}, Told("0 files found") },
    ReadErrorCase{ "config_in_the_player_line", "", "", { "-w0" }, "TUNEPIK.CFG", 10,
        TooFew(1), 1, {}, TooFewTold(1) },
    ReadErrorCase{ "config_in_the_parameter_line", "[-q -m2]\n", "", { "-w0" }, "TUNEPIK.CFG",
        FakePlayer().size() + 5, PlayerLine() + "Searching for *.mod\n" + FOUND_A, 7, {} },
    ReadErrorCase{ "config_after_the_parameter_line", "[-q -m2]\n", "", { "-w0" }, "TUNEPIK.CFG",
        FakePlayer().size() + 10, PlayerLine() + "Searching for *.mod\n" + FOUND_A, 7,
        { "-q", "-m2" } },
    ReadErrorCase{ "title", "", "", { "-w0" }, "A.MOD", 4, PlayerLine() +
        "Searching for *.mod\n1 files found.\nNow Playing A.MOD\n", 7, {} }),
    [](const ::testing::TestParamInfo<ReadErrorCase> &i) { return std::string(i.param.what); });
