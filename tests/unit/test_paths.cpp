/*
 * Paths on Linux: the native form of a path, and the matching of one part
 * of a mask.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/internal.h"
#include "tunepik.h"

TEST(Nativepath, BackslashesBecomeSlashes)
{
	struct {
		std::string path, native;
	} cases[] = {
		{ "mods\\SONG.MOD", "mods/SONG.MOD" },
		{ "C:\\MODS\\A.MOD", "C:/MODS/A.MOD" },
		{ "..\\a/b\\c", "../a/b/c" },
		{ "a:b.mod", "a:b.mod" },
		{ "Song One.MOD", "Song One.MOD" },
		{ "", "" },
		/* Given to a program, a path that begins with '-' must not read as an option. */
		{ "-ovictim.wav.mod", "./-ovictim.wav.mod" },
		{ "-", "./-" },
		{ "-a\\b", "./-a/b" },
		{ "a\\-b", "a/-b" },
		{ "\\-b", "/-b" },
	};

	for (const auto &c : cases) {
		char dst[BUFSIZE] = "?";

		EXPECT_EQ(dos::nativepath(dst, sizeof dst, c.path.c_str()), 1) << c.path;
		EXPECT_EQ(std::string(dst), c.native);
	}
}

TEST(Nativepath, PathThatDoesNotFitIsRefused)
{
	char dst[8];

	EXPECT_EQ(dos::nativepath(dst, sizeof dst, "a\\bcdef"), 1);
	EXPECT_STREQ(dst, "a/bcdef");
	std::strcpy(dst, "?");
	EXPECT_EQ(dos::nativepath(dst, sizeof dst, "a\\bcdefg"), 0);
	EXPECT_STREQ(dst, "");
	EXPECT_EQ(dos::nativepath(dst, sizeof dst, "-\\bcd"), 1);
	EXPECT_STREQ(dst, "./-/bcd");
	std::strcpy(dst, "?");
	EXPECT_EQ(dos::nativepath(dst, sizeof dst, "-\\bcde"), 0);
	EXPECT_STREQ(dst, "");
	EXPECT_EQ(dos::nativepath(dst, 3, "-"), 0);
	EXPECT_STREQ(dst, "");
}

