/*
 * Helpers of the fuzz targets: temporary folder, quiet output, the streams a
 * run leaves open, and the model line reader.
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

/*
 * The fuzz binaries are linked with --wrap for dos::fopen and dos::fclose, so
 * every stream the program opens passes through here and can be closed after
 * a dos::exit that unwound past the code that held it.
 */
extern "C" dos::FILE *__real__ZN3dos5fopenEPKcS1_(const char *name, const char *mode);
extern "C" int __real__ZN3dos6fcloseEPNS_4FILEE(dos::FILE *f);
extern "C" dos::FILE *__wrap__ZN3dos5fopenEPKcS1_(const char *name, const char *mode);
extern "C" int __wrap__ZN3dos6fcloseEPNS_4FILEE(dos::FILE *f);

/* More than the platform ever hands out, so a leak shows as a full table, not as a lost entry. */
constexpr int TRACKED = 64;
static dos::FILE *openstreams[TRACKED];
static char dirpath[512];

void
FuzzFail(const char *file, int line, const char *what)
{
	std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
	std::abort();
}

static int
removeone(const char *path, const struct stat *, int, struct FTW *)
{
	::remove(path);
	return 0;
}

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

extern "C" dos::FILE *
__wrap__ZN3dos5fopenEPKcS1_(const char *name, const char *mode)
{
	dos::FILE *f = __real__ZN3dos5fopenEPKcS1_(name, mode);
	int i;

	if (f == nullptr)
		return f;
	for (i = 0; i < TRACKED && openstreams[i] != nullptr; i++)
		FUZZ_CHECK(openstreams[i] != f);
	FUZZ_CHECK(i < TRACKED);
	openstreams[i] = f;
	return f;
}

extern "C" int
__wrap__ZN3dos6fcloseEPNS_4FILEE(dos::FILE *f)
{
	int i;

	for (i = 0; i < TRACKED && openstreams[i] != f; i++)
		;
	FUZZ_CHECK(i < TRACKED);        /* closing a stream that is not open */
	openstreams[i] = nullptr;
	return __real__ZN3dos6fcloseEPNS_4FILEE(f);
}

void
FuzzCloseLeft()
{
	for (int i = 0; i < TRACKED; i++)
		if (openstreams[i] != nullptr)
			__wrap__ZN3dos6fcloseEPNS_4FILEE(openstreams[i]);
}

int
FuzzOpenStreams()
{
	int n = 0;

	for (int i = 0; i < TRACKED; i++)
		n += openstreams[i] != nullptr;
	return n;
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
