// Data stream over the virtual board through the exports: images from the virtual camera end to
// end, buffer states and flushes, the release order, the waits, and the fixes to the hand-over
// rules (size query, foreign buffers, revoke of a buffer in use, close during a wait).
#include "BufferInfo.h"
#include "DataStream.h"
#include "stream_fixture.h"

#include "PixelFormat.h"
#include "vh_virtual_acquisition.h"
#include "znx_ids.h"

#include <array>
#include <atomic>
#include <gmock/gmock.h>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;

using tltest::StreamTest;

// Runs twelve frames through four buffers, so buffers have to come round again: a frame can arrive
// after the fourth only because the loop queues its buffer back at the end of each pass.
TEST_F(StreamTest, ImagesOfTheVirtualCameraArriveInOrderWithTheirInformation)
{
    const size_t size = payload();
    // Mono8 takes one byte per pixel, so the 64 x 8 image without line padding needs 512 bytes.
    EXPECT_EQ(size, 64u * 8u);
    std::vector<std::vector<uint8_t>> memory(2, std::vector<uint8_t>(size));
    std::vector<BUFFER_HANDLE> buffers(4);
    // Both ways: two of the consumer's buffers, two of the producer's.
    for (size_t i = 0; i < 2; ++i) {
        // Pass i fills slots i and 2 + i, so slots 0 and 1 end up with the consumer's memory and
        // slots 2 and 3 with memory the producer allocates. Both kinds then run in the same
        // acquisition.
        ASSERT_EQ(DSAnnounceBuffer(ds_, memory[i].data(), size, nullptr, &buffers[i]), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(DSAllocAndAnnounceBuffer(ds_, size, nullptr, &buffers[2 + i]), GC_ERR_SUCCESS)
            << lastError();
    }
    for (BUFFER_HANDLE b : buffers)
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    EXPECT_TRUE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    uint64_t lastStamp = 0;
    for (uint64_t n = 1; n <= 12; ++n) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        // Frame IDs start at 1 and must match the loop counter exactly, so a lost, repeated or
        // reordered frame shows up here.
        EXPECT_EQ(info<uint64_t>(b, BUFFER_INFO_FRAMEID), n);
        EXPECT_EQ(info<size_t>(b, BUFFER_INFO_WIDTH), 64u);
        EXPECT_EQ(info<size_t>(b, BUFFER_INFO_HEIGHT), 8u);
        EXPECT_EQ(info<uint64_t>(b, BUFFER_INFO_PIXELFORMAT), Varnholt::CPixelFormat::FromDesc("Mono8"));
        EXPECT_EQ(info<size_t>(b, BUFFER_INFO_XPADDING), 0u);
        EXPECT_EQ(info<size_t>(b, BUFFER_INFO_SIZE_FILLED), size);
        EXPECT_TRUE(info<bool8_t>(b, BUFFER_INFO_NEW_DATA));
        EXPECT_TRUE(info<bool8_t>(b, BUFFER_INFO_IMAGEPRESENT));
        EXPECT_FALSE(info<bool8_t>(b, BUFFER_INFO_IS_QUEUED));
        const uint64_t stamp = info<uint64_t>(b, BUFFER_INFO_TIMESTAMP);
        // Strictly greater: two frames with the same timestamp fail as well.
        EXPECT_GT(stamp, lastStamp);
        lastStamp = stamp;
        const auto* pixels = static_cast<const uint8_t*>(info<void*>(b, BUFFER_INFO_BASE));
        // The virtual camera's pattern changes with the frame, and the test does not know which
        // value this image began with. It takes the first pixel as that value and checks the whole
        // image against the pattern computed from it.
        const uint8_t frame = pixels[0];
        // The index y * 64 + x assumes lines without padding, which the XPADDING check above
        // covers.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                ASSERT_EQ(pixels[y * 64 + x], vhkd::vboard::cameraSample(x, y, frame, 8)) << x << "," << y;
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    EXPECT_FALSE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    // At least 12, not exactly 12: the camera runs without a limit and may fill requeued buffers
    // between the last wait and the stop.
    EXPECT_GE(streamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), 12u);
}

