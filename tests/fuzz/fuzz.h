/*
 * What the fuzz targets share: a private temporary folder, the way dos::exit
 * comes back to the target, and a plain model of the text-mode line reader
 * to check dos::fgets against.
 */
#ifndef TUNEPIK_FUZZ_H
#define TUNEPIK_FUZZ_H

#include <cstddef>
#include <cstdint>

#include "platform/internal.h"

struct checkpoints;

/* What dos::exit throws in a fuzz binary: the status the caller would have seen. */
struct Exited {
	int status;
};

/* Reports a broken invariant on standard error and aborts, so that libFuzzer keeps the input. */
[[noreturn]] void FuzzFail(const char *file, int line, const char *what);
#define FUZZ_CHECK(cond) \
	((cond) ? (void)0 : FuzzFail(__FILE__, __LINE__, #cond))

/* Room for a file's path in the target's folder, terminator included. */
constexpr std::size_t FUZZPATH = 600;
/* The target's own folder, made once ($TMPDIR, else /dev/shm, else /tmp) and removed at exit. */
const char *FuzzDir();
/* Sets path, of FUZZPATH bytes, to the file called name in the target's folder. */
void FuzzPath(char *path, const char *name);
/* Writes size bytes as the whole content of path, made or truncated. */
void FuzzWrite(const char *path, const std::uint8_t *data, std::size_t size);
/* Points standard output at /dev/null: the program's messages are of no use here. */
void FuzzQuiet();

/* Returns the FNV-1a hash of the input, for choosing a position from it. */
std::uint64_t FuzzHash(const std::uint8_t *data, std::size_t size);
/*
 * Runs the count pass of the list file at path into marks, which must not
 * end the run on a readable file, and leaves at most the list's own stream
 * open.  Returns what ReadList returns.
 */
std::int64_t FuzzCount(const char *path, checkpoints *marks);
/*
 * Runs the walk pass of the list file at path to the position in weighted,
 * from marks (or the start when null), into found.  Returns 1 when it
 * stopped at an entry, 0 when it ran out (which must end the run with 1).
 */
int FuzzScan(const char *path, char *found, const checkpoints *marks);

/* The reader as the program's texts describe it, byte by byte. */
struct TextModel {
	const std::uint8_t *data;
	std::size_t size, pos;
	int ended;      /* Ctrl-Z was read: nothing more, ever */
};

void ModelOpen(TextModel *m, const std::uint8_t *data, std::size_t size);
/*
 * Reads as dos::fgets(out, n, ...) should: at most n - 1 bytes, carriage
 * returns dropped, up to and keeping a line feed, Ctrl-Z as the end.
 * Returns the length stored (a NUL follows it), or -1 where fgets returns null.
 */
long ModelGets(TextModel *m, char *out, int n);

#endif
