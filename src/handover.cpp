/*
 * The last steps of a run: the now-playing line with the song's title, the
 * countdown with its abort keys, and the hand-over to the player.
 */
#include <cstring>

#include "tunepik.h"

constexpr int KEY_ESC = 27;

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
 * Opens the chosen module and prints the now-playing line, with the title
 * when the module's first characters are printable.  Returns the open
 * module; ends the run with status 1 when it cannot be opened.
 */
dos::FILE *
ShowModule(const char *bufstring)
{
	char songname[TITLESIZE] = "";
	dos::FILE *f;
	int titled;

	f = dos::fopen(bufstring, "r");
	if (f == nullptr) {
		dos::printf("The file \"%s\" seems to have vanished.\n"
		    "Whatever it was you did, stop it!\n", bufstring);
		dos::exit(1);
	}
	/* An empty module, or one that starts with Ctrl-Z, has no title. */
	titled = dos::fgets(songname, TITLEREAD, f) != nullptr;
	dos::printf("Now Playing %s", bufstring);
	if (titled && strisprint(songname))
		dos::printf(": \"%s\"\n", songname);
	else
		dos::printf("\n");
	return f;
}

/*
 * Waits WAIT clock ticks, or until a key comes, and takes that one key:
 * Esc ends the run with status 0, Q or q with status 255, any other key
 * lets it go on at once.
 */
void
Countdown(std::int16_t WAIT)
{
	std::int32_t time1;
	int key;

	time1 = dos::clock();
	while ((std::int64_t)dos::clock() - time1 < WAIT && !dos::kbhit())
		dos::kbwait(time1 + WAIT);
	if (!dos::kbhit())
		return;
	key = dos::getch();
	if (key == 0)
		key = -dos::getch();
	if (key == KEY_ESC) {
		dos::printf("\xC4\xC4\xCD\xCD A B O R T E D \xCD\xCD\xC4\xC4\n");
		dos::exit(0);
	}
	if (key == 'Q' || key == 'q') {
		dos::printf("\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD A B O R T E D "
		    "\xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\n");
		dos::exit(32767);
	}
}

/*
 * Appends the module, in the form the player reads, and the closing null to
 * params, closes the module and becomes the player.  When the player cannot
 * be started, says why and ends with 127 (not found) or 126 (not runnable).
 */
[[noreturn]] void
HandOver(const char *player, char **params, int length, const char *bufstring,
    dos::FILE *f)
{
	std::size_t n = std::strlen(bufstring) + 1;
	int status;

	params[length + 1] = static_cast<char *>(CheckedAlloc(n));
	dos::nativepath(params[length + 1], n, bufstring);
	length++;
	dos::fclose(f);
	params[length + 1] = nullptr;
	status = dos::execv(player, params);
	dos::printf("The player %s could not be started: %s\n", player,
	    dos::strerror());
	dos::exit(status);
}
