// The run time's test program takes the locale of its environment, as every Qt program does, so a
// run under a comma-decimal locale tests the run time the way KivoCapture uses it.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
