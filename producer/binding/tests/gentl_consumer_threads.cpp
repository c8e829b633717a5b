// Consumers written from the GenTL standard alone, each with a grab thread and a control thread as
// acquisition programs have them: geometry writes against starts, kills against waits, a stop
// against a start, a restart with buffers of the last run still out, and starts while the
// acquisition runs. Whatever one thread does, the other is never left with a buffer written past
// its end, a wait that does not end, a stream whose state and frames disagree, or a queued buffer
// that is never filled.
#include "gentl_consumer_fixture.h"
#include "vh_rounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::StandardConsumer;

constexpr uint64_t kHeightRegister = 0x60C; // the device port's Height

// Polls until the condition holds; false once the deadline has passed.
template <typename Condition> bool pollUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The stream's module events (the first custom event type).
constexpr EVENT_TYPE kModuleEvent = 1001;

std::string eventName(EVENT_TYPE type)
{
    return type == EVENT_ERROR ? "Error" : type == EVENT_NEW_BUFFER ? "NewBuffer" : "Module";
}

// Two threads leave it together, so that the calls they make next race each other.
class StartLine {
public:
    void arriveAndWait()
    {
        ++arrived_;
        while (arrived_.load() < 2)
            std::this_thread::yield();
    }

private:
    std::atomic<int> arrived_{0};
};

// The consumer's memory for buffers of one size, each followed by as many guard bytes: a frame
// larger than its buffer changes them.
class GuardedMemory {
public:
    GuardedMemory(size_t count, size_t size)
        : size_(size), blocks_(count, std::vector<uint8_t>(2 * size, kGuard))
    {
    }
    void* buffer(size_t i) { return blocks_[i].data(); }
    size_t bytesWrittenPastTheEnd() const
    {
        size_t written = 0;
        for (const auto& block : blocks_)
            written +=
                static_cast<size_t>(std::count_if(block.begin() + static_cast<std::ptrdiff_t>(size_),
                                                  block.end(), [](uint8_t byte) { return byte != kGuard; }));
        return written;
    }

private:
    static constexpr uint8_t kGuard = 0xA5;
    size_t size_;
    std::vector<std::vector<uint8_t>> blocks_;
};

