/*
 * The launcher's own texts, byte for byte, as the tests expect them through a pipe.
 */
#ifndef TUNEPIK_TESTS_MESSAGES_H
#define TUNEPIK_TESTS_MESSAGES_H

#include <string>

inline const std::string BANNER =
    "Tunepik, version 2.1. Picks a module, weighs the odds, hands it to your player.\n";

/* The usage text, all 11 lines, 510 characters. */
inline const std::string USAGE =
    "         Those parameters were invalid.\n"
    "                                Correct usage is as follows:\n"
    "\n"
    "Tunepik.Exe [-wX] [-pY] [-@listfile.rnd] [filemask.001] [filmask.002]...\n"
    "\n"
    "Where X is the number of clock ticks to delay before running the player,\n"
    "Y is the line of Tunepik.Cfg to find the MusicPlayer on,\n"
    "ListFile.Rnd is the filename of a text file containing a list of mods,\n"
    "FileMask.001, etc. are file masks (ie. *.mod, 2nd_*.s3m, etc.) to choose from.\n"
    "\n"
    "Please see Tunepik.Doc for more complete information\n";

/* The line on standard error that names an option that is not known. */
inline std::string
Unknown(const std::string &arg)
{
	return "tunepik: unknown option '" + arg + "'\n";
}

/*
 * The line on standard error that repeats a failure told on standard output
 * where the two are not the same file: the message's first line, its full
 * stop taken off, and the reason when there is one.
 */
inline std::string
Told(const std::string &line, const std::string &reason = "")
{
	return "tunepik: " + line + (reason.empty() ? "" : ": " + reason) + "\n";
}

/* The abort lines, in code page 437. */
inline const std::string ESC_ABORT =
    "\xC4\xC4\xCD\xCD A B O R T E D \xCD\xCD\xC4\xC4\n";
inline const std::string Q_ABORT =
    "\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD A B O R T E D \xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\n";

inline const std::string CONFIG_MISSING =
    "Error opening configuration file TUNEPIK.CFG.\n"
    "Please consult Tunepik.Doc for information.\n";

/* The line after CONFIG_MISSING: the places looked in, and why the first failed. */
inline std::string
Tried(const std::string &places, const std::string &why = "No such file or directory")
{
	return "(tried " + places + ": " + why + ")\n";
}

/* The line after the places tried: what the file holds, and where to read more. */
inline const std::string CONFIG_HINT =
    "TUNEPIK.CFG holds one player a line, such as xmp, its parameters under it as [-q]; "
    "see man tunepik.\n";
/* What standard error repeats of a missing configuration file. */
inline const std::string NO_CONFIG_TOLD =
    Told("Error opening configuration file TUNEPIK.CFG", "No such file or directory");

/* The line after a message about the configuration file that was read: which one. */
inline std::string
Read(const std::string &path = "./TUNEPIK.CFG")
{
	return "(read " + path + ")\n";
}

/* The message of a configuration file of fewer than n players, and its line on standard error. */
inline std::string
TooFew(int n, const std::string &path = "./TUNEPIK.CFG")
{
	return "I'm sorry, but there are fewer than " + std::to_string(n) +
	    " music players specified in TUNEPIK.CFG.\n"
	    "Please either choose a lower number, or add more players.\n" + Read(path);
}

inline std::string
TooFewTold(int n)
{
	return Told("I'm sorry, but there are fewer than " + std::to_string(n) +
	    " music players specified in TUNEPIK.CFG");
}

/* The message of a player that cannot be started, and its line on standard error. */
inline std::string
CannotStart(const std::string &player, const std::string &reason)
{
	return "The player " + player + " could not be started: " + reason + "\n";
}

inline std::string
CannotStartTold(const std::string &player, const std::string &reason)
{
	return Told("The player '" + player + "' could not be started", reason +
	    (player.find_first_of(" \t") != std::string::npos ?
	    " (its parameters go on a [\xE2\x80\xA6] line under it)" : ""));
}

#endif
