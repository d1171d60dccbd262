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

/* The line after a message about the configuration file that was read: which one. */
inline std::string
Read(const std::string &path = "./TUNEPIK.CFG")
{
	return "(read " + path + ")\n";
}

inline std::string
TooFew(int n, const std::string &path = "./TUNEPIK.CFG")
{
	return "I'm sorry, but there are fewer than " + std::to_string(n) +
	    " music players specified in TUNEPIK.CFG.\n"
	    "Please either choose a lower number, or add more players.\n" + Read(path);
}

#endif
