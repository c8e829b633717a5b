// Runs a test's body in a new process of the test program. For tests whose outcome depends on what a
// process learns only once: the core library keeps a board library loaded once it is needed, and a
// board library finds its boards when it loads, so a test that configures other virtual boards than
// an earlier test of the same process would see that test's boards. Under ctest every case has a
// process of its own anyway; the program run whole gives such a test one on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace vhtest {

// The body runs in a child that starts this test anew (its SetUp included) and ends with the body;
// the test fails when the body did.
inline void inOwnProcess(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the body failed in its own process (its failures are printed above)";
}

} // namespace vhtest
