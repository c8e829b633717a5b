// Which frame end waits for a fill: the count of the frames the board took and the fills it
// reported, record by record, as the event thread meets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sxn_frame_end_hold.h"
#include "znx_ids.h"

namespace {

DvaEvent rec(uint32_t bits, uint64_t frame)
{
    DvaEvent e{};
    e.ulInterruptBits = bits;
    e.ullWord2 = frame;
    return e;
}

constexpr uint32_t kEnd = ZNX_INTRPT_FRAME_END;
constexpr uint32_t kLost = ZNX_INTRPT_FRAME_LOST;
constexpr uint32_t kFill = ZNX_INTRPT_BUFFER_READY;

struct Step {
    uint32_t bits;
    uint64_t frame;
    uint64_t epoch;
    uint64_t awaited; // the fill the record's frame end waits for, 0 for none
};

TEST(FrameEndHold, TheLastImageOfEachFillWaitsForThatFill)
{
    struct Case {
        const char* name;
        uint32_t images;
        std::vector<Step> steps;
    } cases[] = {
        {"one image a buffer", 1, {{kEnd, 0, 1, 1}, {kFill, 0, 1, 0}, {kEnd, 1, 1, 2}, {kFill, 1, 1, 0}}},
        {"two images a buffer: only the second frame end waits",
         2,
         {{kEnd, 0, 1, 0}, {kEnd, 1, 1, 1}, {kFill, 0, 1, 0}, {kEnd, 2, 1, 0}, {kEnd, 3, 1, 2}}},
        {"a lost frame's frame end (just after its frame-lost record) fills nothing",
         2,
         {{kEnd, 0, 1, 0}, {kLost, 1, 1, 0}, {kEnd, 1, 1, 0}, {kEnd, 2, 1, 1}, {kFill, 0, 1, 0}}},
        {"frame-lost and frame-end bits in one record", 1, {{kLost | kEnd, 0, 1, 0}, {kEnd, 1, 1, 1}}},
        {"the frame ends of a fill not seen (frame ends off a while): counting begins at the next fill",
         2,
         {{kEnd, 1, 1, 0}, {kFill, 0, 1, 0}, {kEnd, 2, 1, 0}, {kEnd, 3, 1, 2}}},
        {"a new run (ring generation) counts from its first frame",
         2,
         {{kEnd, 0, 1, 0}, {kEnd, 1, 2, 0}, {kEnd, 2, 2, 1}}},
        {"the fill of the next buffer may come after its frame ends, in ring order",
         1,
         {{kEnd, 0, 1, 1}, {kEnd, 1, 1, 2}, {kFill, 0, 1, 0}, {kFill, 1, 1, 0}}},
        {"no images set counts as one", 0, {{kEnd, 0, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SxnFrameEndHold hold;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(hold.note(rec(s.bits, s.frame), s.epoch, c.images, (s.bits & kFill) != 0), s.awaited)
                << "record " << i;
        }
    }
}

TEST(FrameEndHold, AFillIsFilledOnlyInItsOwnRun)
{
    SxnFrameEndHold hold;
    EXPECT_EQ(hold.note(rec(kEnd, 0), 7, 1, false), 1u);
    EXPECT_FALSE(hold.filled(7, 1, 0));
    hold.note(rec(kFill, 0), 7, 1, true);
    EXPECT_TRUE(hold.filled(7, 1, 0));
    EXPECT_FALSE(hold.filled(7, 2, 1));
    EXPECT_FALSE(hold.filled(8, 1, 0)) << "another run's fill";
}

// A board that fills two images a buffer where the ring was built for one: the count runs ahead of
// the fills, and a frame end waits only until a fill that begins after its frame is reported.
TEST(FrameEndHold, AFillBeyondTheFrameEndsItsWait)
{
    SxnFrameEndHold hold;
    EXPECT_EQ(hold.note(rec(kEnd, 0), 1, 1, false), 1u);
    EXPECT_EQ(hold.note(rec(kEnd, 1), 1, 1, false), 2u);
    hold.note(rec(kFill, 0), 1, 1, true); // frames 0 and 1
    EXPECT_TRUE(hold.filled(1, 1, 0));
    EXPECT_FALSE(hold.filled(1, 2, 1)) << "frame 1's fill (the same) is not seen as a second";
    EXPECT_EQ(hold.note(rec(kEnd, 2), 1, 1, false), 3u);
    EXPECT_EQ(hold.note(rec(kEnd, 3), 1, 1, false), 4u);
    hold.note(rec(kFill, 2), 1, 1, true); // frames 2 and 3
    EXPECT_TRUE(hold.filled(1, 2, 1));
    EXPECT_FALSE(hold.filled(1, 4, 3)) << "frame 3's fill is the one just reported, counted as the second";
    hold.note(rec(kFill, 4), 1, 1, true); // frames 4 and 5
    EXPECT_TRUE(hold.filled(1, 4, 3)) << "a fill beginning after frame 3: the count alone waits for one more";
}

} // namespace
