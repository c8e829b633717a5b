// Ring slots and line building, checked against the C library's own formatting.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <sys/types.h>

#include "trace_format.h"
#include "trace_line.h"
#include "trace_ring.h"
#include "vhl_os.h"

namespace {

using vhtrace::TraceRing;

// Reads the ring twice, in pieces of 2 bytes and of 1 MiB, and expects the same bytes from both,
// so each test that calls it also checks that the piece size does not alter the text. The checks
// are EXPECT because a fatal ASSERT cannot stand in a function that returns a value.
std::string ringText(const TraceRing& ring)
{
    // Pieces of one short line's size: every line comes out in a piece of its own.
    std::vector<std::string> pieces;
    ring.appendTextPieces(pieces, 2);
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    std::vector<std::string> whole;
    ring.appendTextPieces(whole, 1 << 20);
    // An empty ring adds no piece at all, not one empty piece, so front() may be read only after
    // the empty check.
    EXPECT_EQ(whole.size(), ring.count() == 0 ? 0u : 1u);
    EXPECT_EQ(whole.empty() ? std::string() : whole.front(), text);
    return text;
}

// Seven lines go through three slots. The fourth store pushes out "a" and the last three push out
// "b" to "d", so the text has to start at the oldest line still held, wherever its slot lies.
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

// The maximum counts the line's own characters and not the CR LF: ten characters are cut to the
// first five, and a line of exactly five stays whole.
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
    // Storing "5" in four slots has already pushed out "1", so the count starts at the oldest line
    // left and not at the first one stored.
    ring->dropOldest(2); // 2 and 3 leave, 4 and 5 stay
    EXPECT_EQ(ringText(*ring), "4\r\n5\r\n");
    ring->store("6", 1);
    EXPECT_EQ(ringText(*ring), "4\r\n5\r\n6\r\n");
    // Asking for more than the 3 lines held empties the ring instead of taking the count below
    // zero, and the ring must take lines again afterwards.
    ring->dropOldest(10);
    EXPECT_EQ(ring->count(), 0u);
    ring->store("7", 1);
    EXPECT_EQ(ringText(*ring), "7\r\n");
}

