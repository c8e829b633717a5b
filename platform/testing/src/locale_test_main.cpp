// The main of the test programs that are not Qt programs and run under the locale of their
// environment, as a program that honours its user's settings does (a Qt program's application
// object sets it the same way).
#include <clocale>
#include <gtest/gtest.h>

#include "vh_test_locale.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    if (!vhtest::RunsUnderTestLocale())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