TEST_F(StandardConsumer, AHeightWrittenDuringStartsNeverLetsTheBoardWritePastABuffer)
{
    // Starts that ran, not tries: which height a try meets depends on how the two threads are
    // scheduled, and a small or busy machine may give long stretches of one of them.
    const int kStarts = vhtest::confidenceRounds(150, 50);
    constexpr size_t kBuffers = 3;
    const uint32_t high = readDevice32(kHeightRegister);
    const uint32_t low = high / 2;
    ASSERT_GT(low, 0u);
    ASSERT_EQ(writeDevice32(kHeightRegister, low), GC_ERR_SUCCESS) << lastError();
    const size_t size = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    GuardedMemory memory(kBuffers, size);
    std::vector<BUFFER_HANDLE> buffers(kBuffers);
    for (size_t i = 0; i < kBuffers; ++i)
        ASSERT_EQ(gc.DSAnnounceBuffer(ds_, memory.buffer(i), size, nullptr, &buffers[i]), GC_ERR_SUCCESS)
            << lastError();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();

    // The control thread toggles the height for the whole test: each write lands before a start
    // (which then sees the buffers too small, or large enough) or is refused while one runs.
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    // The heights that land alternate, each after a pause of its own length: the writes cannot fall
    // into step with the starts so that every start sees the larger height.
    std::thread writer([&] {
        bool up = true;
        for (unsigned pause = 0; !done; pause = (pause + 1) % 7) {
            const GC_ERROR st = writeDevice32(kHeightRegister, up ? high : low);
            if (st == GC_ERR_SUCCESS)
                up = !up;
            else if (st != GC_ERR_ACCESS_DENIED)
                ++unexpected;
            for (unsigned i = 0; i < pause; ++i)
                std::this_thread::yield();
        }
    });
    int started = 0;
    for (int round = 0; started < kStarts && round < 40 * kStarts && !HasFailure(); ++round) {
        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
        for (BUFFER_HANDLE b : buffers)
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        const GC_ERROR st = gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        if (st == GC_ERR_INVALID_BUFFER)
            continue; // the larger height landed first: the buffers are too small for it
        ASSERT_EQ(st, GC_ERR_SUCCESS) << lastError();
        ++started;
        // A frame is written with the geometry the board was given.
        EVENT_NEW_BUFFER_DATA data{};
        size_t n = sizeof data;
        EXPECT_EQ(gc.EventGetData(event, &data, &n, 5000), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(memory.bytesWrittenPastTheEnd(), 0u) << "round " << round;
    }
    done = true;
    writer.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(started, 0);
    EXPECT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(writeDevice32(kHeightRegister, high), GC_ERR_SUCCESS) << lastError();
}

// Two threads wait on one event object and two kills come: each kill ends one wait, whether it
// comes before the waits begin or while they run, and none is left over for a later wait.
class TwoWaiters : public StandardConsumer, public ::testing::WithParamInterface<EVENT_TYPE> {};

TEST_P(TwoWaiters, TwoKillsEndBothWaits)
{
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(gc.GCRegisterEvent(ds_, GetParam(), &event), GC_ERR_SUCCESS) << lastError();
        std::atomic<int> ended{0};
        std::atomic<GC_ERROR> results[2] = {GC_ERR_SUCCESS, GC_ERR_SUCCESS};
        const auto wait = [&](int i) {
            char data[2048];
            size_t n = sizeof data;
            results[i] = gc.EventGetData(event, data, &n, GENTL_INFINITE);
            ++ended;
        };
        std::thread first(wait, 0), second(wait, 1);
        EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
        const bool both = pollUntil([&] { return ended.load() == 2; });
        EXPECT_TRUE(both) << "round " << round << ": a wait went on after two kills";
        // A wait left over is ended all the same, so that its thread can be joined.
        while (ended.load() < 2) {
            gc.EventKill(event);
            pollUntil([&] { return ended.load() == 2; });
        }
        first.join();
        second.join();
        if (both) {
            EXPECT_EQ(results[0].load(), GC_ERR_ABORT);
            EXPECT_EQ(results[1].load(), GC_ERR_ABORT);
            char data[2048];
            size_t n = sizeof data;
            EXPECT_EQ(gc.EventGetData(event, data, &n, 0), GC_ERR_TIMEOUT) << "a kill was left over";
        }
        ASSERT_EQ(gc.GCUnregisterEvent(ds_, GetParam()), GC_ERR_SUCCESS) << lastError();
    }
}

INSTANTIATE_TEST_SUITE_P(Events, TwoWaiters, ::testing::Values(EVENT_NEW_BUFFER, EVENT_ERROR),
                         [](const auto& info) { return info.param == EVENT_ERROR ? "Error" : "NewBuffer"; });

