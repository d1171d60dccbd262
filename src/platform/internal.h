/*
 * What the platform's own files share with each other and nobody else.
 */
#ifndef TUNEPIK_PLATFORM_INTERNAL_H
#define TUNEPIK_PLATFORM_INTERNAL_H

#include <cstdint>

namespace dos {

/* clock.cpp: marks the start of clock(), and the milliseconds until it reads until. */
void clockstart();
int msuntil(std::int32_t until);

/* console.cpp: looks at standard output: a terminal, and in UTF-8? */
void constart();

/* keyboard.cpp: takes the terminal when the program owns it, and hands it back. */
void kbstart();

} /* namespace dos */

#endif
