/*
 * The last steps of a run: the now-playing line with the song's title, the
 * countdown with its abort keys, and the hand-over to the player.
 */
#include <cstring>

#include "tunepik.h"

constexpr int KEY_ESC = 27;
/* The time left is drawn at most once in this many clock ticks: under ten times a second. */
constexpr std::int32_t SHOWEVERY = 2;
/* The keys and the time left, drawn under the now-playing line. */
static const char KEYSLINE[] = "Esc skips \xC2\xB7 Q quits \xC2\xB7 any key plays now \xC2\xB7 ";
/* Room for that line, the seconds and " s". */
constexpr std::size_t SHOWSIZE = sizeof KEYSLINE + 32;

/*
 * Where a module format keeps its signature and its song name: the formats
 * whose title the launcher reads itself where the module library cannot be
 * loaded.
 */
struct format {
	const char *magic;
	std::size_t magicat;
	std::size_t nameat, namelen;
};

static const format FORMATS[] = {
	{ "Extended Module: ", 0, 17, 20 },     /* XM */
	{ "IMPM", 0, 4, 26 },                   /* IT */
	{ "SCRM", 44, 0, 28 },                  /* S3M */
	{ "MTM", 0, 4, 20 },                    /* MTM */
};
constexpr std::size_t NFORMATS = sizeof FORMATS / sizeof FORMATS[0];
/* The first bytes that hold every signature and song name above. */
constexpr std::size_t HEADSIZE = 48;

static int FormatTitle(const char *head, std::size_t n, char *songname);
static std::int32_t ShowTimeLeft(std::int32_t until);
[[noreturn]] static void CannotStart(const char *player, int status);

/* Returns 1 when every character of c is printable ASCII, else 0. */
int
strisprint(const char *c)
{
	for (; *c != '\0'; c++)
		if ((signed char)*c < 0x20 || *c == 0x7F)
			return 0;
	return 1;
}

/*
 * Copies the song name of the module whose first n bytes are head into
 * songname (TITLESIZE bytes), when they show a format that keeps it at a
 * fixed place: the name ends at its first NUL, and trailing blanks are
 * dropped.  Returns 1, or 0 when no format shows or its name lies beyond n.
 */
static int
FormatTitle(const char *head, std::size_t n, char *songname)
{
	const format *fm = nullptr;
	const char *name;
	std::size_t i, len;

	for (i = 0; i < NFORMATS && fm == nullptr; i++) {
		len = std::strlen(FORMATS[i].magic);
		if (n >= FORMATS[i].magicat + len &&
		    std::memcmp(head + FORMATS[i].magicat, FORMATS[i].magic, len) == 0)
			fm = &FORMATS[i];
	}
	if (fm == nullptr || n < fm->nameat + fm->namelen)
		return 0;
	name = head + fm->nameat;
	len = 0;
	while (len < fm->namelen && len < TITLEMAX && name[len] != '\0')
		len++;
	while (len > 0 && name[len - 1] == ' ')
		len--;
	std::memcpy(songname, name, len);
	songname[len] = '\0';
	return 1;
}

/* Opens the chosen module.  Returns it; ends the run with status 1 when it cannot be opened. */
dos::FILE *
OpenModule(const char *bufstring)
{
	dos::FILE *f = dos::fopen(bufstring, "r");

	if (f == nullptr)
		dos::fail(1, dos::strerror(), "The file \"%s\" seems to have vanished.\n"
		    "Whatever it was you did, stop it!\n", bufstring);
	return f;
}

/*
 * Opens the chosen module and prints the now-playing line, with the title
 * when it is printable.  Returns the open module; ends the run with status 1
 * when it cannot be opened.
 */
dos::FILE *
ShowModule(const char *bufstring)
{
	char songname[TITLESIZE] = "";
	char head[HEADSIZE];
	dos::FILE *f;
	std::size_t n;
	int titled;

	f = OpenModule(bufstring);
	/*
	 * The module library knows the title of every format it reads, packed
	 * files included.  A MOD, or any other file, begins with its title as
	 * text; an empty one, or one that starts with Ctrl-Z, has no title.
	 */
	titled = dos::modtitle(f, bufstring, songname, sizeof songname);
	if (titled == dos::TITLE_BUILTIN) {
		n = dos::readhead(f, head, sizeof head);
		titled = FormatTitle(head, n, songname) ? dos::TITLE_NAME : dos::TITLE_TEXT;
	}
	if (titled == dos::TITLE_TEXT)
		titled = dos::fgets(songname, TITLEREAD, f) != nullptr;
	dos::printf("Now Playing %s", bufstring);
	if (titled && strisprint(songname))
		dos::printf(": \"%s\"\n", songname);
	else
		dos::printf("\n");
	return f;
}

/*
 * Draws the keys and the time left to until, a clock reading, as the status
 * line, when it can be seen and was not drawn within SHOWEVERY ticks.
 * Returns the clock reading to wait for before it is drawn again: until at
 * the latest.
 */
