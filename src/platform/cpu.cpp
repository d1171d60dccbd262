/*
 * What the processor can do beyond the x86-64 every build targets, and the
 * system lets a program use: the vector extensions of the list's count.
 */
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "internal.h"

namespace dos {

/*
 * Three cpuid, asked once: where a hypervisor answers cpuid, each takes
 * microseconds, and the compiler's own test of the processor asks a dozen
 * at every start of the program, whatever it then reads.
 */
int
vectorways()
{
	static int known = -1;
	int has = 0;

	if (known >= 0)
		return known;
#if defined(__x86_64__) && defined(__GNUC__)
	unsigned a, b, c, d, xcr0, high;

	if (__get_cpuid_max(0, nullptr) >= 7) {
		__cpuid(1, a, b, c, d);
		if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
			__asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
			__cpuid_count(7, 0, a, b, c, d);
			/* The system saves the YMM state, and for AVX-512 the mask and ZMM states too. */
			if ((xcr0 & 0x06) == 0x06 && (b & bit_AVX2) != 0)
				has |= VEC_AVX2;
			if ((xcr0 & 0xE6) == 0xE6 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0)
				has |= VEC_AVX512;
		}
	}
#endif
	return known = has;
}

} // namespace dos
