/*
 * Key decoding: how many bytes a key wants, and the code of the whole key,
 * plain keys positive and extended keys as their scan code negated.
 */
#include <string>

#include <gtest/gtest.h>

#include "unit.h"

static const unsigned char *
Bytes(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

/* Feeds the key a byte at a time: the decoder asks for more until it is whole, then not. */
static void
ExpectWholeAt(const std::string &key)
{
	for (std::size_t n = 1; n < key.size(); n++)
		EXPECT_GT(dos::keymore(Bytes(key), n), 0) << "after " << n << " bytes";
	EXPECT_EQ(dos::keymore(Bytes(key), key.size()), 0) << "when whole";
}

TEST(Keys, EscapeSequencesAreExtendedKeys)
{
	struct {
		std::string seq;
		int scan;
	} cases[] = {
		/* Cursor keys, CSI and SS3 forms. */
		{ "\x1b[A", 72 }, { "\x1b[B", 80 }, { "\x1b[C", 77 }, { "\x1b[D", 75 },
		{ "\x1bOA", 72 }, { "\x1bOB", 80 }, { "\x1bOC", 77 }, { "\x1bOD", 75 },
		{ "\x1b[H", 71 }, { "\x1b[F", 79 }, { "\x1bOH", 71 }, { "\x1bOF", 79 },
		/* The editing keys: xterm, and rxvt and the Linux console. */
		{ "\x1b[1~", 71 }, { "\x1b[7~", 71 }, { "\x1b[4~", 79 }, { "\x1b[8~", 79 },
		{ "\x1b[2~", 82 }, { "\x1b[3~", 83 }, { "\x1b[5~", 73 }, { "\x1b[6~", 81 },
		/* F1 to F4: SS3 (xterm), ESC [ 1x ~ (rxvt), ESC [ [ x (Linux console). */
		{ "\x1bOP", 59 }, { "\x1bOQ", 60 }, { "\x1bOR", 61 }, { "\x1bOS", 62 },
		{ "\x1b[11~", 59 }, { "\x1b[12~", 60 }, { "\x1b[13~", 61 }, { "\x1b[14~", 62 },
		{ "\x1b[[A", 59 }, { "\x1b[[B", 60 }, { "\x1b[[C", 61 }, { "\x1b[[D", 62 },
		{ "\x1b[[E", 63 }, { "\x1b[15~", 63 },
		{ "\x1b[17~", 64 }, { "\x1b[18~", 65 }, { "\x1b[19~", 66 },
		{ "\x1b[20~", 67 }, { "\x1b[21~", 68 },
		{ "\x1b[23~", 133 }, { "\x1b[24~", 134 },
		/* With modifiers the key stays the key. */
		{ "\x1b[1;5A", 72 }, { "\x1b[1;2B", 80 }, { "\x1b[1;3P", 59 },
		{ "\x1b[5;5~", 73 }, { "\x1b[6;2~", 81 }, { "\x1b[24;5~", 134 },
		{ "\x1bO5P", 59 },
		/* Unknown sequences are still one extended key, consumed whole. */
		{ "\x1b[99~", dos::SCAN_UNKNOWN }, { "\x1b[200~", dos::SCAN_UNKNOWN },
		{ "\x1b[x", dos::SCAN_UNKNOWN }, { "\x1bOx", dos::SCAN_UNKNOWN },
		{ "\x1b[?1;2c", dos::SCAN_UNKNOWN }, { "\x1b[<0;12;34M", dos::SCAN_UNKNOWN },
		{ "\x1b[99;2;3;4;5;6~", dos::SCAN_UNKNOWN },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		ExpectWholeAt(c.seq);
		EXPECT_EQ(dos::keycode(Bytes(c.seq), c.seq.size()), -c.scan);
	}
}

/* An Esc with nothing after it (the wait ran out) is the plain Esc key. */
TEST(Keys, LoneEscIs27)
{
	EXPECT_GT(dos::keymore(Bytes("\x1b"), 1), 0);
	EXPECT_EQ(dos::keycode(Bytes("\x1b"), 1), 27);
}

/*
 * Alt with a key, and a sequence cut short by the wait, are extended keys:
 * none may read as Esc, Q or q and abort the run.
 */
TEST(Keys, AltKeysAreExtendedAndNeverAbort)
{
	struct {
		std::string seq;
		int scan;
	} cases[] = {
		{ "\x1bq", 16 }, { "\x1bQ", 16 }, { "\x1b" "a", 30 }, { "\x1bm", 50 },
		{ "\x1b" "1", 120 }, { "\x1b" "0", 129 },
		{ "\x1b ", dos::SCAN_UNKNOWN }, { "\x1b~", dos::SCAN_UNKNOWN },
		/* Alt with a character takes all of its bytes, none left for the player. */
		{ "\x1b\xC3\xA9", dos::SCAN_UNKNOWN }, { "\x1b\xE2\x82\xAC", dos::SCAN_UNKNOWN },
		{ "\x1b\xF0\x9F\x98\x80", dos::SCAN_UNKNOWN },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		ExpectWholeAt(c.seq);
		EXPECT_EQ(dos::keycode(Bytes(c.seq), c.seq.size()), -c.scan);
	}
	/* ESC [ and ESC O with nothing after them, once the wait is over. */
	for (std::string cut : { "\x1b[", "\x1bO", "\x1b[1;", "\x1b[[" }) {
		int code = dos::keycode(Bytes(cut), cut.size());

		SCOPED_TRACE(Shown(cut));
		EXPECT_LT(code, 0);
		EXPECT_NE(code, -27);
	}
}

/*
 * Regression: Esc followed by Esc, Enter or another byte that is neither
 * printable nor a character made an Alt key, so two Escs started the player.
 * The Esc stands alone and the byte after it begins the next key.
 */
TEST(Keys, EscBeforeAByteThatIsNoKeyOfAltIsTheLoneEsc)
{
	struct {
		std::string seq;
		std::size_t key;        /* how many of its bytes are the key */
	} cases[] = {
		{ "\x1b\x1b", 1 }, { "\x1b\r", 1 }, { "\x1b\n", 1 }, { "\x1b\t", 1 },
		{ "\x1b\x7f", 1 }, { "\x1b\x08", 1 }, { "\x1b\x01", 1 }, { std::string("\x1b\0", 2), 1 },
		/* Inside a sequence a control byte ends it: the sequence so far is one key. */
		{ "\x1b[\r", 2 }, { "\x1bO\x1b", 2 }, { "\x1b[1;\x1b", 4 },
		/* Outside Esc, a byte that does not continue a character begins the next key. */
		{ "\xC3q", 1 }, { "\xE2\x82 ", 2 },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		for (std::size_t n = 1; n + 1 < c.seq.size(); n++)
			EXPECT_GT(dos::keymore(Bytes(c.seq), n), 0) << "after " << n << " bytes";
		EXPECT_EQ(dos::keymore(Bytes(c.seq), c.seq.size()), (int)c.key - (int)c.seq.size());
	}
	EXPECT_EQ(dos::keycode(Bytes("\x1b"), 1), 27);
}

/* When the wait runs out, what came is the key. */
TEST(Keys, KeyCutShortByTheWait)
{
	struct {
		std::string seq;
		std::size_t key;
	} cases[] = {
		{ "\x1b", 1 }, { "\x1b[", 2 }, { "\x1bO", 2 }, { "\x1b[1;", 4 },
		{ "\xC3", 1 }, { "\xE2\x82", 2 },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		EXPECT_GT(dos::keymore(Bytes(c.seq), c.seq.size()), 0);
		EXPECT_EQ(dos::keycut(Bytes(c.seq), c.seq.size()), c.key);
	}
}

/*
 * Returns how many of the bytes of seq, typed at once, the decoder takes as
 * the first key, as getch does: it asks for more while the key wants more,
 * and when seq runs out first, the wait has run out.
 */
static std::size_t
FirstKey(const std::string &seq)
{
	std::size_t n = 1;
	int more;

	while ((more = dos::keymore(Bytes(seq), n)) > 0 && n < seq.size())
		n++;
	if (more < 0)
		return n - (std::size_t)-more;
	return more > 0 ? dos::keycut(Bytes(seq), n) : n;
}

/*
 * Regression: a Latin-1 terminal sends Alt-é as Esc 0xE9, which was read as
 * a lone Esc and aborted the run.  Esc and an 8-bit byte that begins no
 * whole UTF-8 character is Alt with that byte, an extended key; the bytes
 * after it begin the next key.
 */
TEST(Keys, EscBeforeAnEightBitByteOfNoWholeCharacterIsAltWithIt)
{
	for (std::string seq : { "\x1b\xE9", "\x1b\xE9q", "\x1b\xE9\x1b", "\x1b\xA0",
	    "\x1b\xC3", "\x1b\xC3q", "\x1b\xE2\x82", "\x1b\xE2\x82\x1b", "\x1b\xF0\x9F\x98",
	    "\x1b\x80", "\x1b\xBF", "\x1b\xC1", "\x1b\xF5", "\x1b\xFF" }) {
		SCOPED_TRACE(Shown(seq));
		ASSERT_EQ(FirstKey(seq), 2u);
		EXPECT_EQ(dos::keycode(Bytes(seq), 2), -dos::SCAN_UNKNOWN);
	}
}

TEST(Keys, PlainKeys)
{
	struct {
		std::string seq;
		int code;
	} cases[] = {
		{ "a", 'a' }, { "q", 113 }, { "Q", 81 }, { " ", 32 }, { "~", 126 },
		{ "\n", 13 }, { "\r", 13 },             /* Enter */
		{ "\x7f", 8 }, { "\x08", 8 },           /* Backspace, and Ctrl-H */
		{ "\t", 9 }, { "\x01", 1 }, { "\x1a", 26 },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		ExpectWholeAt(c.seq);
		EXPECT_EQ(dos::keycode(Bytes(c.seq), c.seq.size()), c.code);
	}
}

/* A UTF-8 character is one plain key; the first byte tells how many follow. */
TEST(Keys, Utf8CharacterIsOneKey)
{
	struct {
		std::string seq;
		int more;           /* continuation bytes the first byte announces */
		int code;
	} cases[] = {
		{ "\xC3\xA9", 1, 0xE9 },                /* é keeps its Latin-1 code */
		{ "\xC2\xA0", 1, 0xA0 },
		{ "\xD0\x96", 1, 0xFF },                /* Ж */
		{ "\xE2\x82\xAC", 2, 0xFF },            /* € */
		{ "\xE3\x81\x82", 2, 0xFF },            /* あ */
		{ "\xF0\x9F\x98\x80", 3, 0xFF },        /* 😀 */
		{ "\xF4\x8F\xBF\xBF", 3, 0xFF },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(Shown(c.seq));
		for (std::size_t n = 1; n <= c.seq.size(); n++)
			EXPECT_EQ(dos::keymore(Bytes(c.seq), n), (int)c.seq.size() - (int)n)
			    << "after " << n << " bytes";
		EXPECT_EQ(dos::keymore(Bytes(c.seq), 1), c.more);
		int code = dos::keycode(Bytes(c.seq), c.seq.size());
		EXPECT_EQ(code, c.code);
		EXPECT_GT(code, 0);
	}
	/* Bytes that cannot begin a character are keys of one byte. */
	for (int b : { 0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF }) {
		unsigned char one[1] = { (unsigned char)b };

		EXPECT_EQ(dos::keymore(one, 1), 0) << b;
		EXPECT_EQ(dos::keycode(one, 1), b) << b;
	}
}

/* Whatever the bytes, a code is a plain key (1 to 255) or an extended one (below 0). */
TEST(Keys, EveryFirstByteGivesAValidCode)
{
	for (int b = 0; b < 256; b++) {
		unsigned char one[1] = { (unsigned char)b };
		int code = dos::keycode(one, 1);

		EXPECT_TRUE((code >= 1 && code <= 255) || (code < 0 && code >= -255)) << b;
		EXPECT_GE(dos::keymore(one, 1), 0) << b;
		EXPECT_LE(dos::keymore(one, 1), (int)dos::KEYMAX - 1) << b;
	}
}
