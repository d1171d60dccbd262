/*
 * Tunepik: picks one module at random, weighted, from file masks and a list
 * file, shows its title, and hands over to the player.  main runs the steps
 * of a run in order; each failure ends the run with its own status.
 */
#include <cstring>

#include "tunepik.h"

static const char DEFAULTMASK[] = "*.mod";

int
main(int argc, char **argv)
{
	std::int16_t playernum = DEFAULTPLAYER, WAIT = DEFAULTWAIT;
	std::int64_t masknum = 0, modnum = 0, chosen, loop;
	char **filemasks, *listfilename = nullptr, *player = nullptr;
	char *params[PARAMSLOTS];
	char bufstring[BUFSIZE];
	checkpoints maskmarks, listmarks;
	history hist = {};
	int length = 0, exact, pressed;
	dos::FILE *f;

	dos::startup();

	/* The banner, which --version goes without. */
	AnswerVersion(argc, argv);
	dos::printf("Tunepik, version 2.1. Picks a module, weighs the odds, "
	    "hands it to your player.\n");

	/* The masks, with "*.mod" when none is given, and the options. */
	filemasks = static_cast<char **>(CheckedAlloc(sizeof *filemasks));
	filemasks[0] = const_cast<char *>(DEFAULTMASK);
	ReadArgs(argc, argv, &filemasks, &masknum, &listfilename, &playernum,
	    &WAIT, &hist);

	HistoryLoad(&hist);

	/* The list file, once for each mask in use. */
	for (loop = 0; loop < masknum && listfilename != nullptr; loop++)
		dos::printf("Using list file: %s\n", listfilename);

	/* The player and its parameters; one that would not start ends the run here. */
	ReadConfig(playernum, bufstring, &player, params, &length);
	CheckPlayer(player);

	/* The count pass. */
	if (masknum > 0)
		modnum = CountMods(masknum, filemasks, &maskmarks, &hist);
	if (listfilename != nullptr)
		modnum += ReadList(listfilename, &listmarks, &hist);
	if (modnum == 0)
		dos::fail(1, nullptr, "0 files found.\n");
	dos::printf("%lld files found.\n", (long long)modnum);

	/*
	 * The draw, without the picks left out, and the walk pass, which
	 * leaves the module's path in bufstring.
	 */
	weighted = HistoryDecide(&hist, weighted, &exact);
	chosen = DrawPosition(weighted);
	weighted = chosen;
	if (masknum > 0) {
		ChoseMod(masknum, filemasks, chosen, bufstring,
		    exact ? &maskmarks : nullptr, &hist);
		if (std::strcmp(bufstring, SENTINEL) == 0)
			ScanList(listfilename, bufstring, exact ? &listmarks : nullptr, &hist);
	} else
		ScanList(listfilename, bufstring, exact ? &listmarks : nullptr, &hist);

	/*
	 * Announce it, count down, write it down, hand over.  A pick skipped
	 * with Esc was heard of, and is not offered again soon; Q leaves no
	 * trace.
	 */
	f = ShowModule(bufstring);
	HistoryNote(&hist, bufstring);
	pressed = Countdown(WAIT);
	if (pressed != COUNTDOWN_QUIT)
		HistoryRecord(&hist);
	if (pressed == COUNTDOWN_SKIP)
		dos::exit(0);
	if (pressed == COUNTDOWN_QUIT)
		dos::exit(32767);
	HandOver(player, params, length, bufstring, f);
}