TEST_F(StandardConsumer, AStopRacingAStartLeavesAStreamWhoseStateAgreesWithItsFrames)
{
    const int kRounds = vhtest::confidenceRounds(300, 100);
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    for (int i = 0; i < 3; ++i) {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        // Stopped, every buffer in the input pool and none awaiting delivery.
        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS) << lastError();
        StartLine line;
        std::atomic<GC_ERROR> started{GC_ERR_ERROR}, stopped{GC_ERR_ERROR};
        std::thread starter([&] {
            line.arriveAndWait();
            started = gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        });
        std::thread stopper([&] {
            line.arriveAndWait();
            stopped = gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT);
        });
        starter.join();
        stopper.join();
        ASSERT_EQ(started.load(), GC_ERR_SUCCESS) << "round " << round;
        ASSERT_EQ(stopped.load(), GC_ERR_SUCCESS) << "round " << round;
        if (streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING)) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            EXPECT_EQ(gc.EventGetData(event, &data, &n, 5000), GC_ERR_SUCCESS)
                << "round " << round << ": grabbing, but no frame comes";
        } else {
            BUFFER_HANDLE extra = nullptr;
            EXPECT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &extra), GC_ERR_SUCCESS)
                << "round " << round << ": stopped, but " << lastError();
            if (extra != nullptr) {
                EXPECT_EQ(gc.DSRevokeBuffer(ds_, extra, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
            }
        }
    }
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StandardConsumer, ARestartWaitsUntilTheBuffersOfTheLastRunAreQueuedAndThenFillsEveryOne)
{
    constexpr size_t kBuffers = 6;
    constexpr int kDeliveries = 60;
    std::vector<BUFFER_HANDLE> buffers(kBuffers);
    announceAndQueue(buffers);
    ASSERT_FALSE(HasFatalFailure());
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    const auto take = [&] {
        EVENT_NEW_BUFFER_DATA data{};
        size_t n = sizeof data;
        EXPECT_EQ(gc.EventGetData(event, &data, &n, 5000), GC_ERR_SUCCESS) << lastError();
        return data.BufferHandle;
    };
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    ASSERT_TRUE(pollUntil([&] { return streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY) == kBuffers; }));
    ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    // Two held, three awaiting delivery, one queued again.
    std::vector<BUFFER_HANDLE> held = {take(), take(), take()};
    ASSERT_EQ(gc.DSQueueBuffer(ds_, held.back()), GC_ERR_SUCCESS) << lastError();
    held.pop_back();

    // The board could never fill the five that are out once the new run has begun.
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
    EXPECT_NE(lastError().find("5 buffers of the last acquisition"), std::string::npos) << lastError();
    EXPECT_FALSE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 1u);
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 3u);

    for (int i = 0; i < 3; ++i)
        held.push_back(take());
    for (BUFFER_HANDLE b : held)
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    std::map<BUFFER_HANDLE, int> fills;
    for (int i = 0; i < kDeliveries && !HasFailure(); ++i) {
        const BUFFER_HANDLE b = take();
        ++fills[b];
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(fills.size(), kBuffers);
    for (const auto& [buffer, count] : fills)
        EXPECT_GE(count, kDeliveries / int{kBuffers} - 1) << "a buffer filled out of its turn";
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StandardConsumer, AStartWhileTheAcquisitionRunsNeverEndsIt)
{
    constexpr int kStarts = 300;
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    for (int i = 0; i < 2; ++i) {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();

    // The grab thread keeps each image until the next one has come (a display does), then queues
    // it again: of the two buffers one is always the consumer's, and the other is filled in turn.
    std::atomic<uint64_t> taken{0};
    std::atomic<int> faults{0};
    std::thread grabber([&] {
        BUFFER_HANDLE held = nullptr;
        for (;;) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            const GC_ERROR st = gc.EventGetData(event, &data, &n, GENTL_INFINITE);
            if (st == GC_ERR_ABORT)
                return;
            if (st != GC_ERR_SUCCESS || (held != nullptr && gc.DSQueueBuffer(ds_, held) != GC_ERR_SUCCESS))
                ++faults;
            held = data.BufferHandle;
            ++taken;
        }
    });
    for (int i = 0; i < kStarts && !HasFailure(); ++i) {
        const GC_ERROR st = gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        // Refused (the acquisition runs, or no buffer is queued at this moment), or a new acquisition.
        EXPECT_TRUE(st == GC_ERR_SUCCESS || st == GC_ERR_ACCESS_DENIED || st == GC_ERR_INVALID_BUFFER ||
                    st == GC_ERR_RESOURCE_IN_USE)
            << st << " " << lastError();
        EXPECT_TRUE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING))
            << "start " << i << " ended the acquisition";
        const uint64_t before = taken.load();
        EXPECT_TRUE(pollUntil([&] { return taken.load() > before; })) << "start " << i << ": no frame since";
    }
    EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
    grabber.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StandardConsumer, OnceItsFrameLimitIsReachedAStartBeginsANewAcquisition)
{
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    for (int i = 0; i < 4; ++i) {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS)
            << "run " << run << ": " << lastError();
        for (uint64_t frame = 1; frame <= 2; ++frame) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            ASSERT_EQ(gc.EventGetData(event, &data, &n, 5000), GC_ERR_SUCCESS) << lastError();
            EXPECT_EQ(bufferInfo<uint64_t>(data.BufferHandle, BUFFER_INFO_FRAMEID), frame);
            ASSERT_EQ(gc.DSQueueBuffer(ds_, data.BufferHandle), GC_ERR_SUCCESS) << lastError();
        }
        EXPECT_TRUE(streamInfo<bool8_t>(STREAM_INFO_IS_GRABBING));
    }
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

