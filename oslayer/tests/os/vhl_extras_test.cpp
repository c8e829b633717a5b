// OS-layer extras: the timer back end, the millisecond clock, thread identity, the
// error-record reader and the bounded substring search.
#include "os_test_support.h"
#include "vhl_extras.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// The record's own handle tells a running timer from a stopped one: start fills it, stop sets it
// back to null, and while it is set both a second start and a destroy are refused.
TEST(VhlTimer, StartStopAndDestroyFollowTheHandle)
{
    // Declared ahead of the reports so that it is destroyed after them; the reports' own mutex
    // lives in this namespace.
    ostest::MutexNamespace ns;
    ostest::Reports reports;
    VhlTimer timer{};
    VHL_ObjectNameSet(&timer, "Test Timer");
    timer.ulDueTimeMs = 50;
    ASSERT_EQ(VHL_DRV_TimerStart(&timer, reports.record()), ZNX_STATUS_OK);
    EXPECT_NE(timer.sOsTimer.hTimer, nullptr);
    EXPECT_EQ(VHL_DRV_TimerStart(&timer, reports.record()), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(reports.last().message, "Timer Still Running [Test Timer]");
    EXPECT_EQ(VHL_DRV_TimerDestroy(&timer, reports.record()), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(reports.last().message, "Timer Still Running [Test Timer]");
    // The two refusals above left the handle in place, so this stop still finds a running timer.
    ASSERT_EQ(VHL_DRV_TimerStop(&timer, reports.record()), ZNX_STATUS_OK);
    EXPECT_EQ(timer.sOsTimer.hTimer, nullptr);
    EXPECT_EQ(VHL_DRV_TimerStop(&timer, reports.record()), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(reports.last().message, "Timer Already Stopped [Test Timer]");
    // With the handle already null, destroy answers bad parameter rather than success, so a caller
    // must not treat it as a harmless repeat after stop.
    EXPECT_EQ(VHL_DRV_TimerDestroy(&timer, reports.record()), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(reports.last().message, "psTimer->sOsTimer.hTimer is NULL");
    EXPECT_EQ(reports.last().routine, "VHL_DRV_TimerDestroy");
    EXPECT_EQ(VHL_DRV_TimerStart(nullptr, reports.record()), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(reports.last().message, "psTimer is NULL");

    // Several timers, started and stopped in turn, each with its own handle.
    VhlTimer a{}, b{};
    ASSERT_EQ(VHL_DRV_TimerStart(&a, nullptr), ZNX_STATUS_OK);
    ASSERT_EQ(VHL_DRV_TimerStart(&b, nullptr), ZNX_STATUS_OK);
    EXPECT_NE(a.sOsTimer.hTimer, b.sOsTimer.hTimer);
    EXPECT_EQ(VHL_DRV_TimerStop(&a, nullptr), ZNX_STATUS_OK);
    EXPECT_EQ(VHL_DRV_TimerStop(&b, nullptr), ZNX_STATUS_OK);
}

TEST(VhlTimeMs, ReachedHoldsAcrossTheWrap)
{
    // The rows fit one rule: take now - t modulo 2^32 and call t reached when the result is at
    // most 0x40000000. For now = 5 and t = 0xFFFFFFF0 the difference is 21, so reached; with the
    // two swapped it is 0xFFFFFFEB, so still ahead.
    struct Case {
        uint32_t now;
        uint32_t t;
        uint32_t reached;
    } cases[] = {
        {1000, 1000, 1},
        {1000, 1001, 0}, // one millisecond ahead
        {0x50000000, 0x50000000 - 0x40000000, 1},
        {0x50000000, 0x50000000 - 0x40000001, 0}, // too far in the past
        {5, 0xFFFFFFF0, 1},                       // t just before the wrap, now just after
        {0xFFFFFFF0, 5, 0},                       // t just after the wrap is still ahead
    };
    for (const auto& c : cases)
        EXPECT_EQ(VHL_TimeMsIsReached(c.now, c.t), c.reached) << c.now << " " << c.t;

    // The flag starts at 9, which is neither answer, so a call that wrote nothing would be
    // noticed.
    uint32_t now = 0, flag = 9;
    ASSERT_EQ(VHL_DRV_TimeMsGet(&now), ZNX_STATUS_OK);
    EXPECT_EQ(VHL_DRV_TimeMsGet(nullptr), ZNX_STATUS_NULL_POINTER);
    EXPECT_EQ(VHL_TimeMsReached(now, &flag), ZNX_STATUS_OK);
    EXPECT_EQ(flag, 1u);
    // 100 seconds ahead leaves a slow machine ample room before the time could really be reached.
    EXPECT_EQ(VHL_TimeMsReached(now + 100000, &flag), ZNX_STATUS_OK);
    EXPECT_EQ(flag, 0u);
}

TEST(VhlThreadIsCurrent, TellsTheCallingThread)
{
    // Only the thread id is filled in; the check needs nothing else from the record.
    VhlOsThread mine{};
    VHL_ThreadIdGet(&mine.ulThreadId);
    uint32_t flag = 0;
    ASSERT_EQ(VHL_ThreadIsCurrent(&mine, &flag), ZNX_STATUS_OK);
    EXPECT_EQ(flag, 1u);
    // The flag still holds 1 from the call above, so the 0 read after the join must come from the
    // other thread.
    std::thread([&] { VHL_ThreadIsCurrent(&mine, &flag); }).join();
    EXPECT_EQ(flag, 0u);
}

TEST(VhlErrInfoGet, GivesCodeAndAThreadsOwnCopyOfTheMessage)
{
    ostest::MutexNamespace ns;
    ostest::Reports reports;
    ErrInfo* err = reports.record();
    VHL_ErrInfoReport(err, "Routine", 15, "first %d", 1);
    const char* text = nullptr;
    uint32_t code = 0;
    ASSERT_EQ(VHL_ErrInfoGet(err, &text, &code), ZNX_STATUS_OK);
    EXPECT_EQ(code, 15u);
    EXPECT_STREQ(text, "first 1");
    // Another report does not change the copy this thread holds.
    std::thread([&] { VHL_ErrInfoReport(err, "Routine", 8, "second"); }).join();
    EXPECT_STREQ(text, "first 1");
    // The text pointer may be null when only the code is wanted. The code is now 8, so the record
    // itself is shared between threads although the text is not.
    ASSERT_EQ(VHL_ErrInfoGet(err, nullptr, &code), ZNX_STATUS_OK);
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(VHL_ErrInfoGet(nullptr, &text, &code), ZNX_STATUS_BAD_PARAMETER);
}

TEST(VhlStrNStr, BoundedSearch)
{
    const char* text = "abcabcd";
    // The limit n covers the whole match, not just its start: "abcd" begins at 3 and ends with the
    // seventh character, so n = 7 finds it and n = 6 does not. With n = 100 the search still ends
    // at the terminator.
    struct Case {
        size_t n;
        const char* pattern;
        int at; // -1: not found
    } cases[] = {
        {7, "", 0},       {7, "abcd", 3}, {7, "c", 2},  {6, "abcd", -1}, {2, "abc", -1},
        {100, "abcd", 3}, {7, "x", -1},   {0, "a", -1}, {3, "abc", 0},
    };
    for (const auto& c : cases) {
        const char* found = VHL_StrNStr(text, c.n, c.pattern);
        EXPECT_EQ(found ? static_cast<int>(found - text) : -1, c.at) << c.n << " " << c.pattern;
    }
    EXPECT_EQ(VHL_StrNStr(nullptr, 3, "a"), nullptr);
}

} // namespace
