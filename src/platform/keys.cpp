/*
 * Key decoding: from the bytes a terminal sends for one key to the DOS key
 * code.  Pure functions, no state and no system call.
 */
#include "internal.h"

namespace dos {

constexpr unsigned char ESC = 0x1B;

static int altscan(int c);
static int tildescan(const unsigned char *buf, std::size_t n);
static int letterscan(int c);
static std::size_t utf8len(unsigned char b);

/* Returns how many bytes the UTF-8 character that begins with b takes, or 0 when b begins none. */
static std::size_t
utf8len(unsigned char b)
{
	if (b < 0xC2 || b > 0xF4)
		return 0;
	return b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

int
keymore(const unsigned char *buf, std::size_t n)
{
	unsigned char b0 = buf[0], last = buf[n - 1];
	std::size_t whole;

	if (b0 == ESC) {
		if (n == 1)
			return 1;
		/*
		 * A control byte after Esc is a key of its own, typed after a
		 * lone Esc.  Any other byte makes Esc an Alt key: with a whole
		 * UTF-8 character, all of it; with an 8-bit byte that begins
		 * none (as a Latin-1 terminal sends Alt-é), that byte alone, and
		 * the bytes after it begin the next key.
		 */
		if ((whole = utf8len(buf[1])) > 0) {
			if (n > 2 && (last & 0xC0) != 0x80)
				return -(int)(n - 2);
			return n < whole + 1 ? (int)(whole + 1 - n) : 0;
		}
		if (buf[1] < 0x20 || buf[1] == 0x7F)
			return -1;
		if (buf[1] != '[' && buf[1] != 'O')
			return 0;               /* Alt with a key, or with an 8-bit byte */
		if (n == 2)
			return 1;
		/* A byte that no sequence holds ends it before that byte. */
		if (last < 0x20 || last > 0x7E)
			return -1;
		/* The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E. */
		if (buf[1] == '[' && buf[2] == '[')
			return n == 3 ? 1 : 0;
		if (last <= 0x3F)
			return n < KEYMAX ? 1 : 0;
		return 0;
	}
	if ((whole = utf8len(b0)) == 0)
		return 0;
	if (n > 1 && (last & 0xC0) != 0x80)
		return -1;                      /* broken off: the stray byte is the next key */
	return n < whole ? (int)(whole - n) : 0;
}

std::size_t
keycut(const unsigned char *buf, std::size_t n)
{
	/* Alt with half a character is Alt with its first byte; the rest begins the next key. */
	if (buf[0] == ESC && n > 1 && utf8len(buf[1]) > 0)
		return 2;
	return n;
}

/* Scan codes of Alt with a letter or digit, as the PC keyboard gives them. */
static int
altscan(int c)
{
	static const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
	int i;

	if (c >= 'A' && c <= 'Z')
		c += 'a' - 'A';
	if (c >= '1' && c <= '9')
		return 120 + c - '1';
	if (c == '0')
		return 129;
	for (i = 0; i < (int)sizeof rows - 1; i++)
		if (rows[i] == c && c != '\0')
			return 16 + i;
	return SCAN_UNKNOWN;
}

/* Scan code of a sequence that ends in '~', from its first number. */
static int
tildescan(const unsigned char *buf, std::size_t n)
{
	int v = 0;

	for (std::size_t i = 2; i < n && buf[i] >= '0' && buf[i] <= '9'; i++)
		if (v < 100)
			v = v * 10 + (buf[i] - '0');
	switch (v) {
	case 1: case 7: return 71;      /* Home */
	case 2: return 82;              /* Ins */
	case 3: return 83;              /* Del */
	case 4: case 8: return 79;      /* End */
	case 5: return 73;              /* PgUp */
	case 6: return 81;              /* PgDn */
	case 11: case 12: case 13: case 14: case 15:
		return 59 + v - 11;     /* F1 to F5 */
	case 17: case 18: case 19: case 20: case 21:
		return 64 + v - 17;     /* F6 to F10 */
	case 23: return 133;            /* F11 */
	case 24: return 134;            /* F12 */
	}
	return SCAN_UNKNOWN;
}

/* Scan code of a sequence that ends in a letter. */
static int
letterscan(int c)
{
	switch (c) {
	case 'A': return 72;            /* Up */
	case 'B': return 80;            /* Down */
	case 'C': return 77;            /* Right */
	case 'D': return 75;            /* Left */
	case 'E': return 76;            /* the keypad's middle key */
	case 'H': return 71;            /* Home */
	case 'F': return 79;            /* End */
	case 'P': case 'Q': case 'R': case 'S':
		return 59 + c - 'P';    /* F1 to F4 */
	case 'Z': return 15;            /* Shift-Tab */
	}
	return SCAN_UNKNOWN;
}

int
keycode(const unsigned char *buf, std::size_t n)
{
	unsigned char b0 = buf[0], last = buf[n - 1];
	unsigned cp;

	if (b0 == ESC) {
		if (n == 1)
			return 27;
		if ((buf[1] != '[' && buf[1] != 'O') || n == 2)
			return -altscan(buf[1]);
		if (buf[1] == '[' && n == 4 && buf[2] == '[' &&
		    last >= 'A' && last <= 'E')
			return -(59 + last - 'A');
		if (last == '~')
			return -tildescan(buf, n);
		return -letterscan(last);
	}
	if (b0 == 0)
		return -3;                      /* Ctrl-@ */
	if (b0 == 0x7F)
		return 8;                       /* Backspace */
	if (b0 == '\n')
		return 13;                      /* Enter */
	if (b0 < 0xC2 || b0 > 0xF4 || n == 1)
		return b0;
	/* One character of UTF-8: its code when it has one of 0 to 255. */
	cp = b0 & (b0 < 0xE0 ? 0x1F : b0 < 0xF0 ? 0x0F : 0x07);
	for (std::size_t i = 1; i < n; i++)
		cp = cp << 6 | (buf[i] & 0x3F);
	return cp >= 0x80 && cp <= 0xFF ? (int)cp : 0xFF;
}

} /* namespace dos */
