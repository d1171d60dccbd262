/*
 * The command line: options and file masks, the usage text, the number
 * reader, and the one way the program reports that memory ran out.
 */
#include <cstdlib>
#include <cstring>

#include "tunepik.h"

static void AddMask(char ***filemasks, std::int64_t *masknum, const char *mask);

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
	dos::printf("Sorry, a memory allocation error has occured.\n"
	    "Please fix whatever's wrong and try again.\n");
	dos::exit(1);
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

std::int16_t
tunepik::atoi(const char *text)
{
	std::uint16_t v = 0;
	int negative = 0;

	while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
		text++;
	if (*text == '+' || *text == '-')
		negative = *text++ == '-';
	/* Unsigned arithmetic wraps modulo 65536, as the value must. */
	for (; *text >= '0' && *text <= '9'; text++)
		v = (std::uint16_t)(v * 10u + (unsigned)(*text - '0'));
	if (negative)
		v = (std::uint16_t)(0u - v);
	return (std::int16_t)v;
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
 * Reads the arguments into the masks, the list-file name, the player number
 * and the countdown; prints the usage text and ends with status 1 at an
 * option it does not know.  Leaves masknum 1 or more, or -1 for a run from
 * the list file alone.
 */
void
ReadArgs(int argc, char **argv, char ***filemasks, std::int64_t *masknum,
    char **listfilename, std::int16_t *playernum, std::int16_t *WAIT)
{
	int loop;
	const char *arg;

	for (loop = 1; loop < argc; loop++) {
		arg = argv[loop];
		if (arg[0] != '-' && arg[0] != '/') {
			AddMask(filemasks, masknum, arg);
			continue;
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
			*playernum = tunepik::atoi(arg + 2);
			break;
		case 'W':
		case 'w':
			*WAIT = tunepik::atoi(arg + 2);
			break;
		default:
			HelpScreen();
			dos::exit(1);
		}
	}
	if (*masknum == 0)
		*masknum = 1;
}