static std::int32_t
ShowTimeLeft(std::int32_t until)
{
	static std::int32_t next;
	static int drawn;
	char line[SHOWSIZE], digits[16];
	std::int32_t now = dos::clock();
	std::int64_t tenths;
	std::size_t n = sizeof KEYSLINE - 1, k = 0;

	if (!dos::statusshown())
		return until;
	if (!drawn || now >= next) {
		/* Tenths of a second left, rounded up, from ticks of 1/18.2 second. */
		tenths = ((std::int64_t)until - now) * 100;
		tenths = tenths > 0 ? (tenths + 181) / 182 : 0;
		do
			digits[k++] = (char)('0' + tenths % 10);
		while ((tenths /= 10) != 0 || k < 2);
		std::memcpy(line, KEYSLINE, n);
		while (k > 1)
			line[n++] = digits[--k];
		line[n++] = '.';
		line[n++] = digits[0];
		std::memcpy(line + n, " s", 3);
		dos::statusline(line);
		drawn = 1;
		next = now + SHOWEVERY;
	}
	return next < until ? next : until;
}

/*
 * Waits WAIT clock ticks, or until a key comes, and takes that one key.
 * Returns COUNTDOWN_SKIP for Esc and COUNTDOWN_QUIT for Q or q, each after
 * its line that calls the run off; COUNTDOWN_PLAY for any other key, or
 * when none came.
 */
int
Countdown(std::int16_t WAIT)
{
	std::int32_t time1;
	int key;

	time1 = dos::clock();
	while ((std::int64_t)dos::clock() - time1 < WAIT && !dos::kbhit())
		dos::kbwait(ShowTimeLeft(time1 + WAIT));
	dos::statusline(nullptr);
	if (!dos::kbhit())
		return COUNTDOWN_PLAY;
	key = dos::getch();
	if (key == 0)
		key = -dos::getch();
	if (key == KEY_ESC) {
		dos::printf("\xC4\xC4\xCD\xCD A B O R T E D \xCD\xCD\xC4\xC4\n");
		return COUNTDOWN_SKIP;
	}
	if (key == 'Q' || key == 'q') {
		dos::printf("\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD A B O R T E D "
		    "\xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\n");
		return COUNTDOWN_QUIT;
	}
	return COUNTDOWN_PLAY;
}

/*
 * Opens each of the n picks of paths in turn, as the hand-over would, and
 * writes each in the form the player reads, followed by end, to standard
 * output.  Returns 0, or -1 when standard output cannot take them; ends the
 * run with status 1 when a pick cannot be opened, before anything is written.
 */
int
PrintPicks(const char *const *paths, std::int64_t n, char end)
{
	char native[BUFSIZE + 2];

	for (std::int64_t i = 0; i < n; i++)
		dos::fclose(OpenModule(paths[i]));
	for (std::int64_t i = 0; i < n; i++) {
		dos::nativepath(native, sizeof native, paths[i]);
		dos::putpath(native, end);
	}
	return dos::outdone();
}

/*
 * Returns the player's arguments, params up to length, then the n picks of
 * paths in the form the player reads, and the closing null, on the heap.
 */
char **
PlayerArgs(char **params, int length, const char *const *paths, std::int64_t n)
{
	char **args;
	std::size_t size;

	args = static_cast<char **>(CheckedAlloc(((std::size_t)length + 2 +
	    (std::size_t)n) * sizeof *args));
	for (int i = 0; i <= length; i++)
		args[i] = params[i];
	for (std::int64_t i = 0; i < n; i++) {
		size = std::strlen(paths[i]) + 3;       /* "./" may go in front */
		args[length + 1 + i] = static_cast<char *>(CheckedAlloc(size));
		dos::nativepath(args[length + 1 + i], size, paths[i]);
	}
	args[length + 1 + n] = nullptr;
	return args;
}

/*
 * Ends the run with status, 127 or 126, when the player cannot be started,
 * with the reason in strerror.  The line on standard error quotes the name,
 * so that a blank at its end shows, and a blank in it is most often a
 * parameter written on the player line.
 */
[[noreturn]] static void
CannotStart(const char *player, int status)
{
	const char *reason = dos::strerror();

	dos::printf("The player %s could not be started: %s\n", player, reason);
	dos::failline("The player '%s' could not be started: %s%s", player, reason,
	    std::strpbrk(player, " \t") != nullptr ?
	    " (its parameters go on a [\xE2\x80\xA6] line under it)" : "");
	dos::exit(status);
}

/*
 * Ends the run, before anything is searched, when the player would not
 * start at the hand-over: no program by its name, or one that may not be run.
 */
void
CheckPlayer(const char *player)
{
	int status = dos::execfind(player);

	if (status != 0)
		CannotStart(player, status);
}

/*
 * Closes the module f, unless it is null, and becomes the player with the
 * arguments args, looked for along PATH when its name has no folder.  When
 * the player cannot be started, says why and ends with 127 (not found) or
 * 126 (not runnable).
 */
[[noreturn]] void
HandOver(const char *player, char **args, dos::FILE *f)
{
	int status;

	if (f != nullptr)
		dos::fclose(f);
	status = dos::execvp(player, args);
	CannotStart(player, status);
}
