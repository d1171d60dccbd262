/*
 * The command line: options and file masks, the usage text, the number
 * reader, and the one way the program reports that memory ran out.
 */
#include <cstdlib>
#include <cstring>

#include "tunepik.h"

/* What one argument is to the reader. */
enum { ARG_MASK, ARG_OPTION, ARG_ENDOPTIONS, ARG_HELP, ARG_VERSION, ARG_SOURCE, ARG_HISTORY,
    ARG_PRINT, ARG_NULL, ARG_COUNT, ARG_BAD };

/* The option that names the file of random numbers, and its length. */
static const char SOURCEOPTION[] = "--random-source";
constexpr std::size_t SOURCELEN = sizeof SOURCEOPTION - 1;
/* The long form of -n, and the most picks it takes. */
static const char COUNTOPTION[] = "--count=";
constexpr std::size_t COUNTLEN = sizeof COUNTOPTION - 1;
constexpr std::int64_t MAXPICKS = 1000000;

static void AddMask(char ***filemasks, std::int64_t *masknum, const char *mask);
static int ArgKind(const char *arg);
[[noreturn]] static void Version();
[[noreturn]] static void Help();
static void NoNumber(const char *arg);
static std::int64_t Picks(const char *arg);

void
HelpScreen()
{
	dos::printf("         Those parameters were invalid.\n"
	    "                                Correct usage is as follows:\n"
	    "\n"
	    "Tunepik.Exe [-wX] [-pY] [-@listfile.rnd] [filemask.001] [filmask.002]...\n"
	    "\n"
	    "Where X is the number of clock ticks to delay before running the player,\n"
	    "Y is the line of Tunepik.Cfg to find the MusicPlayer on,\n"
	    "ListFile.Rnd is the filename of a text file containing a list of mods,\n"
	    "FileMask.001, etc. are file masks (ie. *.mod, 2nd_*.s3m, etc.) to choose from.\n"
	    "\n"
	    "Please see Tunepik.Doc for more complete information\n");
}

[[noreturn]] void
MemError()
{
	dos::fail(1, nullptr, "Sorry, a memory allocation error has occured.\n"
	    "Please fix whatever's wrong and try again.\n");
}

/* Returns size bytes from the heap; ends the run through MemError when there are none. */
void *
CheckedAlloc(std::size_t size)
{
	void *p = std::malloc(size);

	if (p == nullptr)
		MemError();
	return p;
}

/* Returns a heap copy of text; ends the run through MemError when it cannot. */
char *
CopyString(const char *text)
{
	std::size_t n = std::strlen(text) + 1;

	return static_cast<char *>(std::memcpy(CheckedAlloc(n), text, n));
}

/* Appends a heap copy of mask; the first mask given takes the default's place. */
static void
AddMask(char ***filemasks, std::int64_t *masknum, const char *mask)
{
	char **grown;

	if (*masknum == -1)
		*masknum = 0;
	(*masknum)++;
	grown = static_cast<char **>(std::realloc(*filemasks,
	    (std::size_t)*masknum * sizeof *grown));
	if (grown == nullptr)
		MemError();
	*filemasks = grown;
	grown[*masknum - 1] = CopyString(mask);
}

/*
 * Returns what arg is.  An argument that begins with '/' is a mask when its
 * first component names an existing directory, so that the absolute paths
 * a shell hands over are masks; otherwise it is an option, as is one that
 * begins with '-'.
 */
static int
ArgKind(const char *arg)
{
	if (std::strcmp(arg, "--") == 0)
		return ARG_ENDOPTIONS;
	if ((arg[0] != '-' && arg[0] != '/') || dos::absdir(arg))
		return ARG_MASK;
	if (std::strcmp(arg, "--help") == 0)
		return ARG_HELP;
	if (std::strcmp(arg, "--version") == 0)
		return ARG_VERSION;
	if (std::strncmp(arg, SOURCEOPTION, SOURCELEN) == 0 &&
	    (arg[SOURCELEN] == '\0' || arg[SOURCELEN] == '='))
		return ARG_SOURCE;
	if (IsHistoryOption(arg))
		return ARG_HISTORY;
	/* The options for scripts have their '-' forms alone. */
	if (std::strcmp(arg, "--print") == 0)
		return ARG_PRINT;
	if (std::strcmp(arg, "-z") == 0 || std::strcmp(arg, "--null") == 0)
		return ARG_NULL;
	if ((arg[0] == '-' && arg[1] == 'n') || std::strncmp(arg, COUNTOPTION, COUNTLEN) == 0)
		return ARG_COUNT;
	switch (arg[1]) {
	case '@':
	case 'P':
	case 'p':
	case 'W':
	case 'w':
		return ARG_OPTION;
	default:
		return ARG_BAD;
	}
}

