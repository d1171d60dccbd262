/*
 * Playlists: a list file named *.m3u or *.m3u8, or whose first line is
 * #EXTM3U, holds one path a line, whole, relative to the playlist's own
 * folder, each of weight 1 unless a line #WEIGHT:N before it says N.
 */
#include <cstring>
#include <initializer_list>

#include "tunepik.h"

/* The first line that makes a list file a playlist, whatever its name. */
static const char HEAD[] = "#EXTM3U";
constexpr std::size_t HEADSIZE = sizeof HEAD - 1;
/* The UTF-8 byte-order mark, dropped at the start of the file. */
static const char BOM[] = "\xEF\xBB\xBF";
constexpr std::size_t BOMSIZE = sizeof BOM - 1;
/* The line that gives the next entry its weight, up to this. */
static const char WEIGHTTAG[] = "#WEIGHT:";
constexpr std::size_t WEIGHTTAGSIZE = sizeof WEIGHTTAG - 1;
constexpr std::int64_t WEIGHTMAX = 1000000000;

/* The reading of a playlist: the stream's bytes in hand, and the line last read. */
struct playreader {
	dos::FILE *f;
	const char *b;                  /* the bytes the stream gave, */
	std::size_t n, p;               /* ... how many, and where the next line starts */
	std::size_t odd;                /* the first CR or NUL at or after p, or n */
	std::int64_t at;                /* the offset in the file of b[0] */
	std::int64_t start;             /* the offset of the line last read */
	const char *line;               /* that line, its line feed left out, */
	std::size_t len;                /* ... its length */
	int plain;                      /* ... it holds no NUL */
	/* A line that ran past the bytes in hand, CRs dropped; a mark may stand before the path. */
	char held[BUFSIZE + BOMSIZE];
};

static int SameWord(const char *s, std::size_t n, const char *word);
static void Refill(playreader *r);
static std::size_t Odd(const playreader *r, std::size_t from);
static void HoldRest(playreader *r);
static int NextLine(playreader *r);
static int IsEntry(const char *s, std::size_t len, int plain, std::size_t prefix);
static const char *LineText(const playreader *r, std::size_t *len);
static inline std::int64_t NextWeighted(playreader *r, std::size_t prefix, int *bom,
    std::int64_t *from, std::int64_t *lineno, const char *listname);
static std::size_t FolderLength(const char *filename);
static void StartReading(playreader *r, dos::FILE *f);
static void EntryPath(const playreader *r, const char *filename, std::size_t prefix,
    int bom, char *string);

/* Tells whether the n bytes at s spell word, ASCII letters in either case. */
static int
SameWord(const char *s, std::size_t n, const char *word)
{
	std::size_t i;

	for (i = 0; i < n && word[i] != '\0'; i++) {
		char c = s[i] >= 'A' && s[i] <= 'Z' ? (char)(s[i] - 'A' + 'a') : s[i];

		if (c != word[i])
			return 0;
	}
	return i == n && word[i] == '\0';
}

int
IsPlaylist(const char *filename)
{
	std::size_t n = std::strlen(filename);

	for (const char *ext : { ".m3u", ".m3u8" }) {
		std::size_t k = std::strlen(ext);

		if (n >= k && SameWord(filename + n - k, k, ext))
			return 1;
	}
	return 0;
}

int
StartsPlaylist(dos::FILE *f)
{
	std::size_t n, at = 0;
	const char *b = dos::fpeek(f, &n);

	if (n < BOMSIZE + HEADSIZE + 2)
		b = dos::fpeekmore(f, &n);
	if (n >= BOMSIZE && std::memcmp(b, BOM, BOMSIZE) == 0)
		at = BOMSIZE;
	if (n - at < HEADSIZE || std::memcmp(b + at, HEAD, HEADSIZE) != 0)
		return 0;
	at += HEADSIZE;
	return at == n || b[at] == '\n' || (b[at] == '\r' && (at + 1 == n || b[at + 1] == '\n'));
}

/* Takes the bytes in hand as read and asks the stream for more. */
static void
Refill(playreader *r)
{
	dos::fskip(r->f, r->n);
	r->at = dos::ftell(r->f);
	r->b = dos::fpeek(r->f, &r->n);
	r->p = 0;
	r->odd = Odd(r, 0);
}

/* Returns the first CR or NUL in hand at or after from, or the number in hand. */
static std::size_t
Odd(const playreader *r, std::size_t from)
{
	const char *s = r->b + from, *cr, *nul;
	std::size_t left = r->n - from;

	cr = static_cast<const char *>(std::memchr(s, '\r', left));
	nul = static_cast<const char *>(std::memchr(s, '\0',
	    cr != nullptr ? (std::size_t)(cr - s) : left));
	if (nul != nullptr)
		return (std::size_t)(nul - r->b);
	if (cr != nullptr)
		return (std::size_t)(cr - r->b);
	return r->n;
}