TEST_F(StandardConsumer, AnAnnouncementTheProducerCannotServeIsRefusedWithItsReason)
{
    BUFFER_HANDLE b = nullptr;
    // Sizes no address space holds: refused before any allocation, not cut to a smaller one.
    for (const uint64_t size : {~uint64_t{0}, uint64_t{1} << 63}) {
        EXPECT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, size, nullptr, &b), GC_ERR_OUT_OF_MEMORY) << size;
        EXPECT_NE(lastError().find(std::to_string(size)), std::string::npos) << lastError();
    }
    // The board writes whole words: an address off a 4-byte boundary cannot be programmed.
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    std::vector<uint32_t> memory(payload / 4 + 2);
    void* misaligned = reinterpret_cast<uint8_t*>(memory.data()) + 2;
    EXPECT_EQ(gc.DSAnnounceBuffer(ds_, misaligned, payload, nullptr, &b), GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(lastError().find("aligned to 4 bytes"), std::string::npos) << lastError();
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
    EXPECT_EQ(gc.DSAnnounceBuffer(ds_, memory.data(), payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
}

} // namespace

namespace {

// An acquisition program as a whole: a grab thread that keeps each image until the next one has
// come and gives back what it holds when none comes for a while, a control thread that starts
// (again, until the buffers of the last run are back), kills the grab thread's wait, discards the
// output queue and stops, round after round, and a third thread that writes the height all along.
// Each kill is taken in its own run.
TEST_F(StandardConsumer, GrabAndControlThreadsRunRoundAfterRoundWithoutOverrunRepeatOrLostKill)
{
    const int kRounds = vhtest::confidenceRounds(200, 60);
    constexpr size_t kBuffers = 4;
    const uint32_t high = readDevice32(kHeightRegister);
    const uint32_t low = high / 2;
    ASSERT_EQ(writeDevice32(kHeightRegister, low), GC_ERR_SUCCESS) << lastError();
    const size_t size = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    GuardedMemory memory(kBuffers, size);
    for (size_t i = 0; i < kBuffers; ++i) {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(gc.DSAnnounceBuffer(ds_, memory.buffer(i), size, nullptr, &b), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();

    std::atomic<bool> finished{false};
    std::atomic<uint64_t> taken{0}, aborts{0};
    std::atomic<int> faults{0};
    std::mutex faultMutex;
    std::string firstFault;
    const auto fault = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(faultMutex);
        if (faults++ == 0)
            firstFault = what;
    };
    const auto faultText = [&] {
        std::lock_guard<std::mutex> lock(faultMutex);
        return firstFault;
    };
    std::thread grabber([&] {
        BUFFER_HANDLE held = nullptr;
        const auto giveBack = [&] {
            if (held != nullptr && gc.DSQueueBuffer(ds_, held) != GC_ERR_SUCCESS)
                fault("a buffer given back was refused: " + lastError());
            held = nullptr;
        };
        for (;;) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            const GC_ERROR st = gc.EventGetData(event, &data, &n, 20);
            if (st == GC_ERR_ABORT) {
                ++aborts;
                if (finished)
                    break;
                continue;
            }
            if (st == GC_ERR_TIMEOUT) {
                giveBack();
                continue;
            }
            if (st != GC_ERR_SUCCESS)
                fault("a wait failed: " + lastError());
            else if (data.BufferHandle == held)
                fault("the buffer held was handed out again");
            giveBack();
            held = data.BufferHandle;
            ++taken;
        }
        giveBack();
    });
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (bool up = true; !done; up = !up)
            writeDevice32(kHeightRegister, up ? high : low);
    });
    uint64_t kills = 0;
    // However the rounds end, a failed one included, the threads end and are joined: a failure is
    // reported, never a terminate.
    const auto endThreads = [&] {
        if (writer.joinable()) {
            done = true;
            writer.join();
        }
        if (grabber.joinable()) {
            finished = true;
            EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
            ++kills;
            grabber.join();
        }
    };
    struct Joiner {
        std::function<void()> end;
        ~Joiner() { end(); }
    } joiner{endThreads};

    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        // Refused while the larger height is set or the last run's buffers are still out.
        GC_ERROR st = GC_ERR_ERROR;
        ASSERT_TRUE(pollUntil([&] {
            st = gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
            return st != GC_ERR_INVALID_BUFFER && st != GC_ERR_RESOURCE_IN_USE;
        })) << "round "
            << round << ": " << lastError() << " (grab thread's first fault: " << faultText() << ")";
        ASSERT_EQ(st, GC_ERR_SUCCESS) << lastError();
        const uint64_t before = taken.load();
        ASSERT_TRUE(pollUntil([&] { return taken.load() >= before + 2; })) << "round " << round;
        if (round % 3 == 0) {
            ASSERT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
            ++kills;
            // Taken in its own run: the grab thread waits again within its time-out, and a kill no
            // wait took does not outlive the run (the next start drops it).
            ASSERT_TRUE(pollUntil([&] { return aborts.load() == kills; })) << "round " << round;
        }
        if (round % 2 == 0) {
            ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS) << lastError();
        }
        ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(memory.bytesWrittenPastTheEnd(), 0u) << "round " << round;
    }
    done = true;
    writer.join();
    // Each kill ended one wait: none was lost, none ended two.
    EXPECT_EQ(aborts.load(), kills);
    endThreads();
    EXPECT_EQ(faults.load(), 0) << "first: " << faultText();
    EXPECT_EQ(aborts.load(), kills);
    EXPECT_EQ(writeDevice32(kHeightRegister, high), GC_ERR_SUCCESS) << lastError();
}

} // namespace

