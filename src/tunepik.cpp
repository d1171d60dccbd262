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
	std::int64_t masknum = 0, modnum = 0, chosen, loop, count = 0, npicks = 1;
	char **filemasks, *listfilename = nullptr, *player = nullptr;
	char *params[PARAMSLOTS];
	char bufstring[BUFSIZE];
	const char *pick = bufstring;
	const char **picks = &pick;
	char **args;
	checkpoints maskmarks, listmarks;
	history hist = {};
	int length = 0, exact, pressed, print = 0;
	char end = '\n';
	dos::FILE *f = nullptr;

	dos::startup();

	/* The banner, which --version goes without, as does a run for a script. */
	AnswerVersion(argc, argv);
	if (PrintAsked(argc, argv))
		dos::quiet(1);
	dos::printf("Tunepik, version 2.1. Picks a module, weighs the odds, "
	    "hands it to your player.\n");

	/* The masks, with "*.mod" when none is given, and the options. */
	filemasks = static_cast<char **>(CheckedAlloc(sizeof *filemasks));
	filemasks[0] = const_cast<char *>(DEFAULTMASK);
	ReadArgs(argc, argv, &filemasks, &masknum, &listfilename, &playernum,
	    &WAIT, &hist, &count, &print, &end);
	/* A run that prints its picks reads no key and leaves the terminal alone. */
	if (!print)
		dos::keyboard();
	if (count > 0)
		SampleStart(count);

	HistoryLoad(&hist);

	/* The list file, once for each mask in use. */
	for (loop = 0; loop < masknum && listfilename != nullptr; loop++)
		dos::printf("Using list file: %s\n", listfilename);

	/*
	 * The player and its parameters, which a run that prints its picks
	 * needs not; one that would not start ends the run here.
	 */
	if (!print) {
		ReadConfig(playernum, bufstring, &player, params, &length);
		CheckPlayer(player);
	}

	/* The count pass, which draws several picks itself. */
	if (masknum > 0)
		modnum = CountMods(masknum, filemasks, &maskmarks, &hist);
	if (listfilename != nullptr)
		modnum += ReadList(listfilename, &listmarks, &hist);
	if (modnum == 0)
		dos::fail(1, nullptr, "0 files found.\n");
	dos::printf("%lld files found.\n", (long long)modnum);

	if (SampleOn()) {
		/* The picks left out, decided on the weight of those that may be drawn. */
		HistoryDecide(&hist, SampleTotal(), &exact);
		picks = SampleDone(&hist, &npicks);
		if (npicks == 0) {
			dos::eprintf("tunepik: no candidate weighs more than 0\n");
			dos::exit(1);
		}
	} else {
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
	}

	/* Print them and write them down, or end with status 1 when they could not be printed. */
	if (print) {
		if (PrintPicks(picks, npicks, end) != 0)
			dos::exit(1);
		for (loop = 0; loop < npicks; loop++)
			HistoryNote(&hist, picks[loop]);
		HistoryRecord(&hist);
		dos::exit(0);
	}

	/* Announce them, count down, write them down, hand over. */
	args = PlayerArgs(params, length, picks, npicks);
	if (SampleOn() && !dos::argsfit(args)) {
		dos::eprintf("tunepik: the %lld paths do not fit in one command line\n",
		    (long long)npicks);
		dos::exit(1);
	}
	if (!SampleOn())
		f = ShowModule(bufstring);
	else
		for (loop = 0; loop < npicks; loop++)
			dos::fclose(ShowModule(picks[loop]));
	/*
	 * A pick skipped with Esc was heard of, and is not offered again soon;
	 * Q leaves no trace.
	 */
	for (loop = 0; loop < npicks; loop++)
		HistoryNote(&hist, picks[loop]);
	pressed = Countdown(WAIT);
	if (pressed != COUNTDOWN_QUIT)
		HistoryRecord(&hist);
	if (pressed == COUNTDOWN_SKIP)
		dos::exit(0);
	if (pressed == COUNTDOWN_QUIT)
		dos::exit(32767);
	HandOver(player, args, f);
}
