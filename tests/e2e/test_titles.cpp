/*
 * The title on the now-playing line for the module formats that keep their
 * song name behind a signature (XM, IT, S3M, MTM): where it is read, where
 * it ends, and when the first line of text is read instead.
 */
#include "harness.h"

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
	    Raw("\x04\x01\x14\x01\0\0") + std::string(64, '\0');
}

/* The start of an Impulse Tracker module: signature, name, then counts and flags. */
static std::string
It(const std::string &name)
{
	return "IMPM" + Field(name, 26) + Raw("\x04\x10\x02\0\0\0\0\0\0\0\x14\x02\x14\x02") +
	    std::string(64, '\x20');
}

/* The start of a Scream Tracker 3 module: name, 0x1A, type, counts, "SCRM" at 44. */
static std::string
S3m(const std::string &name)
{
	return Field(name, 28) + Raw("\x1A\x10\0\0\x02\0\x01\0\x01\0\0\0\x20\x13\x02\0") +
	    "SCRM" + Raw("\x40\x06\x7D\xB0\x10") + std::string(43, '\0');
}

/* The start of a MultiTracker module: signature and version, name, counts. */
static std::string
Mtm(const std::string &name)
{
	return "MTM\x10" + Field(name, 20) + std::string(40, '\x01');
}

struct FormatCase {
	const char *what;
	std::string file;       /* the module's name, which is also the mask */
	std::string module;
	std::string tail;       /* what follows "Now Playing " and the name */
};

class FormatTitle : public E2E, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTitle, ShowsTheSongNameOfItsFormat)
{
	const FormatCase &c = GetParam();

	WriteConfig(box);
	WriteFile(box, c.file, c.module);
	RunResult r = Launch(box, { "-w0", c.file });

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
    FormatCase{ "xm_just_long_enough", "a.xm", Xm("ABCDEFGHIJKLMNOPQRST").substr(0, 37),
        ": \"ABCDEFGHIJKLMNOPQRST\"\n" },
    FormatCase{ "it_one_short", "a.it", It("Short").substr(0, 29), ": \"IMPMShort\"\n" },
    FormatCase{ "it_just_long_enough", "a.it", It("Short").substr(0, 30), ": \"Short\"\n" },
    FormatCase{ "mtm_one_short", "a.mtm", Mtm("Short").substr(0, 23), "\n" },
    FormatCase{ "mtm_just_long_enough", "a.mtm", Mtm("Short").substr(0, 24), ": \"Short\"\n" },
    FormatCase{ "s3m_long_cut", "a.s3m", S3m("A title of twenty-eight, yes").substr(0, 47),
        ": \"A title of twenty-ei\"\n" },
    FormatCase{ "xm_lower_case", "a.xm", "extended module: Bomberclone" + std::string(40, ' '),
        ": \"extended module: Bom\"\n" },
    FormatCase{ "scrm_at_the_start", "a.s3m", "SCRM" + std::string(60, 'x'),
        ": \"SCRMxxxxxxxxxxxxxxxx\"\n" }),
    [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.what); });