/*
 * Copies the line that begins at p into held, CRs dropped, reading on to
 * its line feed or the end of the file.  A NUL makes the line no path; a
 * line too long for held keeps held's length, which no path reaches even
 * once a byte-order mark before it is left out.
 */
static void
HoldRest(playreader *r)
{
	const char *lf;
	std::size_t take;

	r->len = 0;
	r->plain = 1;
	r->line = r->held;
	for (;;) {
		lf = static_cast<const char *>(std::memchr(r->b + r->p, '\n', r->n - r->p));
		take = lf != nullptr ? (std::size_t)(lf - r->b) - r->p : r->n - r->p;
		for (const char *s = r->b + r->p; s < r->b + r->p + take; s++) {
			if (*s == '\r')
				continue;
			if (*s == '\0')
				r->plain = 0;
			if (r->len < sizeof r->held)
				r->held[r->len++] = *s;
		}
		if (lf != nullptr) {
			r->p += take + 1;
			r->odd = Odd(r, r->p);
			return;
		}
		Refill(r);
		if (r->n == 0)
			return;         /* a last line without its line feed */
	}
}

/*
 * Reads the next line, in place when it lies whole in the bytes in hand.
 * Returns 1, or 0 at the end of the file.
 */
static int
NextLine(playreader *r)
{
	const char *lf;

	if (r->p == r->n) {
		Refill(r);
		if (r->n == 0)
			return 0;
	}
	r->start = r->at + (std::int64_t)r->p;
	lf = static_cast<const char *>(std::memchr(r->b + r->p, '\n', r->n - r->p));
	if (lf == nullptr) {
		HoldRest(r);
		return 1;
	}
	r->line = r->b + r->p;
	r->len = (std::size_t)(lf - r->line);
	r->plain = 1;
	if (r->odd < r->p + r->len) {
		/* The usual CR of a CR LF line end costs no copy; any other CR or NUL does. */
		if (r->odd != r->p + r->len - 1 || r->b[r->odd] != '\r') {
			HoldRest(r);
			return 1;
		}
		r->len--;
		r->odd = Odd(r, r->p + r->len + 2);
	}
	r->p = (std::size_t)(lf - r->b) + 1;
	return 1;
}

/* Returns the line last read, without a byte-order mark at the start of the file, its length in *len. */
static const char *
LineText(const playreader *r, std::size_t *len)
{
	*len = r->len;
	if (r->start == 0 && r->len >= BOMSIZE && std::memcmp(r->line, BOM, BOMSIZE) == 0) {
		*len -= BOMSIZE;
		return r->line + BOMSIZE;
	}
	return r->line;
}

/*
 * Tells whether a line that is no comment, the len bytes at s as LineText
 * gives them, is an entry: not empty, holding no NUL (plain), and short
 * enough for a path with prefix characters of folder in front of a
 * relative one.
 */
static int
IsEntry(const char *s, std::size_t len, int plain, std::size_t prefix)
{
	if (!plain || len == 0)
		return 0;
	return (s[0] != '/' ? len + prefix : len) < BUFSIZE;
}

std::int64_t
WeightLine(const char *s, std::size_t len)
{
	std::int64_t n = 0;

	if (len < WEIGHTTAGSIZE || std::memcmp(s, WEIGHTTAG, WEIGHTTAGSIZE) != 0)
		return -1;
	/* Past BUFSIZE a line may reach the reader cut short: such a line is no weight at all. */
	if (len == WEIGHTTAGSIZE || len >= BUFSIZE)
		return -2;
	for (std::size_t i = WEIGHTTAGSIZE; i < len; i++) {
		if (s[i] < '0' || s[i] > '9')
			return -2;
		n = 10 * n + (s[i] - '0');
		if (n > WEIGHTMAX)
			return -2;
	}
	return n;
}

/*
 * Reads on to the next line that is an entry, and returns its weight: N of
 * the last #WEIGHT: line since the entry before, 1 when there is none or
 * that line is malformed; -1 when there is no entry.  *bom is set when a
 * byte-order mark at the start of the file is to be left out of its path.
 * *from is set to where that #WEIGHT: line starts, else to where the entry
 * does: a walk that starts there gives the entry the same weight.  *lineno
 * counts the lines read.  With a listname, a malformed #WEIGHT: line is
 * told of on standard error, as a line of listname; the count pass gives
 * one, the walk none, so that each is told of once.
 */
