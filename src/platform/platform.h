/*
 * The DOS run-time services the launcher is written against, built on Linux.
 * Nothing outside src/platform/ sees a POSIX header; everything it needs is here.
 */
#ifndef TUNEPIK_PLATFORM_H
#define TUNEPIK_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace dos {

/* Longest path, terminator included, that the platform composes or opens. */
constexpr std::size_t MAXPATH = 4096;

/*
 * Start-up: puts an unusable /dev/null on each of standard input, output and
 * error that is closed, notes the time the program started, and looks at
 * standard output and standard error.
 * Call once, before anything else (process.cpp).
 */
void startup();
/*
 * Looks for the keyboard's terminal and puts that into key-at-a-time mode
 * when the program owns it.  Call once, after startup, in a run that reads
 * keys; a run that never calls it leaves the terminal alone.
 */
void keyboard();

/*
 * Directory search (search.cpp, its names matched in match.cpp) and paths
 * (files.cpp).  The search looks at the keyboard every so many names, as
 * the text reading does (below).
 */

struct ffblk {
	/* The found file: the mask's literal directory part as typed, the directories found, the name. */
	char ff_path[MAXPATH];
};

/*
 * Starts a search for the regular files (or links to them) that match mask
 * and fills f with the first.  Every part of the mask may hold the
 * wildcards '*' and '?', which never match a hidden name; a part that is
 * "**" stands for any number of directories, links and hidden ones not
 * entered; a mask without wildcards that names a folder stands for every
 * module under it, as "**" finds them.  Directories are read in their own
 * order, depth first, each once, and each path that the mask matches is
 * found once, however many ways its parts match it; a file whose path would
 * not fit in MAXPATH is not found, nor is anything by a mask of more than
 * MASKPARTS parts after the folders written out at its start ("**" parts
 * in a row before the name count as one, a "**" that is the name as two).
 * Returns 0 on a match, non-zero when there is none.  The search reads the
 * mask where it lies, so the mask must stay unchanged until the
 * search ends.  Only one search is open at a time: a new findfirst
 * abandons the one before.
 */
int findfirst(const char *mask, ffblk *f, int attrib);
constexpr int MASKPARTS = 256;
/*
 * Gives the names that a folder mask stands for: those that end, in any
 * case, in a dot and one of the words of ext, or in that and then a dot and
 * one of the words of packed; each list ends in a null, and its words are
 * in small letters.  Both stay where they lie for the searches that follow.
 * Until it is called, a folder mask finds nothing.
 */
void findmodules(const char *const *ext, const char *const *packed);
/*
 * Tells whether the last findfirst found nothing because its mask could
 * not be searched at all: the folder written out at its start, or the
 * folder it names, could not be opened, or a mask without wildcards names
 * nothing that is there.  strerror then tells why.
 */
int findfailed();
/* Continues the search that findfirst started.  Returns 0 on a match. */
int findnext(ffblk *f);
/*
 * A place in the searches of a run that they can come back to: a file, by
 * where it stands in its directory and by its inode and name folded into
 * one value, that directory by its number among the directories the
 * searches looked at, and the stamps of all of those up to the file, folded
 * into one sum.
 */
struct findspot {
	std::int64_t where;
	std::uint64_t ino;      /* the inode, with the name folded in */
	std::int64_t dir;
	std::uint64_t sum;
};
/*
 * Starts a run of searches, one mask after another, whose places findmark
 * tells.  With to, the run goes to that place: the searches find nothing
 * before it, reading only the directories that they must to look at every
 * directory that stood before it again, and the first file they find is
 * the one that stood there; they find nothing at all when any of those
 * directories is not as it was.
 */
void findreset(const findspot *to);
/*
 * Fills s with the place of the file the search just found.  Returns 1, or
 * 0 when the run cannot come back to it: since findreset, a search met a
 * link or a name of unknown kind where files are matched, whose target can
 * change while its directory stays as it was, or a directory that changed
 * within the last two clock ticks.
 */
int findmark(findspot *s);

/*
 * Copies path into dst (size bytes) in the form the system and other
 * programs read: '\' turned into '/', and "./" in front of a path that
 * begins with '-', which could pass for an option.  The result is at most 2
 * bytes longer.  Returns 1, or 0 when it does not fit; dst is then empty.
 */
int nativepath(char *dst, std::size_t size, const char *path);

/*
 * Returns 1 when path begins with '/' and its first component, up to the
 * next '/' or '\', names an existing directory (or a link to one); else 0.
 */
int absdir(const char *path);

/*
 * Text reading (text.cpp).  Each time the text reading reads more of a
 * file it also looks at the keyboard (keyboard.cpp): it notes when keys came, lets
 * a stop that waits (Ctrl-Z) stop the process there, takes the terminal
 * back in the foreground, and draws the count shown again when it is due.
 */

