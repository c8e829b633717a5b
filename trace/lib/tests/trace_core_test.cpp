// Ring slots and line building, checked against the C library's own formatting.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "trace_line.h"
#include "trace_ring.h"
#include "vhl_os.h"

namespace {

using vhtrace::TraceRing;

std::string ringText(const TraceRing& ring)
{
    std::string text;
    ring.appendText(text);
    EXPECT_EQ(text.size(), ring.textSize());
    return text;
}

TEST(TraceRing, KeepsTheNewestLinesWhenFull)
{
    auto ring = TraceRing::create(16, 3);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ringText(*ring), "");
    for (const char* line : {"a", "b", "c", "d"})
        ring->store(line, 1);
    EXPECT_EQ(ring->count(), 3u);
    EXPECT_EQ(ringText(*ring), "b\r\nc\r\nd\r\n");
    for (const char* line : {"e", "f", "g"})
        ring->store(line, 1);
    EXPECT_EQ(ringText(*ring), "e\r\nf\r\ng\r\n");
}

TEST(TraceRing, CutsLinesToTheMaximumLength)
{
    auto ring = TraceRing::create(5, 2);
    ASSERT_TRUE(ring);
    ring->store("0123456789", 10);
    ring->store("abcde", 5);
    EXPECT_EQ(ringText(*ring), "01234\r\nabcde\r\n");
}

TEST(TraceRing, DropsOnlyTheOldestLines)
{
    auto ring = TraceRing::create(8, 4);
    ASSERT_TRUE(ring);
    for (const char* line : {"1", "2", "3", "4", "5"})
        ring->store(line, 1);
    ring->dropOldest(2); // 2 and 3 leave, 4 and 5 stay
    EXPECT_EQ(ringText(*ring), "4\r\n5\r\n");
    ring->store("6", 1);
    EXPECT_EQ(ringText(*ring), "4\r\n5\r\n6\r\n");
    ring->dropOldest(10);
    EXPECT_EQ(ring->count(), 0u);
    ring->store("7", 1);
    EXPECT_EQ(ringText(*ring), "7\r\n");
}

TEST(TraceRing, RefusesEmptyOrImpossibleSizes)
{
    EXPECT_FALSE(TraceRing::create(0, 10));
    EXPECT_FALSE(TraceRing::create(10, 0));
    EXPECT_FALSE(TraceRing::create(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST(TraceLine, PrefixMatchesPrintf)
{
    const struct {
        uint64_t timestamp;
        int32_t thread;
        int32_t priority;
    } cases[] = {
        {0, 0, 0},
        {1, 7, 2},
        {999, 12345, 15},
        {18446744073709551615ull, 4194304, -15},
        {1000000000, -1, -2},
        {42, 2147483647, -128},
        {5, -2147483647 - 1, 99},
    };
    for (const auto& c : cases) {
        char ours[vhtrace::kLineBufferSize];
        size_t n = vhtrace::formatPrefix(ours, c.timestamp, vhtrace::makeThreadStamp(c.thread, c.priority));
        char expected[128];
        std::snprintf(expected, sizeof expected, "%llu,%4d,%2d,",
                      static_cast<unsigned long long>(c.timestamp), c.thread, c.priority);
        EXPECT_EQ(std::string(ours, n), expected);
    }
}

long build(char* out, uint64_t ts, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    long n = vhtrace::buildLine(out, ts, format, args);
    va_end(args);
    return n;
}

TEST(TraceLine, CarriesTheCallingThreadAndCutsLongMessages)
{
    uint32_t tid = 0;
    int32_t priority = 0;
    ASSERT_EQ(VHL_ThreadIdGet(&tid), 0);
    ASSERT_EQ(VHL_ThreadPriorityGet(&priority), 0);
    char line[vhtrace::kLineBufferSize];
    long n = build(line, 77, "Handle %d : %s", 3, "open");
    char expected[128];
    std::snprintf(expected, sizeof expected, "77,%4d,%2d,Handle 3 : open", static_cast<int>(tid), priority);
    EXPECT_EQ(std::string(line, static_cast<size_t>(n)), expected);

    const std::string huge(5000, 'x');
    n = build(line, 77, "%s", huge.c_str());
    EXPECT_EQ(n, static_cast<long>(vhtrace::kLineBufferSize - 1));
    EXPECT_EQ(line[n], '\0');
}

} // namespace