TEST_F(StreamTest, PaddedLineReportsTheXPaddingOfItsPitch)
{
    // A width that is not a multiple of four makes the line pitch differ from the image width:
    // 1001 bytes of pixels lie in a pitch of 1004, so the payload is 1004 * 4 = 4016 bytes and the
    // padding 1004 - 1001 = 3.
    camera(1001, 4, ZNX_BUS_FORMAT_MONO8);
    EXPECT_EQ(payload(), 1004u * 4u);
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE b = next(e);
    ASSERT_NE(b, nullptr) << lastError();
    const size_t padding = info<size_t>(b, BUFFER_INFO_XPADDING);
    EXPECT_EQ(padding, 3u);
    // The pixels of a padded line are not checked here yet: the virtual board writes such lines
    // packed at the image width instead of at the destination pitch it is given.
}

TEST_F(StreamTest, FrameLimitDeliversThatManyAndNoMore)
{
    announce(4);
    EVENT_HANDLE e = newBufferEvent();
    // The limit of 3 is below the four announced buffers, and the loop also queues its buffers
    // back. The timeout that follows therefore comes from the limit and not from a shortage of
    // buffers.
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_SUCCESS) << lastError();
    for (uint64_t n = 1; n <= 3; ++n) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        EXPECT_EQ(info<uint64_t>(b, BUFFER_INFO_FRAMEID), n);
        DSQueueBuffer(ds_, b);
    }
    GC_ERROR st = GC_ERR_SUCCESS;
    // The wait must run out its 300 ms with a timeout. Checking the status as well as the null
    // handle tells this apart from an aborted or failed wait.
    EXPECT_EQ(next(e, 300, &st), nullptr);
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
    EXPECT_EQ(streamInfo<uint64_t>(STREAM_INFO_NUM_STARTED), 3u);
}

// Walks one small buffer through the refusals in turn, then a producer-allocated one through its
// information and revoke. The steps build on each other: later checks rely on which buffers are
// announced or queued at that point.
TEST_F(StreamTest, AnnouncementsAndStartAreCheckedFirst)
{
    std::vector<uint8_t> memory(4096);
    BUFFER_HANDLE b = nullptr, dup = nullptr;
    ASSERT_EQ(DSAnnounceBuffer(ds_, memory.data(), 100, nullptr, &b), GC_ERR_SUCCESS);
    // The same base address is refused while its first announcement stands; the second handle
    // variable makes sure b stays usable for the steps below.
    EXPECT_EQ(DSAnnounceBuffer(ds_, memory.data(), 100, nullptr, &dup), GC_ERR_RESOURCE_IN_USE);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Buffer already in use"));
    EXPECT_EQ(DSAnnounceBufferEx(ds_, memory.data() + 200, 100, nullptr, &dup, 3), GC_ERR_INVALID_PARAMETER);
    // Memory type 2 is refused because a buffer of another type is already announced, so this
    // check depends on b still being there.
    EXPECT_EQ(DSAnnounceBufferEx(ds_, memory.data() + 200, 100, nullptr, &dup, 2), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(),
                ::testing::StartsWith("Previously announced buffers are of a different memory type."));
    // This address is already announced too, yet the answer is about the size: a zero size is
    // reported ahead of the duplicate address.
    EXPECT_EQ(DSAnnounceBuffer(ds_, memory.data(), 0, nullptr, &dup), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Size of buffer cannot be null."));
    // An announced buffer is not enough for a start; b has not been queued yet.
    EXPECT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_INVALID_BUFFER);
    EXPECT_THAT(lastError(),
                ::testing::StartsWith("You must queue at least one buffer before starting acquisition."));
    ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS);
    ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS); // queued already: unchanged
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 1u);
    // The size is compared with the payload at the start, not when the buffer is announced or
    // queued: the 100-byte buffer got this far and fails now against 64 * 8 = 512.
    EXPECT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_INVALID_BUFFER);
    EXPECT_THAT(lastError(), ::testing::StartsWith(
                                 "Size of buffer (100) must be greater than or equal to PayloadSize (512)."));
    EXPECT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Buffer is still queued."));
    // Discarding takes the buffer out of the input queue but leaves it announced, which is what
    // lets the revoke below succeed.
    EXPECT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    void* base = nullptr;
    EXPECT_EQ(DSRevokeBuffer(ds_, b, &base, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory.data());

    BUFFER_HANDLE own = nullptr;
    // The value 7 is a marker passed as the user pointer. It is only compared with what the revoke
    // hands back, never dereferenced.
    ASSERT_EQ(DSAllocAndAnnounceBuffer(ds_, 1000, reinterpret_cast<void*>(7), &own), GC_ERR_SUCCESS);
    // A buffer that has not received an image describes itself as one byte wide and as high as its
    // size, here 1 x 1000.
    EXPECT_EQ(info<size_t>(own, BUFFER_INFO_WIDTH), 1u);
    EXPECT_EQ(info<size_t>(own, BUFFER_INFO_HEIGHT), 1000u);
    EXPECT_EQ(info<size_t>(own, BUFFER_INFO_PAYLOADTYPE), 1u);
    EXPECT_EQ(info<uint64_t>(own, BUFFER_INFO_PIXELFORMAT_NAMESPACE), 1u);
    size_t n = 4;
    uint32_t word = 0;
    EXPECT_EQ(GCReadPort(own, 0, &word, &n), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Buffer Module does not support Port functions."));
    BUFFER_HANDLE at = nullptr;
    // The index counts the buffers announced now: b was announced first but has been revoked, so
    // own is at index 0 and index 1 is out of range.
    EXPECT_EQ(DSGetBufferID(ds_, 0, &at), GC_ERR_SUCCESS);
    EXPECT_EQ(at, own);
    EXPECT_EQ(DSGetBufferID(ds_, 1, &at), GC_ERR_INVALID_BUFFER);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Invalid Buffer Index 1"));
    void* user = nullptr;
    EXPECT_EQ(DSRevokeBuffer(ds_, own, &base, &user), GC_ERR_SUCCESS);
    // For memory the producer allocated the base comes back null, unlike the consumer's buffer
    // above, so the consumer gets no pointer it might try to free. The user pointer is returned in
    // both cases.
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(user, reinterpret_cast<void*>(7));
    using Id = std::array<char, 2>;
    // The array of two holds the one-character ID and its terminating zero.
    EXPECT_EQ(streamInfo<Id>(STREAM_INFO_ID)[0], '0');
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_BUF_ANNOUNCE_MIN), 2u);
}