static inline std::int64_t
NextWeighted(playreader *r, std::size_t prefix, int *bom, std::int64_t *from,
    std::int64_t *lineno, const char *listname)
{
	std::int64_t weight = 1, given, lines = *lineno, at = -1;
	std::size_t len;
	const char *s;

	while (NextLine(r)) {
		lines++;
		s = LineText(r, &len);
		if (len > 0 && s[0] == '#') {
			if ((given = WeightLine(s, len)) == -1)
				continue;
			at = r->start;
			weight = given >= 0 ? given : 1;
			if (given < 0 && listname != nullptr)
				dos::eprintf("tunepik: %s:%lld: #WEIGHT: takes a number from 0 to "
				    "1000000000, digits only; the next entry weighs 1\n",
				    listname, (long long)lines);
			continue;
		}
		if (IsEntry(s, len, r->plain, prefix)) {
			*bom = s != r->line;
			*from = at >= 0 ? at : r->start;
			*lineno = lines;
			return weight;
		}
	}
	*lineno = lines;
	return -1;
}

/* Returns the length of the folder part of filename, its last separator included. */
static std::size_t
FolderLength(const char *filename)
{
	std::size_t n = 0;

	for (std::size_t i = 0; filename[i] != '\0'; i++)
		if (filename[i] == '/' || filename[i] == '\\')
			n = i + 1;
	return n;
}

/* Starts reading the playlist open as f from the stream's position on. */
static void
StartReading(playreader *r, dos::FILE *f)
{
	r->f = f;
	r->n = 0;
	Refill(r);
}

/*
 * Puts in string (BUFSIZE bytes) the path of the entry last read, with
 * prefix characters of filename in front of a relative one, and without the
 * byte-order mark when bom is set.
 */
static void
EntryPath(const playreader *r, const char *filename, std::size_t prefix,
    int bom, char *string)
{
	const char *s = r->line + (bom ? BOMSIZE : 0);
	std::size_t len = 0;

	if (s[0] != '/') {
		std::memcpy(string, filename, prefix);
		len = prefix;
	}
	/* The line holds no CR: the reading left them out. */
	std::memcpy(string + len, s, (std::size_t)(r->line + r->len - s));
	string[len + (std::size_t)(r->line + r->len - s)] = '\0';
}

std::int64_t
CountPlaylist(dos::FILE *f, const char *filename, const char *listname,
    checkpoints *marks, history *hist)
{
	std::size_t prefix = FolderLength(filename);
	std::int64_t num = 0, sum = 0, weight, from, lineno = 0;
	char path[BUFSIZE];
	playreader r;
	int bom;

	StartReading(&r, f);
	while ((weight = NextWeighted(&r, prefix, &bom, &from, &lineno, listname)) >= 0) {
		/* The path is made only for a pick, or to look among the remembered ones. */
		if (SampleOn() && !HistoryOn(hist)) {
			if (SampleWants(weight)) {
				EntryPath(&r, filename, prefix, bom, path);
				SampleTake(path);
			}
		} else if (SampleOn()) {
			EntryPath(&r, filename, prefix, bom, path);
			weight = SampleOffer(hist, path, weight);
		} else if (HistoryOn(hist)) {
			EntryPath(&r, filename, prefix, bom, path);
			weight = HistoryCount(hist, path, weight);
		}
		MarkEntry(marks, from, marks->left == 1 ? MarkCheck(r.line, r.len) : 0, weight);
		sum += weight;
		num++;
	}
	weighted += sum;
	return num;
}

int
WalkPlaylist(dos::FILE *f, const char *filename, char *string, std::uint64_t check,
    const history *hist)
{
	std::size_t prefix = FolderLength(filename);
	std::int64_t weight, from, lineno = 0;
	playreader r;
	int bom;

	StartReading(&r, f);
	while ((weight = NextWeighted(&r, prefix, &bom, &from, &lineno, nullptr)) >= 0) {
		if (check != 0 && MarkCheck(r.line, r.len) != check)
			return -1;
		check = 0;
		if (HistoryOn(hist)) {
			EntryPath(&r, filename, prefix, bom, string);
			/* A pick left out weighs nothing and ends no walk. */
			if (HistoryLeftOut(hist, string))
				continue;
		}
		/* Weight 0 is never drawn, whatever was left to go. */
		if (weight == 0 || (weighted -= weight) > 0)
			continue;
		EntryPath(&r, filename, prefix, bom, string);
		return 1;
	}
	return check != 0 ? -1 : 0;
}
