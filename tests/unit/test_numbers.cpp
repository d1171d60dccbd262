#include <gtest/gtest.h>
#include "tunepik.h"
TEST(Atoi, Basic) { EXPECT_EQ(tunepik::atoi("70000"), 4464); }