namespace {

// The grab thread gives back the buffer it holds just as the control thread stops: the buffer is
// queued, whichever comes first, and joins the next start; it is never refused as one the running
// acquisition cannot fill (the consumer would drop it, and every start after would wait for it).
TEST_F(StandardConsumer, ABufferGivenBackAsTheAcquisitionStopsIsQueuedForTheNextStart)
{
    const int kRounds = vhtest::confidenceRounds(300, 128);
    constexpr size_t kBuffers = 3;
    std::vector<BUFFER_HANDLE> buffers(kBuffers);
    announceAndQueue(buffers);
    ASSERT_FALSE(HasFatalFailure());
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    const auto take = [&](uint64_t timeoutMs) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t n = sizeof data;
        return gc.EventGetData(event, &data, &n, timeoutMs) == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
    };
    int refused = 0;
    std::string reason;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        // Every buffer is queued again here, by the grab thread's give-back or by the drain below.
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << "round " << round << ": " << lastError();
        const BUFFER_HANDLE held = take(5000);
        ASSERT_NE(held, nullptr) << "round " << round << ": " << lastError();
        StartLine line;
        GC_ERROR given = GC_ERR_SUCCESS;
        std::string givenError;
        // Display threads read the held image's address all along (the acquisition makes the
        // buffer ready for them under the lock a stop holds): the give-back often waits for that
        // lock while the stop begins.
        std::atomic<bool> shown{false};
        std::vector<std::thread> displays;
        for (int i = 0; i < 3; ++i)
            displays.emplace_back([&] {
                while (!shown) {
                    void* base = nullptr;
                    size_t n = sizeof base;
                    INFO_DATATYPE type = 0;
                    gc.DSGetBufferInfo(ds_, held, BUFFER_INFO_BASE, &type, &base, &n);
                }
            });
        std::thread grabber([&] {
            line.arriveAndWait();
            // The give-back lands before, during or after the stop as the rounds go on.
            for (int spin = round % 64; spin > 0; --spin)
                std::this_thread::yield();
            given = gc.DSQueueBuffer(ds_, held);
            if (given != GC_ERR_SUCCESS)
                givenError = lastError();
        });
        line.arriveAndWait();
        EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        grabber.join();
        shown = true;
        for (std::thread& display : displays)
            display.join();
        if (given != GC_ERR_SUCCESS && refused++ == 0) {
            reason = givenError;
        }
        // The frames of the run that were not taken: taken and given back.
        for (BUFFER_HANDLE b = take(0); b != nullptr; b = take(0))
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        if (given != GC_ERR_SUCCESS) {
            ASSERT_EQ(gc.DSQueueBuffer(ds_, held), GC_ERR_SUCCESS) << lastError();
        }
    }
    EXPECT_EQ(refused, 0) << "of " << kRounds << " give-backs; first: " << reason;
}

