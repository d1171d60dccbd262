/*
 * What the platform's own files share with each other and with the tests,
 * and nobody else: the launcher sees only platform.h.
 */
#ifndef TUNEPIK_PLATFORM_INTERNAL_H
#define TUNEPIK_PLATFORM_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "platform.h"

struct timespec;

namespace dos {

/* Longest file name, terminator included. */
constexpr std::size_t MAXNAME = 256;

/* Returns c with an ASCII capital made small: names match in either case. */
inline int
fold(int c)
{
	return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/*
 * clock.cpp: marks the start of clock(), the milliseconds until it reads
 * until, and the nanoseconds since the start on the same clock.  timens
 * returns a file time in nanoseconds since 1970; settled returns 1 when
 * the later of m and c, two such times, lies at least SETTLED behind the
 * real-time clock, and 0 when it is more recent, ahead of the clock, or
 * the clock fails.
 */
void clockstart();
int msuntil(std::int32_t until);
long long nanotime();
/* clock.cpp: the monotonic clock in nanoseconds, to a few milliseconds, at the cost of a memory read. */
long long coarsetime();
long long timens(const struct ::timespec *t);
int settled(long long m, long long c);

/*
 * env.cpp: joinpath writes the first dirlen bytes of dir, then sub and name
 * (each after a '/' unless the text before it ends in one; sub may be null)
 * into path, which holds size bytes, and returns 1, or 0 when it does not
 * fit.  execpath returns the folders, ':' between them, that a program
 * named without one is looked for in: PATH, or the system's default.
 */
int joinpath(char *path, std::size_t size, const char *dir, std::size_t dirlen,
    const char *sub, const char *name);
const char *execpath();

/*
 * errors.cpp: the reason that strerror() gives from now on: the system's
 * for err, or the words why (cut to REASONSIZE - 1 bytes).
 */
void noteerror(int err);
constexpr std::size_t REASONSIZE = MAXPATH + 128;
void notereason(const char *why);

/*
 * trust.cpp: tells whether the file open as fd can have been written by
 * someone other than the user and root: owned by another user, writable by
 * everyone, or writable by its group when another account can be in that
 * group.  Returns 0, or 1 with the reason, "not used: ...", in why (size bytes).
 */
int untrusted(int fd, char *why, std::size_t size);

/*
 * text.cpp: the read buffer of one stream: big lists go through in few
 * system calls, and it stays within the processor's first cache.
 */
constexpr std::size_t TEXTBUF = 32 * 1024;
/*
 * text.cpp: opens the file at path, as the system writes it, for reading in
 * text mode.  Returns the stream, or null with errno telling why.
 */
FILE *openstream(const char *path);
/* text.cpp: returns the descriptor of the file open as f. */
int streamfd(FILE *f);
/*
 * text.cpp: freeslot returns a free stream, or null with errno set when all
 * are in use; attach makes f the stream of fd, which stands at offset at of
 * its file, a copy of a list that is no regular file when piped, and returns f.
 */
FILE *freeslot();
FILE *attach(FILE *f, int fd, std::int64_t at, int piped);
/*
 * progress.cpp: counting tells whether a count is being shown; countlook,
 * at a look the work makes at the keyboard, now on the monotonic clock,
 * draws it again when it is due.
 */
int counting();
void countlook(long long now);
/* listopen.cpp: tells whether a list was read from standard input, which the player then cannot have. */
int stdinread();
/* text.cpp: closes every open stream, for the tests.  Returns how many there were. */
int fcloseall();

/*
 * console.cpp: constart looks at standard output and standard error: a
 * terminal, one that shows a status line, and in UTF-8?  errorline writes "tunepik: what: why" and a line feed on
 * standard error.
 */
void constart();
void errorline(const char *what, const char *why);
/*
 * console.cpp: erases the status line, as statusline(nullptr) does, when
 * the program is in the terminal's foreground.  A signal handler may call it.
 */
void statuserase();

/*
 * random.cpp: closes the file that randomfile opened, so that the numbers
 * come from the kernel again, for the tests.
 */
void randomkernel();

/*
 * scratch.cpp: the temporary folder in which the module library unpacks.
 * scratchmake makes this run's, under TMPDIR or else /tmp, and puts its
 * path in path (size bytes); it returns 1, or 0 when none could be made,
 * with path then the one it meant, or empty.  scratchclear removes a
 * folder and the files in it.  scratchsweep removes, beside the folder at
 * path, those of runs that are no longer alive.
 */
int scratchmake(char *path, std::size_t size);
void scratchclear(const char *path);
void scratchsweep(const char *path);

/*
 * tty.cpp: the keyboard's terminal.  ttyopen opens the controlling terminal
 * (/dev/tty), closed at the hand-over and never on 0, 1 or 2, and returns
 * its descriptor, or -1 when there is none.  ttystart makes fd the
 * keyboard's terminal and returns 1 when it is the program's controlling
 * terminal, having set up the signals that give it back and taken it when
 * the program runs in the foreground; else 0.
 * ttytake takes it into key-at-a-time mode when the program is in the
 * foreground and it has not been given back for good, and returns 1 when
 * it is in that mode.  ttytakes counts the times it
 * was taken.  ttyrestore gives the modes back for good, for the hand-over
 * or the end.  ttystop makes a stop (SIGTSTP) that waits, with the terminal
 * given back, and takes it again on the way back; ttystopfd returns a
 * descriptor that polls readable while one waits, or -1.  ttylend(1) gives
 * it back in its own modes, lines echoed, and keeps it from being taken,
 * for a list typed on it; ttylend(0) lets it be taken again, and takes it.
 * ttywait(1) begins a wait that cannot poll ttystopfd (a read of a pipe, an
 * open of a FIFO, a lock): until ttywait(0), a stop that waits is made
 * within 10 ms by a signal handler, and the wait's system call goes
 * on after it (a call that SA_RESTART does not restart sees EINTR).
 */
int ttyopen();
int ttystart(int fd);
int ttytake();
int ttytakes();
void ttyrestore();
void ttystop();
int ttystopfd();
void ttylend(int lend);
void ttywait(int on);

/*
 * keyboard.cpp: kbstart finds the keyboard's terminal, standard input when
 * it is one, else the controlling terminal, and takes it when the program
 * owns it; an input that is no terminal is never read.  kbunread types the
 * bytes read for no key back into the terminal, for whoever reads next.
 * The work calls kblook now and then, and the search kbname for every name
 * it reads (which costs no system call but every few milliseconds): at most
 * every 10 ms they make a stop that waits, take the terminal when the
 * program is in the foreground and note when keys arrived, without reading
 * them.
 */
void kbstart();
void kbunread();
void kbname();
void kblook();

/*
 * keys.cpp: key decoding, from the bytes a terminal sends.  keymore returns
 * how many more bytes the key that begins with buf[0..n) wants, 0 when it is
 * whole, or -k when the key ended before the last k bytes, which begin the
 * next key.  keycut returns how many of buf[0..n) are the key when no more
 * bytes come in time.  keycode returns the code of the whole key in
 * buf[0..n): a plain key as 1 to 255, an extended key as its scan code negated.
 */
int keymore(const unsigned char *buf, std::size_t n);
std::size_t keycut(const unsigned char *buf, std::size_t n);
int keycode(const unsigned char *buf, std::size_t n);
/* Longest key the decoder takes, in bytes: room for a mouse report too. */
constexpr std::size_t KEYMAX = 32;
/* Scan code given to an extended key that the decoder does not know. */
constexpr int SCAN_UNKNOWN = 0xFF;

/*
 * match.cpp: matches name against a part of a mask, which ends at the
 * mask's end or at a separator ('/' or '\\'): '*' any run, '?' one character
 * (a byte that is not part of a valid UTF-8 character is one by itself),
 * everything else literally, ASCII letters in either case.  Returns 1 or 0.
 */
int maskmatch(const char *pattern, const char *name);
/*
 * match.cpp: the run that a pattern of stars and then a run without '*' or
 * '?' (as "*.mod" is) ends in, as tailmatch compares it at a name's end:
 * its bytes with the capitals made small (low), 0x20 where they are
 * letters (caps).
 */
struct tailrun {
	std::size_t n;
	char low[MAXNAME];
	char caps[MAXNAME];
};
/*
 * match.cpp: masktail leaves in t the run that pattern ends in and returns
 * 1 when the pattern is such (and the run shorter than a name can be), else
 * 0; tailmatch then tells what maskmatch would of name, n bytes long.
 */
int masktail(const char *pattern, tailrun *t);
int tailmatch(const tailrun *t, const char *name, std::size_t n);
/* match.cpp: tells whether name ends in an extension that findmodules gave, compressed or not. */
int ismodule(const char *name);

/*
 * parts.cpp: a mask read as its parts, after the folders written out at its
 * start, and sets of those parts, one bit a part in PARTWORDS words.
 */
constexpr int PARTWORDS = (MASKPARTS + 63) / 64;
enum {
	PARTDEEP,               /* "**": any number of directories */
	PARTWILD,               /* a directory's name, with wildcards */
	PARTWORD,               /* a directory's name as typed */
	PARTNAME,               /* the last: the name of a file */
};
struct maskpart {
	const char *text;       /* where it starts in the mask; null: a module */
	int kind;
	char sep;               /* the separator written after a directory it stands for */
};
struct maskparts {
	maskpart at[MASKPARTS];
	int n;
};
struct partset {
	std::uint64_t w[PARTWORDS];     /* part i as bit i % 64 of word i / 64 */
};
/* Tells whether c separates the parts of a mask: '/' or '\\'. */
int issep(char c);
/* Returns the end of the part of a mask at c: a separator or the terminator. */
const char *partend(const char *c);
/*
 * readmask copies the folders written out at the start of mask into path
 * (MAXPATH bytes), reads the rest into m, the name part last, and returns
 * the length copied; m holds no parts when mask has more than MASKPARTS, as
 * m counts them, or its start does not fit.  folderparts makes m the parts of a folder mask:
 * a "**" written with sep, and a module.
 */
std::size_t readmask(const char *mask, maskparts *m, char *path);
void folderparts(maskparts *m, char sep);
/*
 * partadd adds part i to s, partin tells whether it is there, partnext
 * returns the first part of s from i on, or m->n when there is none, and
 * partclose adds the part after each "**" in s: it may stand for no
 * directory at all.
 */
void partadd(partset *s, int i);
int partin(const partset *s, int i);
int partnext(const maskparts *m, const partset *s, int i);
void partclose(const maskparts *m, partset *s);
/*
 * When the only part in s is a directory's name as typed, returns the
 * length of the run of such parts from it, which starts at *text in the
 * mask, and makes s the part after them; else returns 0.
 */
std::size_t partrun(const maskparts *m, partset *s, const char **text);
/*
 * Fills to with the parts that the names below name (n bytes, just read
 * from the deepest level of the walk, of that kind) can stand for, where
 * the names of its level can stand for the parts in can: "**" takes a
 * directory that is neither a link nor hidden, a wildcard part a name it
 * matches that is not hidden, and a name as typed itself.  Sets *sep to the
 * separator to write after name and *follow when a link may be entered.
 * Returns 1, or 0 when name stands for no directory part.
 */
int partsfor(const maskparts *m, const partset *can, const char *name,
    std::size_t n, int kind, partset *to, char *sep, int *follow);

/*
 * tree.cpp: the walk through a tree of directories, one open directory a
 * level.  treeenter opens rel (the system's form of a path, relative to the
 * deepest level, or to the current folder when none is open) as the new
 * deepest level, and enters a link only when follow is set; it returns 1,
 * or 0 when rel cannot be entered, TREEDEPTH levels are open, or treelook,
 * called for rel just before, found it to be the folder of an open level,
 * reached again by a link or a bind mount (the same device and inode), as
 * find -L refuses a loop.  treeread
 * returns the next name of the deepest level in the directory's own order,
 * with its kind as the directory tells it, or null at its end.  treeleave
 * closes the deepest level, treeclose every level.
 */
constexpr int TREEDEPTH = 256;
enum { TREEFILE, TREEDIR, TREELINK, TREEUNKNOWN, TREEOTHER };
int treeenter(const char *rel, int follow);
/* Returns how many directories treeenter has opened so far: the tests see the walk skip with it. */
std::int64_t treeopened();
const char *treeread(int *kind);
void treeleave();
void treeclose();
int treedepth();
/*
 * Of a name just read from the deepest level: treeisfile tells whether it
 * is a regular file or a link to one, treeisdir whether it is a directory
 * and no link.
 */
int treeisfile(const char *name, int kind);
int treeisdir(const char *name, int kind);
/*
 * Of the name just read from the deepest level: treetell returns where in
 * its directory it stands, for treeseek to go back to, and treeino its
 * inode.  treesure tells whether a level is open whose place treetell
 * can tell.
 */
std::int64_t treetell();
std::uint64_t treeino();
int treesure();
int treeseek(std::int64_t where);
/*
 * Looks at rel (as treeenter takes it) before it is entered: folds its
 * stamp, kind and link count into *sum, or the reason it cannot be looked
 * at.  Sets *leaf when it is a directory that holds no directory.  Returns
 * 0 when it changed within the last two clock ticks (too recent for its
 * stamp to tell a further change), else 1.
 */
int treelook(const char *rel, int follow, std::uint64_t *sum, int *leaf);
/* Tells whether rel (as treeenter takes it) is there, as anything, a link included. */
int treehas(const char *rel);

/*
 * A file changed this recently may change again within the same tick of its
 * timestamps, leaving the stamp as it was: two clock ticks, in nanoseconds.
 */
constexpr long long SETTLED = 2 * 10000000000LL / 182;

} /* namespace dos */

#endif