struct FILE;

/*
 * Opens a regular file for reading in text mode.  Only mode "r" exists.
 * Returns the stream, or null when the file cannot be opened, is not a
 * regular file, or all streams are in use; strerror then tells why.
 */
FILE *fopen(const char *name, const char *mode);
/* The most bytes a list that is no regular file may hold: it is copied whole, once. */
constexpr std::int64_t LISTMAX = 1LL << 30;
/*
 * Opens the list file name for reading in text mode, as fopen does, "-"
 * standing for standard input.  A list that is no regular file (a pipe, a
 * FIFO, a character device, a socket) is read to its end at the first open
 * into an anonymous file, which this open and every later one of the same
 * name read from its start; a FIFO is waited for until its writer opens it.
 * Standard input that is a regular file is read from where it stood at the
 * first open.  Returns the stream, or null when the file cannot be opened
 * or read, or all streams are in use, with the reason in strerror;
 * toolong then tells whether it held more than LISTMAX bytes.
 */
FILE *fopenlist(const char *name);
/* Tells whether the stream is such a copy, of a list that came through a pipe or a device. */
int fpiped(FILE *f);
/* Tells whether the last fopenlist failed because its list held more than LISTMAX bytes. */
int toolong();
/*
 * Reads a line as the C library's fgets does, in text mode, and where it
 * reads more of the file looks at the keyboard, which may stop the process.
 * It reads at most n - 1 bytes into buf, stopping after a line feed, which
 * is kept.  Carriage returns are dropped, byte 0x1A ends the file, NUL
 * bytes are kept.  Returns buf, or null when the file ended before any
 * byte or a read failed; a failed read ends the file, and the bytes read
 * before it in the same call are dropped.
 */
char *fgets(char *buf, int n, FILE *f);
/*
 * Reads the first n bytes of the file open as f into buf as they are, with
 * no text-mode changes, and leaves the stream's text reading where it was.
 * Returns the number of bytes read: fewer than n when the file is shorter,
 * 0 when a read fails.
 */
std::size_t readhead(FILE *f, char *buf, std::size_t n);
/*
 * Returns the bytes that the text reading takes next, as they are in the
 * file, CRs, NUL and Ctrl-Z included, reading more when none are left, and
 * their number in *n: 0 at the end of the file or on a read error.  They
 * stay as they are until the next call on f.
 */
const char *fpeek(FILE *f, std::size_t *n);
/*
 * Returns the bytes that fpeek gives, moved to the start of the stream's
 * buffer with as many more read after them as it has room for, and their
 * number in *n.  A read error or the end of the file reads none, and fgets
 * tells of the error at the end of these bytes.
 */
const char *fpeekmore(FILE *f, std::size_t *n);
/* Takes the first n of the bytes that fpeek or fpeekmore gave as read. */
void fskip(FILE *f, std::size_t n);
/* Returns the offset in the file of the next byte the text reading takes. */
std::int64_t ftell(FILE *f);
/*
 * Goes on with the text reading at offset, an offset that ftell gave.
 * Returns 0, or -1 when the file cannot be positioned there.
 */
int fseek(FILE *f, std::int64_t offset);

/* What changes when a file does: which file it is, its size and its times. */
struct filestamp {
	std::uint64_t dev, ino;
	std::int64_t size, mtime, ctime;        /* times in nanoseconds */
};
/*
 * Fills s with the stamp of the file open as f.  Returns 1, or 0 when there
 * is none or the file changed within the last two clock ticks, which is too
 * recent for the stamp to tell a further change; s is filled then as well,
 * unless the file's status cannot be had at all.
 */
int fstamp(FILE *f, filestamp *s);
/* Closes the stream.  Returns 0. */
int fclose(FILE *f);

/* Song titles (modtitle.cpp). */

/* What modtitle found, and so which rule gives the title. */
constexpr int TITLE_NAME = 1;           /* the library's song name */
constexpr int TITLE_NONE = 0;           /* a packed file the library cannot read: none */
constexpr int TITLE_TEXT = -1;          /* the first line of the file's text */
constexpr int TITLE_BUILTIN = -2;       /* no library: the launcher's own rules */
/*
 * Reads the song name of the module open as f, whose name is path, with
 * the system's module library, which unpacks gzip, bzip2, xz and zip files
 * by itself.  The library is asked in a child process, under limits of
 * time and file size, unpacking in a temporary folder that is removed
 * before this returns; a stop meanwhile stops the child too, and a signal
 * that ends the program ends it at once.  Returns TITLE_NAME with the name
 * in name (size bytes, cut to fit); TITLE_NONE for a packed file that the
 * library cannot read, and when the child crashed, ran out of time or room
 * or said nothing; TITLE_TEXT for a file it does not know, one too short
 * to be a module, and a Protracker module that is not packed;
 * TITLE_BUILTIN when there is no library, or no child could be started.
 */
