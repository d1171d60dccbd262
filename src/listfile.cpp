/*
 * The list file as a catalogue: one module a line with an optional weight.
 * The count pass sums the weights; the walk pass reads again to the entry
 * that covers the drawn position.
 */
#include <cstring>

#include "tunepik.h"

static const char *FindDelim(const char *s, const char *delims);

/* Delimiters around the path, and around the weight, which may hold spaces. */
static const char WORDDELIMS[] = " \r\n,;[]/";
static const char WEIGHTDELIMS[] = "\r\n,;[]/";

/* Returns the first character of s that is in delims, or the end of s. */
static const char *
FindDelim(const char *s, const char *delims)
{
	return s + std::strcspn(s, delims);
}

/*
 * Cuts an entry into its path and weight: a terminator goes over the
 * delimiter that ends the path, so entry then reads up to the end of it.
 * Returns the weight: 1 when the entry gives none, or has no word at all,
 * in which case entry is left as it was.
 */
std::int16_t
CutEntry(char *entry)
{
	char *word, *end, *weight;

	word = entry + std::strspn(entry, WORDDELIMS);
	if (*word == '\0')
		return 1;
	end = const_cast<char *>(FindDelim(word, WORDDELIMS));
	if (*end == '\0')
		return 1;
	*end = '\0';
	weight = end + 1;
	weight += std::strspn(weight, WEIGHTDELIMS);
	if (*weight == '\0')
		return 1;
	end = const_cast<char *>(FindDelim(weight, WEIGHTDELIMS));
	*end = '\0';
	return tunepik::atoi(weight);
}

/* Ends the run: the list file cannot be read. */
[[noreturn]] static void
OpenFailed(const char *filename)
{
	dos::printf("There was an error opening the list-file %s\n",
	    filename != nullptr ? filename : "(null)");
	dos::exit(255);
}

/*
 * Counts the entries of the list file and raises weighted by the weight of
 * each.  Returns the count; ends the run with status 255 when the file
 * cannot be opened.
 */
std::int64_t
ReadList(const char *filename)
{
	char string[LINESIZE];
	dos::FILE *f;
	std::int64_t num = 0;

	f = dos::fopen(filename, "r");
	if (f == nullptr)
		OpenFailed(filename);
	dos::printf("Reading in list-file %s.\n", filename);
	while (dos::fgets(string, LINESIZE, f) != nullptr) {
		weighted += CutEntry(string);
		num++;
	}
	dos::printf("The file %s contained %lld files.\n", filename,
	    (long long)num);
	return num;
}

/*
 * Reads the list file again, lowering weighted by each entry's weight, and
 * stops at the first entry that brings it to 0 or below; its path is left
 * in string.  Ends the run with status 255 when the file cannot be opened,
 * and with status 1 when it ends first.
 */
void
ScanList(const char *filename, char *string)
{
	dos::FILE *f;

	if (filename == nullptr)
		OpenFailed(filename);
	f = dos::fopen(filename, "r");
	if (f == nullptr)
		OpenFailed(filename);
	while (dos::fgets(string, LINESIZE, f) != nullptr) {
		weighted -= CutEntry(string);
		if (weighted <= 0)
			return;
	}
	dos::printf("The list-file %s seems to have spontaneously shortened.\n"
	    "What gives?\n", filename);
	dos::exit(1);
}
