// Runs a test's body in a new process of the test program. For tests whose outcome depends on what a
// process learns only once: the core library keeps a board library loaded once it is needed, and a
// board library finds its boards when it loads, so a test that configures other virtual boards than
// an earlier test of the same process would see that test's boards. ctest runs each program whole,
// so such a test asks for a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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
            // The parent shows what the child wrote to its standard error: the failures go there.
            const ::testing::TestResult* result =
                ::testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < result->total_part_count(); ++i) {
                const ::testing::TestPartResult& part = result->GetTestPartResult(i);
                if (part.failed())
                    std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                                 part.line_number(), part.message());
            }
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the body failed in its own process (its failures are printed above)";
}

} // namespace vhtest