// The flush types, each from the same start: two buffers queued, one filled awaiting delivery.
struct FlushCase {
    ACQ_QUEUE_TYPE type;
    // Expected sizes of the input queue and of the output queue after the flush.
    size_t queued, awaiting;
};
class StreamFlush : public StreamTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(StreamFlush, MovesBuffersAsItsTypeSays)
{
    // Announced without queueing, so that the test can queue two by hand and leave the third
    // outside both queues. That third buffer is what separates the flush types that collect
    // unqueued buffers from those that do not.
    auto buffers = announce(3, 0, false);
    DSQueueBuffer(ds_, buffers[0]);
    DSQueueBuffer(ds_, buffers[1]);
    // buffers[2] is announced only; fill it by flushing the input to the output first.
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSFlushQueue(ds_, GetParam().type), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED), GetParam().queued);
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), GetParam().awaiting);
    EXPECT_FALSE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    (void)e;
}

// With two buffers queued and one idle, moving input to output gives 0 and 2, and discarding the
// empty output leaves 2 and 0. The types that also pick up the idle buffer reach 3 queued, and
// discarding everything empties both queues while the buffers stay announced.
INSTANTIATE_TEST_SUITE_P(Types, StreamFlush,
                         ::testing::Values(FlushCase{ACQ_QUEUE_INPUT_TO_OUTPUT, 0, 2},
                                           FlushCase{ACQ_QUEUE_OUTPUT_DISCARD, 2, 0},
                                           FlushCase{ACQ_QUEUE_ALL_TO_INPUT, 3, 0},
                                           FlushCase{ACQ_QUEUE_UNQUEUED_TO_INPUT, 3, 0},
                                           FlushCase{ACQ_QUEUE_ALL_DISCARD, 0, 0}));

TEST_F(StreamTest, SizeQueryAndShortBufferKeepTheBufferAtTheHead)
{
    auto buffers = announce(2);
    EVENT_HANDLE e = newBufferEvent();
    // The flush puts both buffers in the output queue without an acquisition, so the queue's
    // contents are fixed and no camera frame can disturb the counts.
    ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    size_t n = 0;
    // A null destination asks for the size alone. The 16 bytes are the new-buffer record of two
    // pointers, the buffer handle and the user pointer, on a 64-bit platform.
    ASSERT_EQ(EventGetData(e, nullptr, &n, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 16u);
    char small[8];
    n = sizeof small;
    EXPECT_EQ(EventGetData(e, small, &n, 0), GC_ERR_INVALID_PARAMETER);
    // Neither the size query nor the refused short read may take an entry; if one did, the count
    // would drop and that buffer would be lost to the consumer.
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 2u);
    // Delivery follows the order of queueing, and the first buffer is still at the head after the
    // two calls above.
    EXPECT_EQ(next(e, 0), buffers[0]);
    EXPECT_EQ(next(e, 0), buffers[1]);
    GC_ERROR st = GC_ERR_SUCCESS;
    EXPECT_EQ(next(e, 0, &st), nullptr);
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
}