int modtitle(FILE *f, const char *path, char *name, std::size_t size);

/* Time (clock.cpp). */

/* Returns the ticks, 18.2 a second, since the program started, on a clock that only rises. */
std::int32_t clock();

/*
 * Keyboard (keyboard.cpp): the terminal on standard input, or the
 * controlling terminal when standard input is none.  An input that is not
 * a terminal is never read.
 */

/* Returns non-zero when a key is waiting.  Never waits. */
int kbhit();
/*
 * Waits for one key and returns its code, 1 to 255; an extended key returns
 * 0 and then its scan code on the next call.  Nothing is echoed.  With no
 * keyboard, or at the end of the input, gives the unknown extended key.
 */
int getch();
/*
 * Sleeps until a key is waiting or clock() reaches until, whichever comes
 * first, without spinning.
 */
void kbwait(std::int32_t until);

/* Console output (console.cpp). */

/*
 * Formats to standard output and writes it at once.  Knows %s, %d, %lld and
 * %%; any other conversion is printed as it stands.  On a terminal, control
 * characters in %s arguments show as '?' and the line-drawing bytes of the
 * format as the characters they stand for.
 */
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The same to standard error, for the lines that tell what went wrong and why. */
int eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/*
 * With on, printf writes nothing from now on, so that standard output holds
 * only what putpath writes; without, it writes again.  Standard error is as
 * before.
 */
void quiet(int on);
/*
 * Gathers path and then the byte end for standard output, as they are, on
 * a terminal too.  outdone writes what is gathered; it returns 0, or -1
 * when standard output could not take it all, which it tells of on
 * standard error as printf does.
 */
void putpath(const char *path, char end);
int outdone();
/*
 * Ends the run with status after a failure: prints fmt on standard output,
 * as printf does, and, when standard output is not the file that standard
 * error is (by device and inode), also writes on standard error as one
 * line "tunepik: ", the first line of the text without its leading blanks
 * and final full stop, and ": " and reason unless reason is null.
 */