TEST(TraceRing, RefusesEmptyOrImpossibleSizes)
{
    EXPECT_FALSE(TraceRing::create(0, 10));
    EXPECT_FALSE(TraceRing::create(10, 0));
    // Multiplied in 32 bits, these two sizes wrap round to 1, so a size check made after such a
    // product would let them through.
    EXPECT_FALSE(TraceRing::create(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST(TraceLine, PrefixMatchesPrintf)
{
    // The cases fall on both sides of the padding: thread 7 with priority 2 gives "1,   7, 2,",
    // while 12345 and 15 fill or overrun their widths of 4 and 2. The others take the extremes of
    // the timestamp and the thread id, whose lowest value has no positive counterpart in 32 bits.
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

// Turns variable arguments into the va_list that buildLine takes. Its result is the length of the
// line without the terminator.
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
    // The expected prefix is made from this thread's own id and priority, so the line must be
    // built on this same thread.
    ASSERT_EQ(VHL_ThreadIdGet(&tid), 0);
    ASSERT_EQ(VHL_ThreadPriorityGet(&priority), 0);
    char line[vhtrace::kLineBufferSize];
    long n = build(line, 77, "Handle %d : %s", 3, "open");
    char expected[128];
    std::snprintf(expected, sizeof expected, "77,%4d,%2d,Handle 3 : open", static_cast<int>(tid), priority);
    EXPECT_EQ(std::string(line, static_cast<size_t>(n)), expected);

    const std::string huge(5000, 'x');
    n = build(line, 77, "%s", huge.c_str());
    // For a cut line buildLine answers the length it stored, unlike snprintf, which answers the
    // length the whole text would have had.
    EXPECT_EQ(n, static_cast<long>(vhtrace::kLineBufferSize - 1));
    EXPECT_EQ(line[n], '\0');
}

} // namespace

namespace {

int formatWith(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vhtrace::formatMessage(out, size, format, args);
    va_end(args);
    return n;
}

// Our formatter and the C library on the same format, arguments and buffer sizes: same
// answer, same bytes (terminator and cut included), nothing written past the buffer.
template <typename... Args> void expectSameAsPrintf(const char* format, Args... args)
{
    for (size_t size : {1, 4, 16, 300}) {
        // Both buffers have 8 spare bytes and start as '#'. Comparing the whole strings therefore
        // also catches a write past the size, or one between the terminator and the end of the
        // buffer.
        std::string ours(size + 8, '#'), theirs(size + 8, '#');
        const int n1 = formatWith(ours.data(), size, format, args...);
        // The result is the uncut length: "Handle 3 : SXN_ChanOpen" answers 23 at each size,
        // though size 4 holds only "Han" and the terminator.
        const int n2 = std::snprintf(theirs.data(), size, format, args...);
        EXPECT_EQ(n1, n2) << "format \"" << format << "\" size " << size;
        EXPECT_EQ(ours, theirs) << "format \"" << format << "\" size " << size;
    }
}

TEST(TraceFormat, IntegersMatchPrintf)
{
    expectSameAsPrintf("Handle %d : %s", 3, "SXN_ChanOpen");
    expectSameAsPrintf("%d %i %d %d", 0, -1, INT32_MIN, INT32_MAX);
    expectSameAsPrintf("[%5d|%-5d|%05d|%+d|% d|%+05d|%-+6d]", 42, 42, -42, 42, 42, -7, 9);
    // A precision switches the 0 flag off, so %08.3d of 7 is padded with blanks to "     007". A
    // zero with precision 0 prints no digit, which leaves %5.0d as five blanks.
    expectSameAsPrintf("[%.3d|%8.3d|%-8.3d|%08.3d|%.0d|%5.0d|%.0d]", 7, -7, 7, 7, 0, 0, 1);
    expectSameAsPrintf("%u %u %lu %llu %zu", 0u, 4294967295u, 123456789ul, 18446744073709551615ull,
                       size_t{77});
    expectSameAsPrintf("%ld %lld %jd %td %zd", -5l, -9223372036854775807ll - 1, intmax_t{-3}, ptrdiff_t{-4},
                       ssize_t{-6});
    // The length modifiers narrow the value before printing: 70000 becomes 4464 in 16 bits and 300
    // becomes 44 in 8 bits.
    expectSameAsPrintf("%hd %hu %hhd %hhu", 70000, 70000, 300, 300);
    // The # flag adds no 0x to a zero, and with precision 0 a zero prints nothing at all. In %#08x
    // the prefix counts towards the width: 1 gives 0x000001.
    expectSameAsPrintf("0x%08x %X %#x %#X %#x %#08x %#.0x %x", 0xC0010001u, 0xabcdefu, 255u, 255u, 0u, 1u, 0u,
                       0u);
    // In octal the # flag only ensures a leading 0. A zero with precision 0 still prints "0", and
    // %#.4o of 9 stays 0011 because the precision already supplied the zero.
    expectSameAsPrintf("%o %#o %#o %#.0o %#5o %.4o %#.4o %llx", 8u, 8u, 0u, 0u, 9u, 9u, 9u,
                       0xFFFFFFFFFFFFFFFFull);
    // A negative width taken from the arguments means left alignment in the positive width, and a
    // negative precision counts as none given: -6 with 3 prints "3     ", and -1 with 6 prints
    // "6".
    expectSameAsPrintf("[%*d|%-*d|%*d|%.*d|%.*d]", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6);
}

TEST(TraceFormat, TextsCharactersAndPointersMatchPrintf)
{
    expectSameAsPrintf("[%s|%10s|%-10s|%.2s|%8.3s|%.0s|%s]", "abc", "abc", "abc", "abc", "abcdef", "abc", "");
    expectSameAsPrintf("[%c|%3c|%-3c|%%|100%%]", 'x', 'y', 'z');
    int object = 0;
    expectSameAsPrintf("%p and %p", static_cast<void*>(&object), reinterpret_cast<void*>(0x1234));
}

TEST(TraceFormat, OtherConversionsAreTheCLibrarys)
{
    // Handed to the C library whole, arguments before them included.
    expectSameAsPrintf("%d %f %s", 1, 2.5, "x");
    expectSameAsPrintf("%s %e %g %a", "y", 1e300, 0.1, 1.0);
    const char* volatile none = nullptr; // hidden from the compiler's format checks
    // The C standard leaves a null text undefined, so the rule here is only to do as the C library
    // of the test machine does, with a width and a precision too.
    expectSameAsPrintf("%s|%5s|%.3s", none, none, none);
    int object = 0;
    expectSameAsPrintf("%p|%10p|%-10p", static_cast<void*>(nullptr), static_cast<void*>(&object),
                       static_cast<void*>(nullptr));
    // Numbered arguments are picked by position, giving "hello world", so they cannot be read in
    // the order of the conversions.
    expectSameAsPrintf("%2$s %1$s", "world", "hello");
    expectSameAsPrintf("%ls|%lc", L"wide", static_cast<wint_t>(L'w'));
    expectSameAsPrintf("%'d %5000d|", 1234567, 1);
    expectSameAsPrintf("trailing %");
}

} // namespace
