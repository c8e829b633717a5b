// A GenTL consumer written from the standard alone: the producer's .cti is loaded with dlopen and
// driven through the functions it exports, looked up by name, over the virtual board. One thread
// takes the images, checks and queues them again; the other starts, discards the output queue
// (DSFlushQueue and EventFlush by turns), tries to revoke buffers in use, stops, and revokes and
// announces the buffers anew for each round. No image is lost (delivery goes on after every
// discard, and every buffer is back in the input pool at each stop) and none is handed out twice
// (a held buffer never comes out, frame ids only rise).
#include "gentl_consumer_fixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::kMono8;
using gentltest::StandardConsumer;

// What the two threads share, under its mutex.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<BUFFER_HANDLE> announced; // the round's buffers
    uint64_t lastFrame = 0;            // the round's last frame id taken
    uint64_t taken = 0;                // images taken over all rounds
    uint64_t idleWaits = 0;            // waits that timed out with no buffer held
    bool finished = false;
    std::vector<std::string> faults;
};

TEST_F(StandardConsumer, AcquiresFlushesRequeuesAndRevokesOnTwoThreadsWithoutLossOrRepeat)
{
    constexpr int kRounds = 5, kDiscards = 4, kBuffers = 4;
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    ASSERT_GT(payload, 0u);
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    Exchange x;

    // The taking thread: each image is checked, kept until the next one arrives (so that a held
    // buffer would show if it came out again), then queued again.
    std::thread taker([&] {
        std::deque<BUFFER_HANDLE> held;
        const auto fault = [&](const std::string& text) {
            std::lock_guard<std::mutex> lock(x.mutex);
            x.faults.push_back(text);
        };
        const auto requeue = [&](BUFFER_HANDLE b) {
            if (gc.DSQueueBuffer(ds_, b) != GC_ERR_SUCCESS)
                fault("DSQueueBuffer of a taken buffer failed: " + lastError());
        };
        for (;;) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            const GC_ERROR st = gc.EventGetData(event, &data, &n, 20);
            if (st == GC_ERR_ABORT)
                break;
            if (st == GC_ERR_TIMEOUT) {
                for (BUFFER_HANDLE b : held)
                    requeue(b);
                held.clear();
                std::lock_guard<std::mutex> lock(x.mutex);
                ++x.idleWaits;
                x.changed.notify_all();
                if (x.finished)
                    break;
                continue;
            }
            if (st != GC_ERR_SUCCESS) {
                fault("EventGetData: " + std::to_string(st) + " " + lastError());
                continue;
            }
            const BUFFER_HANDLE b = data.BufferHandle;
            if (std::find(held.begin(), held.end(), b) != held.end())
                fault("a buffer the consumer holds was handed out again");
            if (bufferInfo<bool8_t>(b, BUFFER_INFO_IS_QUEUED))
                fault("a buffer handed out is still queued");
            if (!bufferInfo<bool8_t>(b, BUFFER_INFO_NEW_DATA))
                fault("a buffer handed out has no new data");
            const uint64_t frame = bufferInfo<uint64_t>(b, BUFFER_INFO_FRAMEID);
            const size_t width = bufferInfo<size_t>(b, BUFFER_INFO_WIDTH);
            const size_t height = bufferInfo<size_t>(b, BUFFER_INFO_HEIGHT);
            const size_t stride = width + bufferInfo<size_t>(b, BUFFER_INFO_XPADDING);
            const auto* pixels = static_cast<const uint8_t*>(bufferInfo<void*>(b, BUFFER_INFO_BASE));
            // The first and the last line show the frame that the first pixel names.
            const auto lineIsOfFrame = [&](size_t y) {
                for (size_t column = 0; column < width; ++column)
                    if (pixels[y * stride + column] != vhkd::vboard::cameraSample(column, y, pixels[0], 8))
                        return false;
                return true;
            };
            if (bufferInfo<uint64_t>(b, BUFFER_INFO_PIXELFORMAT) != kMono8 || pixels == nullptr ||
                height == 0)
                fault("not a Mono8 image");
            else if (!lineIsOfFrame(0) || !lineIsOfFrame(height - 1))
                fault("the image is not the one camera frame");
            {
                std::lock_guard<std::mutex> lock(x.mutex);
                if (x.announced.count(b) == 0)
                    x.faults.push_back("a buffer of no announcement came out");
                if (frame <= x.lastFrame)
                    x.faults.push_back("frame " + std::to_string(frame) + " after frame " +
                                       std::to_string(x.lastFrame));
                x.lastFrame = frame;
                ++x.taken;
                x.changed.notify_all();
            }
            held.push_back(b);
            if (held.size() > 1) {
                requeue(held.front());
                held.pop_front();
            }
        }
        for (BUFFER_HANDLE b : held)
            requeue(b);
    });

    // However the rounds end, the taker is told to finish and joined.
    struct FinishTaker {
        std::function<void()> finish;
        ~FinishTaker() { finish(); }
    } finishTaker{[&] {
        {
            std::lock_guard<std::mutex> lock(x.mutex);
            x.finished = true;
        }
        gc.EventKill(event);
        if (taker.joinable())
            taker.join();
    }};

    // Waits until the condition holds (at most ten seconds).
    const auto waitFor = [&](auto condition) {
        std::unique_lock<std::mutex> lock(x.mutex);
        return x.changed.wait_for(lock, std::chrono::seconds(10), [&] { return condition(); });
    };
    const auto takenNow = [&] {
        std::lock_guard<std::mutex> lock(x.mutex);
        return x.taken;
    };

    std::vector<std::vector<uint8_t>> memory(kBuffers / 2, std::vector<uint8_t>(payload));
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        // Half the buffers the consumer's memory, half the producer's, and a spare never queued.
        std::vector<BUFFER_HANDLE> buffers(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            const GC_ERROR st =
                i % 2 == 0 ? gc.DSAnnounceBuffer(ds_, memory[i / 2].data(), payload, nullptr, &buffers[i])
                           : gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &buffers[i]);
            ASSERT_EQ(st, GC_ERR_SUCCESS) << lastError();
        }
        BUFFER_HANDLE spare = nullptr;
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &spare), GC_ERR_SUCCESS) << lastError();
        {
            std::lock_guard<std::mutex> lock(x.mutex);
            x.announced = std::set<BUFFER_HANDLE>(buffers.begin(), buffers.end());
            x.lastFrame = 0;
        }
        for (BUFFER_HANDLE b : buffers)
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();

        for (int d = 0; d < kDiscards; ++d) {
            const uint64_t before = takenNow();
            ASSERT_TRUE(waitFor([&] { return x.taken >= before + 8; }))
                << "round " << round << ": delivery stopped after " << d << " discards";
            // A buffer in use cannot be revoked while the board runs; the spare can.
            EXPECT_EQ(gc.DSRevokeBuffer(ds_, buffers[d % kBuffers], nullptr, nullptr),
                      GC_ERR_RESOURCE_IN_USE);
            if (d == 0) {
                EXPECT_EQ(gc.DSRevokeBuffer(ds_, spare, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
            }
            if (d % 2 == 0)
                ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS) << lastError();
            else
                ASSERT_EQ(gc.EventFlush(event), GC_ERR_SUCCESS) << lastError();
        }
        const uint64_t before = takenNow();
        ASSERT_TRUE(waitFor([&] { return x.taken >= before + 8; }))
            << "round " << round << ": delivery stopped after the last discard";

        ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        // Once the taker has emptied the output queue and given everything back, every buffer is
        // in the input pool: none was lost.
        uint64_t idle = 0;
        {
            std::lock_guard<std::mutex> lock(x.mutex);
            idle = x.idleWaits;
        }
        ASSERT_TRUE(waitFor([&] { return x.idleWaits >= idle + 2; }));
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED), size_t{kBuffers}) << "round " << round;

        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
        for (int i = 0; i < kBuffers; ++i) {
            void* base = nullptr;
            ASSERT_EQ(gc.DSRevokeBuffer(ds_, buffers[i], &base, nullptr), GC_ERR_SUCCESS) << lastError();
            EXPECT_EQ(base, i % 2 == 0 ? memory[i / 2].data() : nullptr);
        }
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }

    finishTaker.finish();
    EXPECT_EQ(gc.GCUnregisterEvent(ds_, EVENT_NEW_BUFFER), GC_ERR_SUCCESS) << lastError();
    for (const std::string& f : x.faults)
        ADD_FAILURE() << f;
    EXPECT_GE(x.taken, uint64_t{kRounds} * (kDiscards + 1) * 8);
}

} // namespace