TEST(Maskmatch, WildcardsCaseAndLiterals)
{
	struct {
		std::string pattern, name;
		int match;
	} cases[] = {
		{ "*.mod", "SONG.MOD", 1 },
		{ "*.MOD", "song.mod", 1 },
		{ "*.mod", "Song.Mod", 1 },
		{ "*.mod", "song.mod.bak", 0 },
		{ "*.mod", "songmod", 0 },
		{ "*.mod", ".mod", 1 },
		{ "*.mod", "mod", 0 },        /* a name shorter than the run */
		{ "*.mOd", "_.MoD", 1 },
		{ "*song_remix.mod", "A_SONG_REMIX.MOD", 1 },   /* runs longer than a word */
		{ "*song_remix.mod", "A_SONG-REMIX.MOD", 0 },
		{ "*song_remix.mod", "A_SONG_REMIX.MOE", 0 },
		{ "*song_remix.mod", "song_remix.mod", 1 },
		{ "*@[x]^.mod", "a`{X}~.MOD", 0 },            /* neighbours of the letters */
		{ "*@[x]^.mod", "a@[X]^.MOD", 1 },
		{ "*", "a.b.c", 1 },          /* '*' runs over dots */
		{ "*", "x", 1 },
		{ "*.*", "README", 0 },
		{ "*.*", "a.b", 1 },
		{ "a*b*c", "aXXbYYc", 1 },
		{ "a*b*c", "abcabc", 1 },
		{ "a*b*c", "acb", 0 },
		{ "*a*a*a*", "banana", 1 },
		{ "*a*a*a*a*", "banana", 0 },
		{ "**", "x", 1 },
		{ "s*.mod", "SONG.MOD", 1 },
		{ "2nd_*.s3m", "2ND_A.S3M", 1 },
		{ "?", "a", 1 },
		{ "?", "", 0 },
		{ "?", "ab", 0 },
		{ "???.mod", "abc.mod", 1 },
		{ "???.mod", "ab.mod", 0 },
		{ "a?c", "a.c", 1 },
		{ "*?", "", 0 },
		{ "*?", "x", 1 },
		/* '?' is one character of a UTF-8 name, however many bytes it takes. */
		{ "?.mod", "\xC3\xA9.mod", 1 },
		{ "??.mod", "\xC3\xA9.mod", 0 },
		{ "a?b", "a\xE2\x82\xAC" "b", 1 },
		{ "?", "\xF0\x9F\x8E\xB5", 1 },
		{ "?", "\xE0\xA0\x80", 1 },         /* U+0800 and U+10FFFF, the edges */
		{ "?", "\xF4\x8F\xBF\xBF", 1 },
		/* A byte that is no part of a valid UTF-8 character is one by itself. */
		{ "?????.MOD", "M\x81SIK.MOD", 1 },   /* a DOS-era name */
		{ "????.MOD", "M\x81SIK.MOD", 0 },
		{ "??", "\xC3" "A", 1 },              /* a lead byte without its continuation */
		{ "?", "\xC3" "A", 0 },
		{ "??", "\xC0\x80", 1 },             /* overlong forms */
		{ "???", "\xE0\x80\x80", 1 },
		{ "????", "\xF0\x80\x80\x80", 1 },
		{ "???", "\xED\xA0\x80", 1 },       /* a surrogate */
		{ "????", "\xF4\x90\x80\x80", 1 }, /* past U+10FFFF */
		{ "???", "\xE2\x82" "b", 1 },        /* cut short before another character */
		{ "??", "\xE2\x82", 1 },             /* ... or before the end */
		{ "?", "\xE2\x82", 0 },
		{ "?", "\xFF", 1 },
		{ "a?b", "a\xBF" "b", 1 },
		/* ... so a star may end inside a character, and '?' then take a stray byte. */
		{ "*?*\x88\x8F", "\xF4\x88\x88\x8F", 1 },
		{ "*?\x88?", "@\xF4\x88\x88\x8F", 1 },
		{ "?*\x88\x8F", "\xF4\x88\x88\x8F", 0 },
		/* '[' and every other character stand for themselves. */
		{ "[a].mod", "[a].mod", 1 },
		{ "[a].mod", "a.mod", 0 },
		{ "[ab]*", "a", 0 },
		{ "*[remix]*", "Song [Remix].MOD", 1 },
		{ "a+b{c}^$.mod", "A+B{C}^$.MOD", 1 },
		/* A separator ends the pattern: a directory part of a mask is matched where it lies. */
		{ "a\\b", "a", 1 },
		{ "a*/b", "abc", 1 },
		{ "a*/b", "b", 0 },
		{ "*\\", "", 1 },
		{ "d:*.mod", "D:SONG.MOD", 1 },
		{ "d:*.mod", "SONG.MOD", 0 },
		/* Only ASCII letters fold; other bytes are compared as they are. */
		{ "\xC3\xA9*", "\xC3\xA9t\xC3\xA9.mod", 1 },
		{ "\xC3\xA9*", "\xC3\x89T\xC3\x89.MOD", 0 },
		{ "*\xE9", "caf\xE9", 1 },
		{ "*\xE9", "caf\xC9", 0 },
		{ "@", "`", 0 },              /* neighbours of the letters do not fold */
		{ "[", "{", 0 },
		/* The empty pattern matches only the empty name. */
		{ "", "", 1 },
		{ "", "a", 0 },
		{ "*", "", 1 },
	};

	for (const auto &c : cases) {
		dos::tailrun t;

		EXPECT_EQ(dos::maskmatch(c.pattern.c_str(), c.name.c_str()), c.match)
		    << '"' << c.pattern << "\" against \"" << c.name << '"';
		/* The walk's quick way with a mask's last run must say the same. */
		if (dos::masktail(c.pattern.c_str(), &t)) {
			EXPECT_EQ(dos::tailmatch(&t, c.name.c_str(), c.name.size()), c.match)
			    << "tail of \"" << c.pattern << "\" against \"" << c.name << '"';
		}
	}
}

/* A long run of stars against a long name must not take exponential time. */
TEST(Maskmatch, ManyStarsStayQuick)
{
	std::string pattern, name(4000, 'a');

	for (int i = 0; i < 100; i++)
		pattern += "*a";
	EXPECT_EQ(dos::maskmatch((pattern + "b").c_str(), name.c_str()), 0);
	EXPECT_EQ(dos::maskmatch(pattern.c_str(), name.c_str()), 1);
}

/* Regression: a destination of size 0 was written to. */
TEST(PathParts, SizeZeroWritesNothing)
{
	char guard[4] = "xyz";

	EXPECT_EQ(dos::nativepath(guard, 0, "a"), 0);
	EXPECT_STREQ(guard, "xyz");
}