// A common consumer's stop: set a flag, kill the grab thread's wait, join the thread, which waits
// with a short time-out. When the thread has left on the flag before the kill, the kill finds no
// wait; it must not end the next run's first wait, nor the next run's grab thread with it.
TEST_F(StandardConsumer, AFlagKillJoinStopLeavesEveryRestartDeliveringImages)
{
    constexpr int kRuns = 50;
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    std::vector<BUFFER_HANDLE> buffers(3);
    for (BUFFER_HANDLE& b : buffers)
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    int silentRuns = 0;
    for (int run = 0; run < kRuns && !HasFailure(); ++run) {
        for (BUFFER_HANDLE b : buffers)
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
        std::atomic<bool> stop{false}, left{false};
        std::atomic<int> images{0};
        std::thread grabber([&] {
            while (!stop) {
                EVENT_NEW_BUFFER_DATA data{};
                size_t n = sizeof data;
                const GC_ERROR st = gc.EventGetData(event, &data, &n, 10);
                if (st == GC_ERR_SUCCESS) {
                    ++images;
                    gc.DSQueueBuffer(ds_, data.BufferHandle);
                } else if (st != GC_ERR_TIMEOUT) {
                    break; // the consumer's grab thread ends on an abort
                }
            }
            left = true;
        });
        pollUntil([&] { return images.load() > 0 || left.load(); });
        if (images.load() == 0)
            ++silentRuns;
        stop = true;
        EXPECT_TRUE(pollUntil([&] { return left.load(); }));
        EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
        grabber.join();
        ASSERT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(silentRuns, 0) << "of " << kRuns << " runs";
}

// A kill no wait took ends the next wait of the same run, and only that one; a flush of the event
// keeps it, a successful start drops it.
class KeptKill : public StandardConsumer, public ::testing::WithParamInterface<EVENT_TYPE> {
protected:
    GC_ERROR waitNoTime(EVENT_HANDLE event)
    {
        char data[2048];
        size_t n = sizeof data;
        return gc.EventGetData(event, data, &n, 0);
    }
};

TEST_P(KeptKill, EndsTheNextWaitOfItsRunOnlyOutlivesAFlushAndGoesWithAStart)
{
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    BUFFER_HANDLE buffer = nullptr;
    ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &buffer), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSQueueBuffer(ds_, buffer), GC_ERR_SUCCESS) << lastError();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, GetParam(), &event), GC_ERR_SUCCESS) << lastError();

    ASSERT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(waitNoTime(event), GC_ERR_ABORT);
    EXPECT_EQ(waitNoTime(event), GC_ERR_TIMEOUT);

    ASSERT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.EventFlush(event), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(waitNoTime(event), GC_ERR_ABORT) << "the flush dropped the kill";
    EXPECT_EQ(waitNoTime(event), GC_ERR_TIMEOUT);

    ASSERT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // A frame may already have come.
    EXPECT_NE(waitNoTime(event), GC_ERR_ABORT) << "the start kept the kill";
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

INSTANTIATE_TEST_SUITE_P(Events, KeptKill, ::testing::Values(EVENT_NEW_BUFFER, EVENT_ERROR, kModuleEvent),
                         [](const auto& info) { return eventName(info.param); });

