/*
 * mkmod: writes a small module that real players load and play, a 4-channel
 * ProTracker "M.K." file, a Scream Tracker 3, FastTracker 2 (XM) or Impulse
 * Tracker (IT) file, with a given song name.  One looped sine sample, one
 * pattern of 16 rows (about two seconds), and a short tune that the song
 * name chooses, so that different names sound apart.
 *
 *     mkmod [-s3m | -xm | -it | -loop] OUTFILE "Song name"
 *
 * With -loop the ProTracker module ends in a jump back to its start instead,
 * so that it plays for ever unless the player stops where the song repeats.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

constexpr int ROWS = 64;
constexpr int CHANNELS = 4;
/* The song ends with a pattern break on this row: 16 rows at speed 6 and
 * tempo 125 last 1.92 seconds. */
constexpr int LASTROW = 15;
constexpr int SAMPLELEN = 256;          /* bytes: 8 periods of 32 */
constexpr int SAMPLEVOL = 48;

/* ProTracker periods, finetune 0, from C-1 to B-3. */
static const int PERIODS[36] = {
	856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
	428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
	214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

/* One note of the tune: row, channel, and a note from 0 (C-1) to 35 (B-3). */
struct Note {
	int row, channel, note;
};

static void
Put16be(Bytes &b, std::size_t at, unsigned v)
{
	b[at] = (unsigned char)(v >> 8);
	b[at + 1] = (unsigned char)v;
}

static void
Put16le(Bytes &b, std::size_t at, unsigned v)
{
	b[at] = (unsigned char)v;
	b[at + 1] = (unsigned char)(v >> 8);
}

static void
Put32le(Bytes &b, std::size_t at, unsigned long v)
{
	for (int i = 0; i < 4; i++)
		b[at + i] = (unsigned char)(v >> (8 * i));
}

static void
PutText(Bytes &b, std::size_t at, const std::string &s)
{
	std::memcpy(&b[at], s.data(), s.size());
}

/* Signed 8-bit sine, looped whole by both formats. */
static std::vector<int>
SineSample()
{
	std::vector<int> s(SAMPLELEN);
	for (int i = 0; i < SAMPLELEN; i++)
		s[i] = (int)std::lround(90.0 * std::sin(2.0 * M_PI * i / 32.0));
	return s;
}

/*
 * The tune: a pentatonic melody of four notes on channel 1 and two bass notes
 * on channel 2, picked by a hash of the song name.
 */
static std::vector<Note>
Tune(const std::string &name)
{
	static const int PENTA[6] = {0, 2, 4, 7, 9, 12};
	unsigned long h = 5381;
	std::vector<Note> tune;

	for (unsigned char c : name)
		h = h * 33 + c;
	for (int i = 0; i < 4; i++) {
		tune.push_back({4 * i, 0, 12 + PENTA[h % 6]});
		h /= 6;
	}
	tune.push_back({0, 1, PENTA[h % 3]});
	h /= 3;
	tune.push_back({8, 1, PENTA[3 + h % 3]});
	return tune;
}

/*
 * ProTracker: title, 31 sample headers, song length, restart byte, order
 * table, "M.K.", one pattern of 64 rows x 4 channels x 4 bytes, sample data.
 */
static Bytes
MakeMod(const std::string &name, bool loop)
{
	std::vector<int> sample = SineSample();
	std::size_t patterns = 1084, data = patterns + ROWS * CHANNELS * 4;
	Bytes b(data + SAMPLELEN, 0);

	PutText(b, 0, name);
	/* Sample 1; the other 30 are empty, with the customary loop length 1. */
	for (int s = 0; s < 31; s++) {
		std::size_t h = 20 + 30 * s;
		if (s == 0) {
			PutText(b, h, "sine");
			Put16be(b, h + 22, SAMPLELEN / 2);
			b[h + 25] = SAMPLEVOL;
			Put16be(b, h + 26, 0);
			Put16be(b, h + 28, SAMPLELEN / 2);
		} else
			Put16be(b, h + 28, 1);
	}
	b[950] = 1;             /* song length: one order */
	b[951] = 127;
	b[952] = 0;             /* order 0 plays pattern 0 */
	PutText(b, 1080, "M.K.");

	for (const Note &n : Tune(name)) {
		std::size_t at = patterns + (n.row * CHANNELS + n.channel) * 4;
		int period = PERIODS[n.note], instrument = 1;
		b[at] = (unsigned char)((instrument & 0xF0) | (period >> 8));
		b[at + 1] = (unsigned char)period;
		b[at + 2] = (unsigned char)((instrument & 0x0F) << 4);
	}
	/* Dxx, pattern break: with one order in the song, this ends it; B00 jumps back to order 0. */
	b[patterns + (LASTROW * CHANNELS + 3) * 4 + 2] = loop ? 0x0B : 0x0D;

	for (int i = 0; i < SAMPLELEN; i++)
		b[data + i] = (unsigned char)(signed char)sample[i];
	return b;
}

static std::size_t
Paragraph(std::size_t n)
{
	return (n + 15) / 16 * 16;
}

/*
 * Scream Tracker 3: the 96-byte header, orders, parapointers, one sample
 * instrument, one packed pattern, unsigned sample data.  Everything that is
 * pointed to starts on a 16-byte paragraph.
 */
static Bytes
MakeS3m(const std::string &name)
{
	std::vector<int> sample = SineSample();
	std::vector<Note> tune = Tune(name);
	const int ORDERS = 2, INSTRUMENTS = 1, PATTERNS = 1;
	std::size_t inst = Paragraph(96 + ORDERS + 2 * INSTRUMENTS + 2 * PATTERNS);
	std::size_t pattern = Paragraph(inst + 80);
	Bytes packed(2, 0);

	for (int row = 0; row < ROWS; row++) {
		for (const Note &n : tune) {
			if (n.row != row)
				continue;
			packed.push_back((unsigned char)(0x20 | n.channel));
			packed.push_back((unsigned char)(((3 + n.note / 12) << 4) | n.note % 12));
			packed.push_back(1);
		}
		if (row == LASTROW) {
			packed.push_back(0x80 | 3);
			packed.push_back(3);    /* C: pattern break */
			packed.push_back(0);
		}
		packed.push_back(0);
	}
	Put16le(packed, 0, (unsigned)packed.size());

	std::size_t data = Paragraph(pattern + packed.size());
	Bytes b(data + SAMPLELEN, 0);

	PutText(b, 0, name);
	b[28] = 0x1A;
	b[29] = 16;             /* type: Scream Tracker 3 module */
	Put16le(b, 32, ORDERS);
	Put16le(b, 34, INSTRUMENTS);
	Put16le(b, 36, PATTERNS);
	Put16le(b, 40, 0x1320); /* made with version 3.20 */
	Put16le(b, 42, 2);      /* samples are unsigned */
	PutText(b, 44, "SCRM");
	b[48] = 64;             /* global volume */
	b[49] = 6;              /* speed */
	b[50] = 125;            /* tempo */
	b[51] = 0x80 | 48;      /* stereo, master volume 48 */
	b[52] = 16;             /* ultraclick removal, as Scream Tracker writes it */
	/* Channels: left 1, right 1, left 2, right 2; the rest unused. */
	for (int c = 0; c < 32; c++)
		b[64 + c] = (unsigned char)(c < CHANNELS ? (c % 2 ? 8 + c / 2 : c / 2) : 255);
	b[96] = 0;
	b[97] = 255;            /* end of the song */
	Put16le(b, 96 + ORDERS, (unsigned)(inst / 16));
	Put16le(b, 96 + ORDERS + 2, (unsigned)(pattern / 16));

	b[inst] = 1;            /* a sample instrument */
	PutText(b, inst + 1, "SINE.SMP");
	b[inst + 13] = (unsigned char)(data / 16 >> 16);
	Put16le(b, inst + 14, (unsigned)(data / 16));
	Put32le(b, inst + 16, SAMPLELEN);
	Put32le(b, inst + 20, 0);
	Put32le(b, inst + 24, SAMPLELEN);
	b[inst + 28] = SAMPLEVOL;
	b[inst + 31] = 1;       /* looped */
	Put32le(b, inst + 32, 8363);
	PutText(b, inst + 48, "sine");
	PutText(b, inst + 76, "SCRS");

	std::memcpy(&b[pattern], packed.data(), packed.size());
	for (int i = 0; i < SAMPLELEN; i++)
		b[data + i] = (unsigned char)(sample[i] + 128);
	return b;
}

/*
 * FastTracker 2: the 336-byte header with its order table, one packed
 * pattern, one instrument of one sample, delta-coded sample data.  The name
 * is padded with blanks, as FastTracker 2 writes it.
 */
static Bytes
MakeXm(const std::string &name)
{
	std::vector<int> sample = SineSample();
	std::vector<Note> tune = Tune(name);
	const std::size_t pattern = 336;
	Bytes packed;

	for (int row = 0; row < ROWS; row++) {
		for (int c = 0; c < CHANNELS; c++) {
			const Note *note = nullptr;
			for (const Note &n : tune)
				if (n.row == row && n.channel == c)
					note = &n;
			if (note != nullptr) {
				packed.push_back(0x80 | 0x01 | 0x02);   /* note, instrument */
				packed.push_back((unsigned char)(37 + note->note));
				packed.push_back(1);
			} else if (row == LASTROW && c == CHANNELS - 1) {
				packed.push_back(0x80 | 0x08 | 0x10);   /* effect, parameter */
				packed.push_back(0x0D);                 /* Dxx: pattern break */
				packed.push_back(0);
			} else
				packed.push_back(0x80);
		}
	}

	std::size_t inst = pattern + 9 + packed.size();
	std::size_t smp = inst + 263, data = smp + 40;
	Bytes b(data + SAMPLELEN, 0);

	PutText(b, 0, "Extended Module: ");
	PutText(b, 17, (name + std::string(20, ' ')).substr(0, 20));
	b[37] = 0x1A;
	PutText(b, 38, "mkmod               ");
	Put16le(b, 58, 0x0104);
	Put32le(b, 60, 276);    /* header size, from here */
	Put16le(b, 64, 1);      /* song length: one order, which plays pattern 0 */
	Put16le(b, 66, 0);      /* restart */
	Put16le(b, 68, CHANNELS);
	Put16le(b, 70, 1);      /* patterns */
	Put16le(b, 72, 1);      /* instruments */
	Put16le(b, 74, 1);      /* linear frequencies */
	Put16le(b, 76, 6);      /* speed */
	Put16le(b, 78, 125);    /* tempo */

	Put32le(b, pattern, 9);
	Put16le(b, pattern + 5, ROWS);
	Put16le(b, pattern + 7, (unsigned)packed.size());
	std::memcpy(&b[pattern + 9], packed.data(), packed.size());

	/* The instrument: no envelopes, every note plays sample 1. */
	Put32le(b, inst, 263);
	PutText(b, inst + 4, "sine");
	Put16le(b, inst + 27, 1);
	Put32le(b, inst + 29, 40);

	Put32le(b, smp, SAMPLELEN);
	Put32le(b, smp + 4, 0);
	Put32le(b, smp + 8, SAMPLELEN);
	b[smp + 12] = SAMPLEVOL;
	b[smp + 14] = 1;        /* forward loop, 8 bits */
	b[smp + 15] = 128;      /* centre */
	PutText(b, smp + 18, "sine");

	for (int i = 0, last = 0; i < SAMPLELEN; i++) {
		b[data + i] = (unsigned char)(sample[i] - last);
		last = sample[i];
	}
	return b;
}

/*
 * Impulse Tracker: the 192-byte header, orders, offsets, one sample header
 * (the song uses samples, no instruments), one packed pattern, signed sample
 * data.
 */
static Bytes
MakeIt(const std::string &name)
{
	std::vector<int> sample = SineSample();
	std::vector<Note> tune = Tune(name);
	const int ORDERS = 2;
	const std::size_t smp = Paragraph(192 + ORDERS + 4 + 4), pattern = smp + 80;
	Bytes packed;

	for (int row = 0; row < ROWS; row++) {
		for (const Note &n : tune) {
			if (n.row != row)
				continue;
			packed.push_back((unsigned char)(0x80 | (n.channel + 1)));
			packed.push_back(0x01 | 0x02);          /* note, sample */
			packed.push_back((unsigned char)(48 + n.note));
			packed.push_back(1);
		}
		if (row == LASTROW) {
			packed.push_back(0x80 | CHANNELS);
			packed.push_back(0x08);                 /* command */
			packed.push_back(3);                    /* C: pattern break */
			packed.push_back(0);
		}
		packed.push_back(0);
	}

	std::size_t data = pattern + 8 + packed.size();
	Bytes b(data + SAMPLELEN, 0);

	PutText(b, 0, "IMPM");
	PutText(b, 4, name);
	b[30] = 4;              /* rows per beat and per measure */
	b[31] = 16;
	Put16le(b, 32, ORDERS);
	Put16le(b, 34, 0);      /* instruments */
	Put16le(b, 36, 1);      /* samples */
	Put16le(b, 38, 1);      /* patterns */
	Put16le(b, 40, 0x0214); /* made with version 2.14 */
	Put16le(b, 42, 0x0214);
	Put16le(b, 44, 0x09);   /* stereo, linear slides */
	b[48] = 128;            /* global volume */
	b[49] = 48;             /* mixing volume */
	b[50] = 6;              /* speed */
	b[51] = 125;            /* tempo */
	b[52] = 128;            /* panning separation */
	/* Channels: left, right, left, right; the rest off. */
	for (int c = 0; c < 64; c++) {
		b[64 + c] = (unsigned char)(c < CHANNELS ? (c % 2 ? 48 : 16) : 128 + 32);
		b[128 + c] = 64;
	}
	b[192] = 0;
	b[193] = 255;           /* end of the song */
	Put32le(b, 192 + ORDERS, (unsigned long)smp);
	Put32le(b, 192 + ORDERS + 4, (unsigned long)pattern);

	PutText(b, smp, "IMPS");
	PutText(b, smp + 4, "SINE.SMP");
	b[smp + 17] = 64;       /* global volume */
	b[smp + 18] = 0x01 | 0x10;      /* has data, looped */
	b[smp + 19] = SAMPLEVOL;
	PutText(b, smp + 20, "sine");
	b[smp + 46] = 0x01;     /* signed */
	b[smp + 47] = 32;       /* default panning, not used */
	Put32le(b, smp + 48, SAMPLELEN);
	Put32le(b, smp + 52, 0);
	Put32le(b, smp + 56, SAMPLELEN);
	Put32le(b, smp + 60, 8363);
	Put32le(b, smp + 72, (unsigned long)data);

	Put16le(b, pattern, (unsigned)packed.size());
	Put16le(b, pattern + 2, ROWS);
	std::memcpy(&b[pattern + 8], packed.data(), packed.size());
	for (int i = 0; i < SAMPLELEN; i++)
		b[data + i] = (unsigned char)(signed char)sample[i];
	return b;
}

static int
Usage()
{
	std::fprintf(stderr, "usage: mkmod [-s3m | -xm | -it] OUTFILE \"Song name\"\n"
	    "  writes a ProTracker module (song name up to 20 bytes),\n"
	    "  with -s3m a Scream Tracker 3 module (up to 27 bytes),\n"
	    "  with -xm a FastTracker 2 module (up to 20 bytes),\n"
	    "  with -it an Impulse Tracker module (up to 26 bytes),\n"
	    "  with -loop a ProTracker module that jumps back to its start\n");
	return 2;
}

int
main(int argc, char **argv)
{
	std::string format = "mod";
	bool loop = false;
	int first = 1;

	for (; first < argc && argv[first][0] == '-'; first++) {
		std::string opt = argv[first] + 1;
		if (opt == "s3m" || opt == "xm" || opt == "it")
			format = opt;
		else if (opt == "loop")
			loop = true;
		else
			return Usage();
	}
	if (loop && format != "mod")
		return Usage();
	if (argc != first + 2)
		return Usage();
	const char *out = argv[first];
	std::string name = argv[first + 1];
	std::size_t limit = format == "s3m" ? 27 : format == "it" ? 26 : 20;
	if (name.size() > limit) {
		std::fprintf(stderr, "mkmod: the song name \"%s\" is longer than %zu bytes\n",
		    name.c_str(), limit);
		return 2;
	}

	Bytes b = format == "s3m" ? MakeS3m(name) : format == "xm" ? MakeXm(name) :
	    format == "it" ? MakeIt(name) : MakeMod(name, loop);
	std::FILE *f = std::fopen(out, "wb");
	if (f == nullptr) {
		std::perror(out);
		return 1;
	}
	bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
	if (std::fclose(f) != 0 || !ok) {
		std::perror(out);
		return 1;
	}
	return 0;
}