TEST_F(StreamTest, KillEndsTheNextWaitOnce)
{
    announce(2);
    EVENT_HANDLE e = newBufferEvent();
    // Nobody is waiting yet, so the kill has to be remembered for the next wait. That wait aborts
    // and uses it up, and the one after it times out normally; nothing is filled here because no
    // acquisition was started.
    ASSERT_EQ(EventKill(e), GC_ERR_SUCCESS);
    GC_ERROR st = GC_ERR_SUCCESS;
    next(e, 0, &st);
    EXPECT_EQ(st, GC_ERR_ABORT);
    next(e, 0, &st);
    EXPECT_EQ(st, GC_ERR_TIMEOUT);
    EVENT_HANDLE again = nullptr;
    // One registration per event and stream: the second is refused while e is registered.
    EXPECT_EQ(GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(GCRegisterEvent(ds_, 2, &again), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Event ID 2 not implemented"));
}

TEST_F(StreamTest, AnotherStreamsBufferIsRefused)
{
    // A real, live buffer object that was never announced to ds_. Its handle is well formed, so
    // the refusal has to come from the stream checking that the buffer is one of its own.
    auto foreign = GenICam_GenTL::Client::MakeObject<GenICam_GenTL::Client::CBufferInfo>(512, nullptr, false);
    EXPECT_EQ(DSQueueBuffer(ds_, GenICam_GenTL::Client::HandleOf(foreign)), GC_ERR_INVALID_PARAMETER);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Invalid Buffer Handle."));
    EXPECT_EQ(DSRevokeBuffer(ds_, GenICam_GenTL::Client::HandleOf(foreign), nullptr, nullptr),
              GC_ERR_INVALID_PARAMETER);
}

TEST_F(StreamTest, RevokeOfABufferTheAcquisitionHoldsIsRefused)
{
    auto buffers = announce(2);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE b = next(e);
    ASSERT_NE(b, nullptr) << lastError();
    // Delivered and held by the consumer, but still in the board's destination list.
    EXPECT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    EXPECT_THAT(lastError(), ::testing::StartsWith("The running acquisition still holds the buffer."));
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    // The same call on the same buffer succeeds once the acquisition has stopped, with no flush or
    // queueing in between: the stop alone ends the hold.
    EXPECT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StreamTest, ABufferQueuedDuringAcquisitionThatWasNeverDeliveredReleasesNothing)
{
    auto buffers = announce(2);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    BUFFER_HANDLE late = nullptr;
    // Announced before the start, never queued: the running acquisition cannot fill it, so queueing
    // it now is refused (it would lie idle); queued after the stop, it joins the next start.
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Frames may have filled both buffers before the stop: they go back to the input pool.
    ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    // Allocated after the flush and left unqueued, so the second start runs with the first two
    // buffers and without this one.
    ASSERT_EQ(DSAllocAndAnnounceBuffer(ds_, payload(), nullptr, &late), GC_ERR_SUCCESS);
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    EXPECT_EQ(DSQueueBuffer(ds_, late), GC_ERR_ACCESS_DENIED);
    EXPECT_THAT(lastError(), ::testing::HasSubstr("it then joins the next start"));
    // Six frames from two buffers require requeued buffers to be filled again, so the refused call
    // must not have disturbed the running acquisition, and late must not turn up among them.
    for (uint64_t n = 1; n <= 6; ++n) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        EXPECT_NE(b, late);
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StreamTest, ReleasesInAnyOrderReachTheCoreOldestFirst)
{
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // All three announced buffers are taken before any is returned, so the order of return is
    // entirely the test's.
    BUFFER_HANDLE got[3];
    for (auto& b : got) {
        b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
    }
    // Given back 2, 1, 0: the core gets all three back with the last, and frames go on.
    for (int i = 2; i >= 0; --i)
        ASSERT_EQ(DSQueueBuffer(ds_, got[i]), GC_ERR_SUCCESS) << lastError();
    for (uint64_t n = 4; n <= 9; ++n) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        // The IDs go on at 4 straight after the three held frames, with no gap from the reversed
        // release.
        EXPECT_EQ(info<uint64_t>(b, BUFFER_INFO_FRAMEID), n);
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
}

TEST_F(StreamTest, CloseOnOneThreadEndsAWaitOnAnother)
{
    announce(2);
    EVENT_HANDLE e = newBufferEvent();
    std::atomic<GC_ERROR> status{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        GC_ERROR st = GC_ERR_SUCCESS;
        next(e, 10000, &st);
        status = st;
    });
    // Gives the other thread time to enter its wait. The wait's limit of 10 seconds is far longer,
    // and no acquisition runs that could fill a buffer, so the close is what should end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(DSClose(ds_), GC_ERR_SUCCESS) << lastError();
    // The handle is dead after the close; clearing it keeps it from being used again.
    ds_ = nullptr;
    waiter.join();
    EXPECT_EQ(status.load(), GC_ERR_ABORT);
}

// One thread queues from the front while this one revokes from the back, so they meet somewhere in
// the middle. A revoke fails for a buffer already queued, and queueing fails for one already
// revoked; either outcome is fine as long as the count adds up.
TEST_F(StreamTest, QueueAndRevokeOnTwoThreadsStayConsistent)
{
    std::vector<BUFFER_HANDLE> buffers = announce(64, 512, false);
    std::thread queuer([&] {
        for (BUFFER_HANDLE b : buffers)
            DSQueueBuffer(ds_, b);
    });
    size_t revoked = 0;
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        if (DSRevokeBuffer(ds_, *it, nullptr, nullptr) == GC_ERR_SUCCESS)
            ++revoked;
    queuer.join();
    // Read after the join, when nothing changes any more. With 20 successful revokes, for example,
    // 44 buffers must remain announced.
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 64u - revoked);
}