[[noreturn]] static void
Version()
{
	dos::printf("tunepik 2.1\n");
	dos::exit(0);
}

/* Prints the help, after the banner, and ends the run with status 0. */
[[noreturn]] static void
Help()
{
	dos::quiet(0);
	dos::printf("\n"
	    "Usage: tunepik [-wN] [-pN] [-@LIST] [-nK] [--print [-z]] [--] [MASK ...]\n"
	    "       tunepik --help | --version\n"
	    "\n"
	    "Picks one module at random, weighted, from the files the masks find and\n"
	    "the entries of a list file, shows its title, counts down, and hands it to\n"
	    "the player that TUNEPIK.CFG names.  Without a mask or -@, *.mod is searched.\n"
	    "\n"
	    "  -@LIST     take modules from the list file LIST as well; -@- reads\n"
	    "             standard input, and a pipe is read as a playlist\n"
	    "  -pN        use player N of TUNEPIK.CFG (default 1)\n"
	    "  -wN        count down N clock ticks, 18.2 a second (default 19)\n"
	    "  --random-source=FILE\n"
	    "             take the random numbers from FILE instead of the kernel\n"
	    "  --no-repeat[=N]\n"
	    "             leave the last N picks (1000) out of the draw\n"
	    "  --history=FILE\n"
	    "             keep the picks in FILE, not $XDG_STATE_HOME/tunepik/history\n"
	    "  --print    print the pick's path instead of playing it, and no other line\n"
	    "  -z, --null end each path printed with a NUL instead of a line feed\n"
	    "  -nK, --count=K\n"
	    "             K different picks, drawn one after another (K from 1 to\n"
	    "             1000000), printed or handed to the player all at once\n"
	    "  --         every argument after it is a mask\n"
	    "  --help     print this help;  --version  print the version\n"
	    "Options may begin with / as well, and the number follows the letter in the\n"
	    "same argument: -w40, not -w 40.  A mask is a file mask such as '*.mod' or\n"
	    "'mods/**/*.xm', or a folder; an argument that begins with / is a mask when\n"
	    "its first folder exists.\n"
	    "\n"
	    "Keys during the countdown: Esc calls the run off (status 0), Q calls it off\n"
	    "(status 255), and any other key starts the player at once.\n"
	    "\n"
	    "TUNEPIK.CFG, its name in any case, is looked for in the current folder, then\n"
	    "in $XDG_CONFIG_HOME/tunepik/ (or ~/.config/tunepik/), in tunepik/ in each\n"
	    "folder of $XDG_CONFIG_DIRS (or /etc/xdg), then in share/tunepik/ beside the\n"
	    "program's folder, where cmake --install puts one naming xmp, openmpt123\n"
	    "and mikmod.  One owned by another user, or that anyone may write, is not used.\n"
	    "Each player line names a player, looked for along PATH unless it has a folder,\n"
	    "and a line [-a -b] after it gives the player's parameters.\n"
	    "\n"
	    "A list file names a module a line, with an optional weight: mods\\intro.mod 5\n"
	    "A playlist (*.m3u, *.m3u8) names one a line, relative to its own folder;\n"
	    "a line #WEIGHT:N before an entry gives it weight N (0 to 1000000000).\n"
	    "\n"
	    "The whole story: man tunepik\n");
	dos::exit(0);
}

/*
 * Tells on standard error when the option arg, -p or -w, has no digit in
 * it, which it reads as 0: its number cannot be the next argument.
 */
static void
NoNumber(const char *arg)
{
	char letter[3] = { arg[0], arg[1], '\0' };

	if (std::strpbrk(arg + 2, "0123456789") != nullptr)
		return;
	dos::eprintf("tunepik: '%s' takes its number in the same argument, as in %s%s\n",
	    arg, letter, arg[1] == 'P' || arg[1] == 'p' ? "2" : "40");
}

/*
 * Returns the number of picks that the option arg, -nK or --count=K, asks
 * for, or 0 when K is not a number from 1 to MAXPICKS.
 */
static std::int64_t
Picks(const char *arg)
{
	const char *v = arg[1] == 'n' ? arg + 2 : arg + COUNTLEN;
	std::int64_t n = 0;

	if (*v == '\0')
		return 0;
	for (; *v >= '0' && *v <= '9'; v++)
		if ((n = n * 10 + (*v - '0')) > MAXPICKS)
			return 0;
	return *v == '\0' ? n : 0;
}

/*
 * Tells whether the arguments ask for --print, which is then an option
 * however the reading of them ends: a run for a script keeps its standard
 * output for the paths even when its command line is wrong.
 */
