/*
 * Playlists: a list file named *.m3u or *.m3u8, or whose first line is
 * #EXTM3U, holds one path a line, whole, relative to the playlist's own
 * folder, and every entry has weight 1.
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
static std::size_t PathLength(const playreader *r, std::size_t prefix, int *bom);
static int NextEntry(playreader *r, std::size_t prefix, int *bom);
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

/*
 * Returns the length of the path that the line last read gives, with prefix
 * characters of folder in front of a relative one, or 0 when it is no entry:
 * empty, a comment, holding a NUL, or too long for a path.  *bom is set when
 * a byte-order mark at the start of the file is to be left out.
 */
static std::size_t
PathLength(const playreader *r, std::size_t prefix, int *bom)
{
	std::size_t len = r->len;
	const char *s = r->line;

	*bom = r->start == 0 && len >= BOMSIZE && std::memcmp(s, BOM, BOMSIZE) == 0;
	if (*bom) {
		s += BOMSIZE;
		len -= BOMSIZE;
	}
	if (!r->plain || len == 0 || s[0] == '#')
		return 0;
	if (s[0] != '/')
		len += prefix;
	return len < BUFSIZE ? len : 0;
}

/*
 * Reads on to the next line that is an entry, *bom set as PathLength sets
 * it.  Returns 0 when there is none.
 */
static int
NextEntry(playreader *r, std::size_t prefix, int *bom)
{
	while (NextLine(r))
		if (PathLength(r, prefix, bom) != 0)
			return 1;
	return 0;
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
CountPlaylist(dos::FILE *f, const char *filename, checkpoints *marks, history *hist)
{
	std::size_t prefix = FolderLength(filename);
	std::int64_t num = 0, sum = 0, weight = 1;
	char path[BUFSIZE];
	playreader r;
	int bom;

	StartReading(&r, f);
	while (NextEntry(&r, prefix, &bom)) {
		if (SampleOn()) {
			EntryPath(&r, filename, prefix, bom, path);
			weight = SampleOffer(hist, path, 1);
		} else if (HistoryOn(hist)) {
			EntryPath(&r, filename, prefix, bom, path);
			weight = HistoryCount(hist, path, 1);
		}
		MarkEntry(marks, r.start, marks->left == 1 ? MarkCheck(r.line, r.len) : 0, weight);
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
	playreader r;
	int bom;

	StartReading(&r, f);
	while (NextEntry(&r, prefix, &bom)) {
		if (check != 0 && MarkCheck(r.line, r.len) != check)
			return -1;
		check = 0;
		if (HistoryOn(hist)) {
			EntryPath(&r, filename, prefix, bom, string);
			/* A pick left out weighs nothing and ends no walk. */
			if (HistoryLeftOut(hist, string))
				continue;
		}
		if (--weighted > 0)
			continue;
		EntryPath(&r, filename, prefix, bom, string);
		return 1;
	}
	return check != 0 ? -1 : 0;
}
