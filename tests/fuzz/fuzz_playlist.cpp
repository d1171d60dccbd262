/*
 * Fuzz target: the input as a playlist, counted by ReadList and walked by
 * ScanList, against the lines cut out of the input with std::string.
 */
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "tunepik.h"

static char listpath[FUZZPATH];
static std::string folder;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;
	FuzzQuiet();
	FuzzPath(listpath, "all.m3u");
	folder = std::string(FuzzDir()) + "/";
	return 0;
}

/* The entries of the playlist bytes, as the paths the walk hands on. */
static std::vector<std::string>
RefEntries(const std::string &bytes)
{
	std::vector<std::string> entries;
	std::size_t at = 0;

	while (at < bytes.size()) {
		std::size_t lf = bytes.find('\n', at);
		std::string raw = bytes.substr(at, lf == std::string::npos ? std::string::npos : lf - at), line;

		for (char c : raw)
			if (c != '\r')
				line += c;
		if (at == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
			line.erase(0, 3);
		at = lf == std::string::npos ? bytes.size() : lf + 1;
		if (line.empty() || line[0] == '#' || line.find('\0') != std::string::npos)
			continue;
		if (line[0] != '/')
			line = folder + line;
		if (line.size() < BUFSIZE)
			entries.push_back(line);
	}
	return entries;
}

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::vector<std::string> want = RefEntries(std::string((const char *)data, size));
	std::int64_t got, pos, n = (std::int64_t)want.size();
	checkpoints marks;
	char path[BUFSIZE];
	int stopped;

	FUZZ_CHECK(dos::fcloseall() == 0);
	FuzzWrite(listpath, data, size);
	weighted = 0;
	got = FuzzCount(listpath, &marks);
	FUZZ_CHECK(got == n);
	FUZZ_CHECK(weighted == n);

	/* A position in 1 to n + 1, from a checkpoint and from the start. */
	pos = 1 + (std::int64_t)(FuzzHash(data, size) % (std::uint64_t)(n + 1));
	for (const checkpoints *m : { (const checkpoints *)&marks, (const checkpoints *)nullptr }) {
		weighted = pos;
		std::memset(path, 0x55, sizeof path);
		stopped = FuzzScan(listpath, path, m);
		FUZZ_CHECK(stopped == (pos <= n));
		if (stopped) {
			FUZZ_CHECK(weighted == 0);
			FUZZ_CHECK(want[(std::size_t)pos - 1] == path);
		}
	}
	return 0;
}