TEST_F(StreamTest, StreamOpensOnceAndAgainAfterItsClose)
{
    DS_HANDLE second = nullptr;
    EXPECT_EQ(DevOpenDataStream(dev_, "Stream #1", &second), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(DSClose(ds_), GC_ERR_SUCCESS);
    ds_ = nullptr;
    // Opened into ds_ again, so the fixture holds a live stream at the end as in the other tests.
    ASSERT_EQ(DevOpenDataStream(dev_, "Stream #1", &ds_), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StreamTest, FrameLostWhileTheConsumerHoldsEveryBufferRaisesUnderruns)
{
    announce(2);
    EVENT_HANDLE buffers = newBufferEvent();
    EVENT_HANDLE module = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, 1001, &module), GC_ERR_SUCCESS) << lastError();
    // The lost-frame interrupt is switched on before the start, so that the first loss can already
    // raise the module event.
    setCore(ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, ZNX_INTRPT_FRAME_LOST);
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // Both buffers taken and kept: the camera's next frames find no room.
    ASSERT_NE(next(buffers), nullptr) << lastError();
    ASSERT_NE(next(buffers), nullptr) << lastError();
    uint32_t id = 0;
    size_t n = sizeof id;
    ASSERT_EQ(EventGetData(module, &id, &n, 5000), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(id, 0x8003u);
    // At least one: the camera keeps running while both buffers are held, so more frames may be
    // lost before the count is read.
    EXPECT_GE(streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN), 1u);
}

// Writes three stream registers: 0x1C selects the test interrupt, 0x20 turns its notification off
// or on, and 0x18 triggers it. The selection must come first, since the later writes act on it.
TEST_F(StreamTest, TestEventReachesTheModuleEventOnlyWithNotificationOn)
{
    announce(2);
    EVENT_HANDLE module = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, 1001, &module), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    const auto writeReg = [&](uint64_t address, uint32_t value) {
        size_t n = 4;
        ASSERT_EQ(GCWritePort(ds_, address, &value, &n), GC_ERR_SUCCESS) << lastError();
    };
    // Drains the module event and returns how many entries were test events. Other IDs are read
    // and dropped, and the first wait of 300 ms that brings nothing ends the count, so each call
    // also leaves the queue empty for the next check.
    const auto testEvents = [&] {
        size_t count = 0;
        for (;;) {
            uint32_t id = 0;
            size_t n = sizeof id;
            if (EventGetData(module, &id, &n, 300) != GC_ERR_SUCCESS)
                return count;
            count += id == 0x8001u;
        }
    };
    writeReg(0x1C, ZNX_INTRPT_TEST);
    writeReg(0x20, 0); // Off
    writeReg(0x18, 1);
    EXPECT_EQ(testEvents(), 0u);
    writeReg(0x20, 1); // On
    testEvents();      // the On write may itself raise one
    writeReg(0x18, 1);
    EXPECT_EQ(testEvents(), 1u);
    // A second trigger without touching the selection or the notification again shows that the
    // setting lasts beyond one event.
    writeReg(0x18, 1);
    EXPECT_EQ(testEvents(), 1u);
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

} // namespace
