/*
 * Fuzz target: the input as TUNEPIK.CFG, read by ReadConfig for a few player
 * numbers and checked against the file format written out plainly.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz.h"
#include "tunepik.h"

static const std::int16_t PLAYERNUMS[] = { 0, 1, 2, 3, 5, 32767 };

/* What reading for one player number should give. */
struct Expected {
	int status;             /* -1 when ReadConfig returns */
	char player[LINESIZE];
	int length;
	char words[MAXPARAMS + 1][LINESIZE];
};

/* The folder the fuzzer was started in, where it keeps its corpus and findings. */
static int startdir = -1;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzQuiet();
	FuzzDir();
	startdir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	FUZZ_CHECK(startdir >= 0);
	return 0;
}

static int
IsParamDelim(char c)
{
	return c == ' ' || c == ']' || c == '\r' || c == '\n';
}

static void
RefConfig(const std::uint8_t *data, std::size_t size, std::int16_t playernum,
    Expected *x)
{
	char line[LINESIZE];
	const char *p;
	std::size_t n;
	TextModel m;
	long len;

	x->status = 1;
	x->length = 0;
	if (playernum < 1)
		return;
	ModelOpen(&m, data, size);
	for (int found = 0; found < playernum;) {
		len = ModelGets(&m, line, LINESIZE);
		if (len < 0)
			return;         /* too few players */
		if (line[0] != '[' && std::strlen(line) >= 4)
			found++;
	}
	n = std::strlen(line);
	if (line[n - 1] == '\n')
		line[--n] = '\0';
	std::memcpy(x->player, line, n + 1);
	x->status = -1;
	if (ModelGets(&m, line, LINESIZE) < 0 || line[0] != '[')
		return;
	for (p = line + 1; *p != '\0';) {
		while (*p != '\0' && IsParamDelim(*p))
			p++;
		if (*p == '\0')
			break;
		for (n = 0; p[n] != '\0' && !IsParamDelim(p[n]); n++)
			;
		if (x->length == MAXPARAMS) {
			x->status = 1;  /* too many parameters */
			return;
		}
		std::memcpy(x->words[x->length], p, n);
		x->words[x->length][n] = '\0';
		x->length++;
		p += n;
	}
}

static void
CheckParam(const char *w)
{
	FUZZ_CHECK(w[0] != '\0');
	for (; *w != '\0'; w++)
		FUZZ_CHECK(!IsParamDelim(*w));
}

static void
CheckOne(const std::uint8_t *data, std::size_t size, std::int16_t playernum,
    char *bufstring, char **params, Expected *x)
{
	char *player = nullptr;
	int length = -2, status = -1, left;

	RefConfig(data, size, playernum, x);
	for (int i = 0; i < PARAMSLOTS; i++)
		params[i] = nullptr;
	try {
		ReadConfig(playernum, bufstring, &player, params, &length);
	} catch (const Exited &e) {
		status = e.status;
	}
	/* Only an end of the run may leave the file open. */
	left = dos::fcloseall();
	FUZZ_CHECK(status != -1 || left == 0);
	FUZZ_CHECK(status == x->status);
	if (status == -1) {
		FUZZ_CHECK(player != nullptr && params[0] != nullptr);
		FUZZ_CHECK(std::strcmp(player, x->player) == 0);
		FUZZ_CHECK(std::strcmp(params[0], player) == 0);
		FUZZ_CHECK(player[0] != '\0' && player[0] != '[');
		FUZZ_CHECK(std::strchr(player, '\n') == nullptr);
		FUZZ_CHECK(std::strchr(player, '\r') == nullptr);
		/* The hand-over still needs slots length + 1 and length + 2. */
		FUZZ_CHECK(length >= 0 && length <= MAXPARAMS);
		FUZZ_CHECK(length == x->length);
		for (int i = 1; i <= length; i++) {
			FUZZ_CHECK(params[i] != nullptr);
			CheckParam(params[i]);
			FUZZ_CHECK(std::strcmp(params[i], x->words[i - 1]) == 0);
		}
		for (int i = length + 1; i < PARAMSLOTS; i++)
			FUZZ_CHECK(params[i] == nullptr);
	}
	/* The program keeps its copies for ever; the fuzz run gives them back. */
	std::free(player);
	for (int i = 0; i < PARAMSLOTS; i++)
		std::free(params[i]);
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	/* Every read is limited to LINESIZE, so the line buffer needs no more; ASan sees a byte too many. */
	char *bufstring = static_cast<char *>(std::malloc(LINESIZE));
	char **params = static_cast<char **>(std::malloc(PARAMSLOTS * sizeof(char *)));
	Expected *x = static_cast<Expected *>(std::malloc(sizeof(Expected)));

	FUZZ_CHECK(bufstring != nullptr && params != nullptr && x != nullptr);
	FUZZ_CHECK(dos::fcloseall() == 0);
	/*
	 * The file is looked for in the current folder: the run goes into its
	 * own for the call and comes back, so relative corpus paths keep working.
	 */
	FUZZ_CHECK(chdir(FuzzDir()) == 0);
	FuzzWrite(CONFIGFILE, data, size);
	for (std::int16_t playernum : PLAYERNUMS)
		CheckOne(data, size, playernum, bufstring, params, x);
	FUZZ_CHECK(fchdir(startdir) == 0);
	std::free(x);
	std::free(params);
	std::free(bufstring);
	return 0;
}
