/*
 * Fuzz target: the input as a playlist, counted by ReadList and walked by
 * ScanList, against the lines and weights cut out of the input with
 * std::string.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "tunepik.h"

static char listpath[FUZZPATH];
static std::string folder;
/* Standard error, and /dev/null, which takes the count's lines about malformed weights. */
static int errfd = -1, nullfd = -1;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzQuiet();
	FuzzPath(listpath, "all.m3u");
	errfd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
	nullfd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (errfd < 0 || nullfd < 0)
		FuzzFail(__FILE__, __LINE__, "no descriptor for standard error");
	folder = std::string(FuzzDir()) + "/";
	return 0;
}

/* An entry of the playlist, as the walk hands it on, and its weight. */
struct RefEntry {
	std::string path;
	std::int64_t weight;
};

/* The weight a #WEIGHT: line gives: digits only, 0 to 10^9, else 1. */
static std::int64_t
RefWeight(const std::string &digits)
{
	std::size_t first = digits.find_first_not_of('0');

	if (digits.empty() || digits.size() + 8 >= BUFSIZE ||
	    digits.find_first_not_of("0123456789") != std::string::npos)
		return 1;
	if (first == std::string::npos)
		return 0;
	if (digits.size() - first > 10)
		return 1;
	std::int64_t n = std::stoll(digits.substr(first));
	return n <= 1000000000 ? n : 1;
}

/* The entries of the playlist bytes, with their weights. */
static std::vector<RefEntry>
RefEntries(const std::string &bytes)
{
	std::vector<RefEntry> entries;
	std::size_t at = 0;
	std::int64_t weight = 1;

	while (at < bytes.size()) {
		std::size_t lf = bytes.find('\n', at);
		std::string raw = bytes.substr(at, lf == std::string::npos ? std::string::npos : lf - at), line;

		for (char c : raw)
			if (c != '\r')
				line += c;
		if (at == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
			line.erase(0, 3);
		at = lf == std::string::npos ? bytes.size() : lf + 1;
		if (line.compare(0, 8, "#WEIGHT:") == 0) {
			weight = RefWeight(line.substr(8));
			continue;
		}
		if (line.empty() || line[0] == '#' || line.find('\0') != std::string::npos)
			continue;
		if (line[0] != '/')
			line = folder + line;
		if (line.size() < BUFSIZE) {
			entries.push_back({ line, weight });
			weight = 1;
		}
	}
	return entries;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::vector<RefEntry> want = RefEntries(std::string((const char *)data, size));
	std::int64_t got, pos, total = 0, before = 0, n = (std::int64_t)want.size();
	checkpoints marks;
	char path[BUFSIZE];
	std::size_t k;
	int stopped;

	for (const RefEntry &e : want)
		total += e.weight;
	FUZZ_CHECK(dos::fcloseall() == 0);
	FuzzWrite(listpath, data, size);
	weighted = 0;
	/* Lines about malformed weights would fill the log at every input. */
	dup2(nullfd, STDERR_FILENO);
	got = FuzzCount(listpath, &marks);
	dup2(errfd, STDERR_FILENO);
	FUZZ_CHECK(got == n);
	FUZZ_CHECK(weighted == total);

	/* A position in 1 to total + 1, from a checkpoint and from the start, and the entry it falls on. */
	pos = 1 + (std::int64_t)(FuzzHash(data, size) % (std::uint64_t)(total + 1));
	for (k = 0; k < want.size() && pos > before + want[k].weight; k++)
		before += want[k].weight;
	for (const checkpoints *m : { (const checkpoints *)&marks, (const checkpoints *)nullptr }) {
		weighted = pos;
		std::memset(path, 0x55, sizeof path);
		stopped = FuzzScan(listpath, path, m);
		FUZZ_CHECK(stopped == (pos <= total));
		if (stopped) {
			FUZZ_CHECK(want[k].path == path);
			FUZZ_CHECK(weighted == pos - before - want[k].weight);
		}
	}
	return 0;
}