// A consumer's stop while its grab thread is busy with a frame: stop, kill, flush the event, join.
// The kill finds no wait; the thread's next wait, which would wait forever, ends with it.
TEST_P(KeptKill, AStopKillFlushJoinEndsTheBusyGrabThreadsNextWait)
{
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    std::vector<BUFFER_HANDLE> buffers(3);
    for (BUFFER_HANDLE& b : buffers)
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
    EVENT_HANDLE newBuffer = nullptr, event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &newBuffer), GC_ERR_SUCCESS) << lastError();
    if (GetParam() == EVENT_NEW_BUFFER)
        event = newBuffer;
    else
        ASSERT_EQ(gc.GCRegisterEvent(ds_, GetParam(), &event), GC_ERR_SUCCESS) << lastError();
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        ASSERT_EQ(gc.DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
        std::atomic<bool> busy{false}, stopped{false};
        std::atomic<GC_ERROR> next{GC_ERR_SUCCESS};
        std::thread grabber([&] {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            if (gc.EventGetData(newBuffer, &data, &n, 10000) != GC_ERR_SUCCESS)
                return;
            busy = true; // with the frame until the consumer has stopped
            while (!stopped)
                std::this_thread::yield();
            char bytes[2048];
            n = sizeof bytes;
            // Infinite for the consumer; long enough here to tell a kill from a hang.
            next = gc.EventGetData(event, bytes, &n, 3000);
        });
        EXPECT_TRUE(pollUntil([&] { return busy.load(); })) << "no frame came";
        EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(gc.EventKill(event), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(gc.EventFlush(event), GC_ERR_SUCCESS) << lastError();
        stopped = true;
        grabber.join();
        EXPECT_EQ(next.load(), GC_ERR_ABORT) << "round " << round << ": the grab thread's wait did not end";
    }
}

// Every export may be called from any thread: two threads write and read the device port while a
// third reads the buffers' information and a grab thread takes and queues the frames.
TEST_F(StandardConsumer, PortAccessesAndBufferInformationFromSeveralThreadsDuringAGrab)
{
    constexpr uint64_t kStreamSelector = 0x03EC, kStreamId = 0x03F0;
    constexpr uint64_t kFrames = 200;
    const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
    std::vector<BUFFER_HANDLE> buffers(4);
    for (BUFFER_HANDLE& b : buffers) {
        ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(gc.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(gc.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();

    std::atomic<bool> done{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!done) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            const GC_ERROR st = gc.EventGetData(event, &data, &n, 100);
            if (st == GC_ERR_SUCCESS) {
                ++frames;
                if (gc.DSQueueBuffer(ds_, data.BufferHandle) != GC_ERR_SUCCESS)
                    ++faults;
            } else if (st != GC_ERR_TIMEOUT) {
                ++faults;
            }
        }
    });
    for (int writer = 0; writer < 2; ++writer)
        threads.emplace_back([&] {
            while (!done) {
                uint32_t selector = 0;
                size_t n = sizeof selector;
                char id[256] = {};
                size_t idSize = sizeof id;
                if (gc.GCWritePort(dev_, kStreamSelector, &selector, &n) != GC_ERR_SUCCESS ||
                    gc.GCReadPort(dev_, kStreamId, id, &idSize) != GC_ERR_SUCCESS ||
                    std::string(id) != "Stream #1")
                    ++faults;
            }
        });
    threads.emplace_back([&] {
        while (!done)
            for (BUFFER_HANDLE b : buffers)
                for (const BUFFER_INFO_CMD cmd :
                     {BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_FRAMEID, BUFFER_INFO_TIMESTAMP, BUFFER_INFO_WIDTH,
                      BUFFER_INFO_HEIGHT, BUFFER_INFO_PIXELFORMAT, BUFFER_INFO_NEW_DATA,
                      BUFFER_INFO_IS_QUEUED}) {
                    uint64_t value = 0;
                    size_t n = sizeof value;
                    INFO_DATATYPE type = 0;
                    if (gc.DSGetBufferInfo(ds_, b, cmd, &type, &value, &n) != GC_ERR_SUCCESS ||
                        (cmd == BUFFER_INFO_SIZE_FILLED && value != 0 && value != payload))
                        ++faults;
                }
    });
    EXPECT_TRUE(pollUntil([&] { return frames.load() >= kFrames; })) << frames.load() << " frames";
    done = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(gc.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

} // namespace
