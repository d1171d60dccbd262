/*
 * The player configuration file: player line number playernum and the
 * parameter line that may follow it become the player's argument vector.
 */
#include <cstring>

#include "tunepik.h"

const char *const CONFIGFILE = "TUNEPIK.CFG";
/* The folder of the configuration file in each configuration folder and beside the program. */
static const char CONFIGDIR[] = "tunepik";

/* Words of a parameter line end at these. */
static const char PARAMDELIMS[] = " ]\r\n";
/* A line shorter than this, its line feed counted, is never a player line. */
constexpr std::size_t SHORTLINE = 4;

/*
 * Copies the words of line (the text after a parameter line's "[") into
 * params from slot length + 1 on.  Returns the index of the last slot
 * filled, or -1 when there are more than MAXPARAMS words.
 */
int
SplitParams(char *line, char **params, int length)
{
	char *word = line;
	std::size_t n;

	for (;;) {
		word += std::strspn(word, PARAMDELIMS);
		if (*word == '\0')
			return length;
		n = std::strcspn(word, PARAMDELIMS);
		if (length == MAXPARAMS)
			return -1;
		if (word[n] != '\0')
			word[n++] = '\0';
		params[++length] = CopyString(word);
		word += n;
	}
}

/* Ends the run: the configuration file read from path holds fewer players than asked for. */
[[noreturn]] static void
TooFewPlayers(std::int16_t playernum, const char *path)
{
	dos::fail(1, nullptr, "I'm sorry, but there are fewer than %d music players "
	    "specified in %s.\nPlease either choose a lower number, or add "
	    "more players.\n(read %s)\n", playernum, CONFIGFILE, path);
}

/*
 * Reads the configuration file, from the first place that has one (the
 * current folder, the user's and the system's configuration folders, the
 * installed default), into player, params[0] to params[*length] and
 * *length, using bufstring as the line buffer, and reports the choice.
 * Ends the run with status 1 when the file cannot be opened, holds fewer
 * players than playernum, or gives the player too many parameters, and at
 * a player number below 1, which the usage text explains.
 */
void
ReadConfig(std::int16_t playernum, char *bufstring, char **player,
    char **params, int *length)
{
	char tried[dos::TRIEDSIZE];     /* the places tried, or the file read */
	dos::FILE *f;
	std::size_t n;

	f = dos::fopenconfig(CONFIGDIR, CONFIGFILE, tried, sizeof tried);
	if (f == nullptr)
		dos::fail(1, dos::strerror(), "Error opening configuration file %s.\n"
		    "Please consult Tunepik.Doc for information.\n"
		    "(tried %s: %s)\n"
		    "%s holds one player a line, such as xmp, its parameters under it as [-q]; "
		    "see man tunepik.\n", CONFIGFILE, tried, dos::strerror(), CONFIGFILE);
	if (playernum < 1) {
		HelpScreen();
		dos::eprintf("tunepik: there is no player number %d: players are "
		    "numbered from 1\n", playernum);
		dos::exit(1);
	}
	for (int loop = 0; loop < playernum; loop++) {
		std::strcpy(bufstring, "[");
		while (bufstring[0] == '[' || std::strlen(bufstring) < SHORTLINE)
			if (dos::fgets(bufstring, LINESIZE, f) == nullptr)
				TooFewPlayers(playernum, tried);
	}
	n = std::strlen(bufstring);
	if (bufstring[n - 1] == '\n')
		bufstring[n - 1] = '\0';
	*player = CopyString(bufstring);
	params[0] = CopyString(*player);
	*length = 0;
	if (dos::fgets(bufstring, LINESIZE, f) != nullptr && bufstring[0] == '[') {
		*length = SplitParams(bufstring + 1, params, 0);
		if (*length < 0)
			dos::fail(1, nullptr, "The parameter line of player %d in %s "
			    "holds more than %d parameters.\n(read %s)\n", playernum,
			    CONFIGFILE, MAXPARAMS, tried);
	}
	dos::fclose(f);
	dos::printf("Using player number %d, %s\n", playernum, *player);
}
