/*
 * Helpers of the fuzz targets: temporary folder, quiet output and the model
 * line reader.
 */
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz.h"
#include "tunepik.h"

static int removeone(const char *path, const struct stat *, int, struct FTW *);
static void removedir();

/* Room for $TMPDIR and the folder's own name, with a file's name still to come. */
constexpr std::size_t DIRSIZE = 512;
static_assert(DIRSIZE < FUZZPATH);
static char dirpath[DIRSIZE];

void
FuzzFail(const char *file, int line, const char *what)
{
	std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
	std::abort();
}

/* Removes one entry of the target's folder for nftw.  Returns 0: go on. */
static int
removeone(const char *path, const struct stat *, int, struct FTW *)
{
	::remove(path);
	return 0;
}

/* Removes the target's folder and all in it, at exit. */
static void
removedir()
{
	if (dirpath[0] != '\0')
		nftw(dirpath, removeone, 8, FTW_DEPTH | FTW_PHYS);
}

const char *
FuzzDir()
{
	const char *base = std::getenv("TMPDIR");

	if (dirpath[0] != '\0')
		return dirpath;
	if (base == nullptr || base[0] == '\0' || access(base, W_OK) != 0)
		base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
	std::snprintf(dirpath, sizeof dirpath, "%s/tunepik-fuzz-XXXXXX", base);
	if (mkdtemp(dirpath) == nullptr) {
		std::perror("mkdtemp");
		std::abort();
	}
	std::atexit(removedir);
	return dirpath;
}

void
FuzzPath(char *path, const char *name)
{
	std::snprintf(path, FUZZPATH, "%s/%s", FuzzDir(), name);
}

std::uint64_t
FuzzHash(const std::uint8_t *data, std::size_t size)
{
	std::uint64_t hash = 1469598103934665603ull;

	for (std::size_t i = 0; i < size; i++)
		hash = (hash ^ data[i]) * 1099511628211ull;
	return hash;
}

std::int64_t
FuzzCount(const char *path, checkpoints *marks)
{
	std::int64_t got = 0;

	try {
		got = ReadList(path, marks, nullptr);
	} catch (const Exited &e) {
		FuzzFail(__FILE__, __LINE__, "ReadList ended the run on a readable file");
	}
	/* The list file may stay open for the rest of the run, but it is one stream. */
	FUZZ_CHECK(dos::fcloseall() <= 1);
	return got;
}

int
FuzzScan(const char *path, char *found, const checkpoints *marks)
{
	int stopped;

	try {
		ScanList(path, found, marks, nullptr);
		stopped = 1;
	} catch (const Exited &e) {
		FUZZ_CHECK(e.status == 1);
		stopped = 0;
	}
	FUZZ_CHECK(dos::fcloseall() <= 1);
	return stopped;
}

void
FuzzWrite(const char *path, const std::uint8_t *data, std::size_t size)
{
	std::size_t done = 0;
	ssize_t n;
	int fd;

	fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		std::perror(path);
		std::abort();
	}
	while (done < size) {
		n = write(fd, data + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			std::perror(path);
			std::abort();
		}
		done += (std::size_t)n;
	}
	close(fd);
}

void
FuzzQuiet()
{
	int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);

	if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
		std::perror("/dev/null");
		std::abort();
	}
	close(fd);
}

void
ModelOpen(TextModel *m, const std::uint8_t *data, std::size_t size)
{
	m->data = data;
	m->size = size;
	m->pos = 0;
	m->ended = 0;
}

long
ModelGets(TextModel *m, char *out, int n)
{
	long len = 0;
	std::uint8_t c;

	if (n <= 0)
		return -1;
	while (len < n - 1 && !m->ended && m->pos < m->size) {
		c = m->data[m->pos];
		if (c == 0x1A) {
			m->ended = 1;
			break;
		}
		m->pos++;
		if (c == '\r')
			continue;
		out[len++] = (char)c;
		if (c == '\n')
			break;
	}
	if (len == 0 && n > 1)
		return -1;
	out[len] = '\0';
	return len;
}