int
PrintAsked(int argc, char **argv)
{
	for (int loop = 1; loop < argc; loop++) {
		if (std::strcmp(argv[loop], "--") == 0)
			return 0;
		if (std::strcmp(argv[loop], "--print") == 0)
			return 1;
		/* The file's name is no option, whatever it looks like. */
		if (std::strcmp(argv[loop], SOURCEOPTION) == 0)
			loop++;
	}
	return 0;
}

/*
 * Ends the run with the version line, before the banner, when the arguments
 * read in order come to --version before anything that ends the reading: the
 * end of the options, --help or an option that is not known.
 */
void
AnswerVersion(int argc, char **argv)
{
	int loop;

	/* Telling a mask from an option looks at the disk: only do it when it matters. */
	for (loop = 1; loop < argc && std::strcmp(argv[loop], "--version") != 0; loop++)
		;
	if (loop == argc)
		return;
	for (loop = 1; loop < argc; loop++)
		switch (ArgKind(argv[loop])) {
		case ARG_VERSION:
			Version();
		case ARG_SOURCE:
			/* The file's name is no option, whatever it looks like. */
			if (argv[loop][SOURCELEN] == '\0')
				loop++;
			break;
		case ARG_ENDOPTIONS:
		case ARG_HELP:
		case ARG_BAD:
			return;
		}
}

/*
 * Reads the arguments into the masks, the list-file name, the player
 * number, the countdown and the history's options in hist; prints the
 * usage text and ends with status 1 at an option it does not know or whose
 * value it cannot take, naming it on standard error, and with status 0
 * after the help.  Every argument after "--" is a mask.  Leaves masknum 1
 * or more, or -1 for a run from the list file alone.  The file of random
 * numbers, the last one named, is opened once all are read, so that a
 * wrong name ends the run before any search.
 */
void
ReadArgs(int argc, char **argv, char ***filemasks, std::int64_t *masknum,
    char **listfilename, std::int16_t *playernum, std::int16_t *WAIT, history *hist,
    std::int64_t *picks, int *print, char *end)
{
	int loop, ended = 0;
	const char *arg, *source = nullptr;

	for (loop = 1; loop < argc; loop++) {
		arg = argv[loop];
		switch (ended ? ARG_MASK : ArgKind(arg)) {
		case ARG_MASK:
			AddMask(filemasks, masknum, arg);
			continue;
		case ARG_ENDOPTIONS:
			ended = 1;
			continue;
		case ARG_HELP:
			Help();
		case ARG_VERSION:
			Version();
		case ARG_HISTORY:
			if (TakeHistoryOption(hist, arg))
				continue;
			HelpScreen();
			if (std::strncmp(arg, "--history", 9) == 0)
				dos::eprintf("tunepik: '%s' takes a file, as in --history=FILE\n", arg);
			else
				dos::eprintf("tunepik: '%s' takes a number from 0 to 1000000000, "
				    "as in --no-repeat=50\n", arg);
			dos::exit(1);
		case ARG_SOURCE:
			/* The file follows after '=' or as the next argument. */
			if (arg[SOURCELEN] == '=' || loop + 1 < argc) {
				source = arg[SOURCELEN] == '=' ? arg + SOURCELEN + 1 : argv[++loop];
				continue;
			}
			HelpScreen();
			dos::eprintf("tunepik: '%s' takes a file, as in %s=FILE\n", arg, arg);
			dos::exit(1);
		case ARG_PRINT:
			*print = 1;
			continue;
		case ARG_NULL:
			*end = '\0';
			continue;
		case ARG_COUNT:
			if ((*picks = Picks(arg)) > 0)
				continue;
			HelpScreen();
			dos::eprintf("tunepik: '%s' takes a number of picks from 1 to %lld, "
			    "as in -n20\n", arg, (long long)MAXPICKS);
			dos::exit(1);
		case ARG_BAD:
			HelpScreen();
			dos::eprintf("tunepik: unknown option '%s'\n", arg);
			dos::exit(1);
		}
		switch (arg[1]) {
		case '@':
			/* A later name replaces an earlier one, which nothing needs any more. */
			std::free(*listfilename);
			*listfilename = CopyString(arg + 2);
			if (*masknum == 0)
				*masknum = -1;
			break;
		case 'P':
		case 'p':
			NoNumber(arg);
			*playernum = tunepik::atoi(arg + 2);
			break;
		case 'W':
		case 'w':
			NoNumber(arg);
			*WAIT = tunepik::atoi(arg + 2);
			break;
		}
	}
	if (*masknum == 0)
		*masknum = 1;
	if (source != nullptr)
		dos::randomfile(source);
}