[[noreturn]] void fail(int status, const char *reason, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/*
 * Writes "tunepik: " and fmt, formatted, as one line on standard error
 * where fail would write its line: for a failure whose line is not the
 * first line of its message, or whose message is printed in pieces.  The
 * caller ends the run.
 */
void failline(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The environment (env.cpp). */

/*
 * Opens the configuration file name for reading in text mode: from the
 * current folder, else from $XDG_CONFIG_HOME/folder/, or ~/.config/folder/
 * when that variable is unset, empty or relative, else from folder/ in each
 * absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when it is unset or empty),
 * the first MAXCONFIGDIRS of them, else from share/folder/ beside the
 * running program's folder.  In each place the exact
 * spelling wins, and without it a name that differs only in the case of
 * ASCII letters is taken.  A file owned by neither the user nor root, that
 * every user may write, or that its group may write where another account
 * can be in that group, is passed over with a line on standard error that
 * says so.  Returns the stream with the path it was opened by in
 * tried (size bytes), or null with the paths tried in tried, joined by
 * ", " and the last two by " and "; strerror then tells why the first one
 * failed.
 */
FILE *fopenconfig(const char *folder, const char *name, char *tried, std::size_t size);
/* The most folders of XDG_CONFIG_DIRS that fopenconfig looks in. */
constexpr int MAXCONFIGDIRS = 8;
/* Room for what fopenconfig writes in tried: a path and ", " for each place. */
constexpr std::size_t TRIEDSIZE = (MAXCONFIGDIRS + 3) * (MAXPATH + 2) + 3;

/* State kept between runs, and lines on standard error (state.cpp). */

/*
 * Writes to dst (size bytes) the path of the file name in the state folder
 * of folder: $XDG_STATE_HOME/folder/name, or ~/.local/state/folder/name
 * when that variable is unset, empty or relative.  Returns 1, or 0 with the
 * reason in strerror when there is no home or the path does not fit.
 */
int statepath(const char *folder, const char *name, char *dst, std::size_t size);
/*
 * Writes to dst (size bytes) path, in the system's form, made absolute
 * against the current folder and lexically normal: no "." or ".." parts,
 * no doubled or trailing separators; links are not resolved.  Returns 1, or
 * 0 when it does not fit or the current folder cannot be had.
 */
int fullpath(const char *path, char *dst, std::size_t size);

/* A file of lines, read, and replaced whole by a new one. */
struct linefile;
/*
 * Opens the regular file name to read its lines; a FIFO, a device or a
 * folder is never opened, and a file that someone other than the user and
 * root could have written is not used, as for the configuration.  With
 * replace, also to replace it: the folders that lead to it are made with
 * mode 0700, the file with mode 0600 when it is missing, and it is held
 * under an exclusive lock, waited for, until lineclose; the new file that
 * takes its place is the one a link leads to, and the new files of
 * writers killed before they could put theirs in place are removed.
 * Returns the file, or null with the reason in strerror; *absent is set
 * when the file does not exist.
 */
linefile *lineopen(const char *name, int replace, int *absent);
/*
 * Reads the next line into line (size bytes), its line feed left out;
 * empty lines, lines with a NUL and lines that do not fit are passed over.
 * Returns 1, 0 at the end, or -1 on a read error, with the reason in strerror.
 */
int linenext(linefile *f, char *line, std::size_t size);
/* Reads the lines again from the first.  Returns 0, or -1 with the reason in strerror. */
int linerewind(linefile *f);
/*
 * Writes line and a line feed to the file that is to take the place of f,
 * made beside it on the first call.  Returns 0, or -1 with the reason in strerror.
 */
int lineput(linefile *f, const char *line);
/*
 * With commit, puts the lines written in the place of the file; without,
 * throws them away.  Closes f, letting the lock go.  Returns 0, or -1 with
 * the reason in strerror, the file then as it was.
 */
int lineclose(linefile *f, int commit);

/*
 * Writes "tunepik: what name: " and the reason in strerror as one line on
 * standard error, after the status line is erased; an empty what goes
 * without its blank.
 */
void warning(const char *what, const char *name);
/* The same with the reason why in place of strerror's. */
void warnwhy(const char *what, const char *name, const char *why);
/* Returns 1 when standard error is a terminal that shows a status line (TERM is not dumb). */
int statusshown();
/*
 * Draws text, UTF-8, as the status line on standard error, over the one
 * before, when statusshown says it can be seen; null erases the line drawn.
 */
void statusline(const char *text);
/*
 * With found, shows on the status line, once the count has run for half a
 * second, how many files *found holds, as the count goes on; null erases
 * it.  Nothing is shown where statusshown says the line cannot be seen.
 */
void countshow(const std::int64_t *found);

/* Random numbers (random.cpp). */

/* The vector extensions of vectorways: AVX2, and AVX-512 F with BW. */
constexpr int VEC_AVX2 = 1, VEC_AVX512 = 2;
/*
 * Returns the vector extensions, VEC_ bits, that the processor has and the
 * system saves across task switches, so that code built for them may run
 * (cpu.cpp).  Asks the processor once; 0 where it is no x86-64.
 */
int vectorways();

/*
 * Takes the random numbers from the file name from now on, instead of the
 * kernel; name must stay as it is for the rest of the run.  When the file
 * cannot be opened, writes "tunepik: name: " and the reason on standard
 * error and ends the program with status 1.
 */
void randomfile(const char *name);
/*
 * Returns the next random number: 64 bits from the kernel (getrandom), or
 * the next 8 bytes of the file that randomfile named, read as an unsigned
 * little-endian number.  When there is none, writes "tunepik: ", the
 * file's name or "getrandom", ": " and the reason ("end of file" when the
 * file ends first) on standard error and ends the program with status 1.
 */
std::uint64_t random64();
/*
 * Writes "tunepik: ", the name of the file that randomfile named or
 * "getrandom", ": " and why on standard error, as random64 does when it
 * fails, and ends the program with status 1.
 */
[[noreturn]] void randomfail(const char *why);

/* Failures (errors.cpp). */

/*
 * Returns the reason for the last failure that the platform kept, with no
 * error number to give: the system's words for why execvp, execfind, fopen,
 * fopenlist, fopenconfig, findfirst (as findfailed tells) or one of the
 * state functions above last failed.
 */
const char *strerror();

/* Hand-over and the end (process.cpp). */

/*
 * Replaces the program by the program path, looked for as the C library's
 * execvp does, and with ".COM" and ".EXE" after a name without an extension.
 * The arguments are argv, up to the first null or empty one.  A path with a
 * '/' or '\' is used as written; any other name is looked for in the
 * folders of PATH, in order, and in each folder a name without an extension
 * is tried bare, then with ".COM" and ".EXE".  Returns only on failure:
 * 127 when no such program exists, 126 when one exists but cannot be run.
 * strerror then tells why.
 */
int execvp(const char *path, char *const argv[]);
/*
 * Tells whether the arguments argv, up to its null, and the environment
 * fit in what the system lets a program start with, with room to spare as
 * xargs leaves it.
 */
int argsfit(char *const argv[]);
/*
 * Looks for the program path as execvp would, without starting it.
 * Returns 0 when it finds a regular file that it may run (which can still
 * fail to load), else the status that execvp would return, 127 or 126,
 * with the reason in strerror.
 */
int execfind(const char *path);
/* Restores the terminal and ends the program; the caller sees status & 0xFF. */
[[noreturn]] void exit(int status);

} /* namespace dos */

#endif
