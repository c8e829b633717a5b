// The main of the test programs that are not Qt programs and run under the locale of their
// environment, as a program that honours its user's settings does (a Qt program's application
// object sets it the same way): the twins registered under a comma-decimal locale need it.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A locale the environment names but the machine lacks would leave the program in the C locale,
    // and its twin would pass without testing anything.
    if (!std::setlocale(LC_ALL, "")) {
        const char* name = std::getenv("LC_ALL");
        std::fprintf(stderr, "The locale %s is not installed (scripts/deps installs it).\n", name ? name : "");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
