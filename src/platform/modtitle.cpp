/*
 * Song titles from the system's module library, libxmp, which knows every
 * format the players read and unpacks gzip, bzip2, xz and zip files itself.
 */
#include <dlfcn.h>
#include <signal.h>
#include <xmp.h>

#include <cstring>

#include "internal.h"

namespace dos {

#define TUNEPIK_STR(x) #x
#define TUNEPIK_XSTR(x) TUNEPIK_STR(x)
/* The library by the name of the major version whose header this is built with. */
static const char LIBXMP[] = "libxmp.so." TUNEPIK_XSTR(XMP_VER_MAJOR);
/* What libxmp calls a Protracker module: the launcher reads its title as text. */
static const char MODTYPE[] = "Amiga Protracker/Compatible";

/* The signatures of the packed files the library unpacks. */
struct packer {
	const char *magic;
	std::size_t len;
};
static const packer PACKERS[] = {
	{ "\x1F\x8B", 2 },                      /* gzip */
	{ "BZh", 3 },                           /* bzip2 */
	{ "\xFD" "7zXZ\0", 6 },                 /* xz */
	{ "PK\x03\x04", 4 },                    /* zip */
};
constexpr std::size_t NPACKERS = sizeof PACKERS / sizeof PACKERS[0];
/* The library knows no module shorter than this; its first bytes hold every signature above. */
constexpr std::size_t MODULEMIN = 256;

/* The signals whose default ends the program, and with it the library's work. */
static const int ENDSIGNALS[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
	SIGUSR1, SIGUSR2 };

typedef int (*testfn)(const char *, struct xmp_test_info *);

static testfn loadxmp();
static int packed(FILE *f, int *small);

/*
 * Returns libxmp's xmp_test_module, loading the library on the first call,
 * or null when it cannot be had.  It is loaded here, when a title is read,
 * rather than linked: linked, it made every run start slower and larger,
 * the count pass included.
 */
static testfn
loadxmp()
{
	static testfn test;
	static int tried;
	void *lib, *sym;

	if (tried)
		return test;
	tried = 1;
	lib = dlopen(LIBXMP, RTLD_NOW | RTLD_LOCAL);
	if (lib == nullptr)
		return nullptr;
	sym = dlsym(lib, "xmp_test_module");
	if (sym != nullptr)
		std::memcpy(&test, &sym, sizeof test);
	return test;
}

/*
 * Returns 1 when the file open as f begins with the signature of a packed
 * file, else 0, and in *small whether it is too short for any module as it stands.
 */
static int
packed(FILE *f, int *small)
{
	char head[MODULEMIN];
	std::size_t n = readhead(f, head, sizeof head);

	*small = n < MODULEMIN;
	for (std::size_t i = 0; i < NPACKERS; i++)
		if (n >= PACKERS[i].len && std::memcmp(head, PACKERS[i].magic, PACKERS[i].len) == 0)
			return 1;
	return 0;
}

int
modtitle(FILE *f, const char *path, char *name, std::size_t size)
{
	char native[MAXPATH];
	struct xmp_test_info info;
	testfn test;
	sigset_t hold, old;
	int ispacked, small, known;
	std::size_t len;

	/* A file the library cannot know costs no loading of it. */
	ispacked = packed(f, &small);
	if (small && !ispacked)
		return TITLE_TEXT;
	test = loadxmp();
	if (test == nullptr)
		return TITLE_BUILTIN;
	if (!nativepath(native, sizeof native, path))
		return TITLE_TEXT;
	/*
	 * The library unpacks into a temporary file that it removes only when
	 * it is done with it, so the signals that end the program wait until
	 * then: a Ctrl-C in between would leave the file behind.
	 */
	sigemptyset(&hold);
	for (int sig : ENDSIGNALS)
		sigaddset(&hold, sig);
	pthread_sigmask(SIG_BLOCK, &hold, &old);
	known = test(native, &info) == 0;
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	if (!known)
		return ispacked ? TITLE_NONE : TITLE_TEXT;
	if (!ispacked && std::strcmp(info.type, MODTYPE) == 0)
		return TITLE_TEXT;
	len = strnlen(info.name, sizeof info.name);
	if (len >= size)
		len = size - 1;
	std::memcpy(name, info.name, len);
	name[len] = '\0';
	return TITLE_NAME;
}

} /* namespace dos */
