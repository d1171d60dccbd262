/*
 * The random numbers: a file's bytes read as little-endian numbers, the
 * ends of such a file, and the kernel's numbers.
 */
#include <sys/stat.h>

#include "unit.h"

using RandomFile = InTempDir;

/* Reads one number more than the file holds; a death test's statement. */
static void
ReadPast(int numbers)
{
	while (numbers-- > 0)
		dos::random64();
	dos::random64();
	std::_Exit(0);
}

TEST_F(RandomFile, EightBytesANumberLowestFirst)
{
	WriteFile("src", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) +
	    std::string(8, '\xFF') + std::string(7, '\0') + "\x80" + "\x2A" + std::string(7, '\0'));
	dos::randomfile("src");
	EXPECT_EQ(dos::random64(), 0x0807060504030201u);
	EXPECT_EQ(dos::random64(), ~(std::uint64_t)0);
	EXPECT_EQ(dos::random64(), (std::uint64_t)1 << 63);
	EXPECT_EQ(dos::random64(), 42u);
	/* A later file takes the place of the one before, from its start. */
	WriteFile("other", std::string("\x07", 1) + std::string(7, '\0'));
	dos::randomfile("other");
	EXPECT_EQ(dos::random64(), 7u);
	dos::randomkernel();
}

TEST_F(RandomFile, AFileThatEndsWithinANumberEndsTheRun)
{
	struct {
		std::string bytes;
		int numbers;            /* whole numbers before the end */
	} cases[] = {
		{ "", 0 },
		{ std::string(7, '\x11'), 0 },
		{ std::string(8, '\x11'), 1 },
		{ std::string(15, '\x11'), 1 },
	};

	for (const auto &c : cases) {
		WriteFile("src", c.bytes);
		dos::randomfile("src");
		EXPECT_EXIT(ReadPast(c.numbers), testing::ExitedWithCode(1),
		    Exactly("tunepik: src: end of file\n")) << c.bytes.size() << " bytes";
		dos::randomkernel();
	}
}

TEST_F(RandomFile, AFileThatCannotBeReadEndsTheRun)
{
	ASSERT_EQ(mkdir("folder", 0755), 0);
	EXPECT_EXIT(dos::randomfile("missing"), testing::ExitedWithCode(1),
	    Exactly("tunepik: missing: No such file or directory\n"));
	dos::randomfile("folder");
	EXPECT_EXIT(ReadPast(0), testing::ExitedWithCode(1),
	    Exactly("tunepik: folder: Is a directory\n"));
	dos::randomkernel();
}

/*
 * Each of the 64 bits of the kernel's numbers is set in some of 100 of
 * them and clear in others: some bit is always the same (64 bits, either
 * way, 2^-100 each) once in 2^93 runs of the test.
 */
TEST(RandomKernel, EveryBitVaries)
{
	std::uint64_t any = 0, all = ~(std::uint64_t)0, x;

	for (int i = 0; i < 100; i++) {
		x = dos::random64();
		any |= x;
		all &= x;
	}
	EXPECT_EQ(any, ~(std::uint64_t)0);
	EXPECT_EQ(all, 0u);
}
