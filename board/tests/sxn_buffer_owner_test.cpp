// Who has each capture buffer, run by run, as a client sees it: a buffer held over a start, which the
// board skips, gets without the buffer-ready interrupt, a ring the memory cannot hold, and a
// close refused from within a call on the channel, which must leave the run as it was.
#include "sxn_camera_fixture.h"
#include "sxn_dma.h"
#include "vh_own_process.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace sxntest;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> g_readyBits{0};
void countReady(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_readyBits;
}

// What a callback does once, on the event thread, while a start on another thread stops the run
// (the start's stop waits for it): it waits for the engine to go off, then gets the next buffer or
// sets a value without a commit, and returns.
enum Meanwhile : int { kNothing, kGetBuffer, kSetBufferCount, kSetTapDirection, kSetPeriodAndGetBuffer };
std::atomic<int> g_meanwhile{kNothing};
std::atomic<bool> g_meanwhileBegun{false};
std::atomic<uint32_t> g_meanwhileHandle{0};
std::atomic<ZHC_Buffer*> g_meanwhileGot{nullptr};
std::atomic<int> g_meanwhileStatus{0};
std::atomic<int> g_callbackUs{0}; // how long each call of actWhileStopping takes
void actWhileStopping(uint32_t, uint32_t bits, void*)
{
    if (bits & ZNX_INTRPT_BUFFER_READY)
        ++g_readyBits;
    if (const int us = g_callbackUs.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    const int what = g_meanwhile.exchange(kNothing);
    if (what == kNothing)
        return;
    g_meanwhileBegun = true;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (vhkd::vboard::acquisitionStats(0, 0).running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const ZnxHandle h = g_meanwhileHandle.load();
    ZnxStatus st = ZNX_STATUS_OK;
    if (what == kSetPeriodAndGetBuffer) {
        uint64_t period = 4000;
        if ((st = ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS, &period)) != ZNX_STATUS_OK) {
            g_meanwhileStatus = st;
            return;
        }
    }
    if (what == kGetBuffer || what == kSetPeriodAndGetBuffer) {
        ZHC_Buffer* b = nullptr;
        st = ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &b);
        g_meanwhileGot = b;
    } else {
        uint32_t value = what == kSetBufferCount ? 0x7FFFFFFFu : 0x1234u;
        st = ZNX_ParameterSet(h, what == kSetBufferCount ? ZNX_ACQ_NUM_BUFFERS : ZNX_CAM_VTAP_DIR, &value);
    }
    g_meanwhileStatus = st;
}

class BufferOwner : public CameraTest {
protected:
    // The next filled buffer (polled: in blocking mode a get while the board runs hands out only
    // what it has filled), as its record.
    static void takeFilled(ZnxHandle h, ZHC_Buffer** buffer)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, buffer) != 0) {
            ASSERT_LT(Clock::now(), deadline) << "no buffer filled: " << lastReport();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Gets and releases `count` buffers: each the one after the last in ring order, past `skipped`
    // (a buffer the run leaves out). Free-running (`ordered` false), a board that laps a slow client
    // hands out what it filled last: only the first buffer and the skipped one are judged.
    static void consume(ZnxHandle h, int count, ZHC_Buffer* expectFirst, const ZHC_Buffer* skipped = nullptr,
                        bool ordered = true)
    {
        ZHC_Buffer* last = nullptr;
        for (int i = 0; i < count; ++i) {
            ZHC_Buffer* b = nullptr;
            ASSERT_NO_FATAL_FAILURE(takeFilled(h, &b)) << "buffer " << i;
            EXPECT_NE(b, skipped) << "a buffer held over the start handed out, buffer " << i;
            if (i == 0 && expectFirst != nullptr) {
                EXPECT_EQ(b, expectFirst) << "the new run's first fill";
            }
            if (ordered && last != nullptr) {
                ZHC_Buffer* next = last->psNext == skipped ? last->psNext->psNext : last->psNext;
                EXPECT_EQ(b, next) << "ring order, buffer " << i;
            }
            last = b;
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0) << lastReport();
        }
    }
    // Both channels of a board of two cameras, rings of three, frames every 0.2 ms.
    void openTwoChannels(ZnxHandle* a, ZnxHandle* b)
    {
        configure({Board{0, {"CameraLink", "CameraLink"}}});
        *a = openCamera(3, 0);
        *b = openCamera(3, 0, ZNX_CHANNEL_NUMBER_2);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        vhkd::vboard::setFrameInterval(0, 1, 200000);
    }
    // The client's images as ZNX_DST_PTRS_VIRT takes them: address and context each, ended by a null
    // entry.
    static std::vector<uint64_t> virtualList(std::vector<std::vector<uint8_t>>& images)
    {
        std::vector<uint64_t> list;
        for (auto& image : images) {
            list.push_back(reinterpret_cast<uint64_t>(image.data()));
            list.push_back(0);
        }
        list.push_back(0);
        list.push_back(0);
        return list;
    }
    // Whether three more buffer-ready events reach countReady (polled, generous deadline).
    static bool threeFramesRun()
    {
        const uint32_t ready = g_readyBits.load();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (g_readyBits.load() < ready + 3) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // A run of a ring of three whose first two buffers the client holds over the run's start, with
    // actWhileStopping as its callback and frame-lost events on: the board's path is the third alone,
    // which in blocking mode it has filled when this returns (it then loses frames).
    static void runWithTwoHeld(ZnxHandle h, uint32_t blocking, ZHC_Buffer* (&held)[3], ZHC_Buffer** third)
    {
        auto start = [h](uint32_t op) {
            return ZNX_StreamRead(h, op, reinterpret_cast<void*>(&actWhileStopping));
        };
        uint32_t lost = ZNX_INTRPT_FRAME_LOST;
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &lost), 0) << lastReport();
        ASSERT_EQ(start(ZNX_START), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held[0]));
        ASSERT_EQ(start(ZNX_START_IMMEDIATELY), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held[1]));
        ASSERT_NE(held[0], held[1]);
        const uint64_t lostBefore = vhkd::vboard::acquisitionStats(0, 0).framesLost;
        ASSERT_EQ(start(ZNX_START_IMMEDIATELY), 0) << lastReport();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (blocking && (vhkd::vboard::acquisitionStats(0, 0).framesLost <= lostBefore ||
                            vhkd::vboard::acquisitionStats(0, 0).credits != 0)) {
            ASSERT_LT(Clock::now(), deadline) << "the board kept filling";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *third = held[0]->psNext == held[1] ? held[1]->psNext : held[0]->psNext;
    }
    // After a start that failed: a commit (which writes every register again after the failed one)
    // neither turns the engine on nor hands the board credits; the buffers are the client's to unlock
    // as after a stop, and a start runs.
    static void expectStoppedAndStartable(ZnxHandle h)
    {
        uint64_t period = 3000;
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS | ZNX_PARAM_FLAG_COMMIT, &period), 0)
            << lastReport();
        uint32_t control = 0;
        ASSERT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, 0x40000, control));
        EXPECT_EQ(control & 1u, 0u) << "the engine runs after a failed start";
        EXPECT_FALSE(vhkd::vboard::acquisitionStats(0, 0).running);
        EXPECT_EQ(get32(h, ZNX_ACQ_STATUS), static_cast<uint32_t>(ZNX_ACQ_STATUS_IDLE));
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        EXPECT_TRUE(threeFramesRun()) << "the start after the failed one";
    }
};

// A ring of three, blocking and free-running: a buffer got in one run and held over a stop and a
// start is the client's until released. The board skips it for that whole run (it once wrote the
// next frame into it, and a get then found the frame gone); the run hands out its other buffers in
// ring order, also after the held one is released by name there; from the next start on it is the
// board's again. A start that would leave the board no buffer at all is refused, the run going on.
TEST_F(BufferOwner, BufferHeldOverAStartIsSkippedByTheBoard)
{
    for (uint32_t blocking : {1u, 0u})
        for (int heldIndex : {0, 1}) {
            SCOPED_TRACE("blocking " + std::to_string(blocking) + ", held buffer " +
                         std::to_string(heldIndex));
            ZnxHandle h = openCamera(3, blocking);
            vhkd::vboard::setFrameInterval(0, 0, 200000);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
            ZHC_Buffer* first = nullptr;
            ZHC_Buffer* held = nullptr;
            for (int i = 0; i <= heldIndex; ++i) {
                ZHC_Buffer* b = nullptr;
                ASSERT_NO_FATAL_FAILURE(takeFilled(h, &b));
                if (i == 0)
                    first = b;
                if (i < heldIndex) {
                    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0);
                }
                held = b;
            }
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            const void* heldData = SXN_ZhcBufferData(held);
            vhkd::vboard::countHostWrites(true);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
            ZHC_Buffer* runFirst = first == held ? first->psNext : first;
            ASSERT_NO_FATAL_FAILURE(consume(h, 6, runFirst, held, blocking == 1));
            EXPECT_EQ(vhkd::vboard::hostWrites(heldData, uint64_t(kWidth) * kHeight), 0u)
                << "the board wrote the buffer held over the start";
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0) << lastReport();
            ASSERT_NO_FATAL_FAILURE(consume(h, 6, nullptr, held, blocking == 1));
            vhkd::vboard::countHostWrites(false);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            // The next run has it again, from the ring's first buffer.
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
            ASSERT_NO_FATAL_FAILURE(consume(h, 6, first, nullptr, blocking == 1));
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            ASSERT_EQ(ZNX_Close(&h), 0);
            destroyHandles();
        }

    // A ring of one, its buffer held: the start is refused before it ends the run.
    ZnxHandle h = openCamera(1, 0);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    ZHC_Buffer* b = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeFilled(h, &b));
    clearReports();
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), ZNX_STATUS_BUSY);
    EXPECT_TRUE(reported("Every ZHC Buffer is Held by the Client")) << lastReport();
    const uint64_t captured = vhkd::vboard::acquisitionStats(0, 0).framesCaptured;
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, captured + 3, 60000)) << "the refused start ended the run";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&h), 0);
}

// The ring learns each fill from the board whatever interrupts the client asked for: blocking gets
// succeed with the frame-end interrupt only, and with interrupts off (they were refused for good
// while only a buffer-ready event booked a fill); the callback sees no buffer-ready bit it did not
// ask for.
TEST_F(BufferOwner, GetsFindTheFillsWithoutTheBufferReadyInterrupt)
{
    struct Case {
        const char* name;
        uint32_t clear;
        uint32_t set;
    } cases[] = {
        {"frame end only", ZNX_INTRPT_BUFFER_READY, ZNX_INTRPT_FRAME_END},
        {"interrupts off", ZNX_INTRPT_BUFFER_READY | ZNX_INTRPT_GLOBAL_ENABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(3, 1);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        uint32_t bits = c.clear;
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_CLR, &bits), 0);
        bits = c.set;
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bits), 0) << lastReport();
        g_readyBits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(consume(h, 9, nullptr));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        EXPECT_EQ(g_readyBits.load(), 0u);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

// A ring larger than the machine's memory can hold is refused before anything is allocated, and
// the refused commit changes nothing: the ring of three stays, and runs. Its images count (a ring of
// few large images was once weighed by its records alone and filled the memory).
TEST_F(BufferOwner, RingTheMemoryCannotHoldIsRefusedAndChangesNothing)
{
    const uint64_t memory =
        std::min<uint64_t>(uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGESIZE)),
                           std::numeric_limits<size_t>::max());
    struct Case {
        const char* name;
        uint32_t side; // square images of 8-bit pixels
        uint32_t buffers;
    } cases[] = {
        {"a count no memory holds", kWidth, 0x7FFFFFFFu},
        {"twice the memory in 1 MB images", 1024,
         static_cast<uint32_t>(std::min<uint64_t>(memory / (1u << 20) * 2, 0x7FFFFFFFu))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(3, 1);
        for (uint32_t p : {ZNX_CAM_ACTIVE_XLENGTH, ZNX_CAM_ACTIVE_YLENGTH, ZNX_ROI_XLENGTH, ZNX_ROI_YLENGTH})
            ASSERT_EQ(set32(h, p, c.side), 0) << lastReport();
        EXPECT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, c.buffers), ZNX_STATUS_NO_MEMORY);
        EXPECT_TRUE(reported("exceeds the Memory of the Machine")) << lastReport();
        EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), 3u);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ZHC_Buffer* b = nullptr;
        ASSERT_NO_FATAL_FAILURE(takeFilled(h, &b));
        EXPECT_EQ(b->psNext->psNext->psNext, b) << "a ring of three";
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        // A ring that fits is built as before.
        EXPECT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, 5), 0) << lastReport();
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

// What the process has mapped, in bytes.
uint64_t mappedBytes()
{
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
}

// A ring is judged from its sizes before any of it is allocated or let go: against the process's
// address-space limit as against the machine's memory, and a ring of the client's images against
// the pointers the client gave. Each refusal comes at once, and the ring as it stood still runs
// without a commit (a refusal after the old ring went left none). In a process of its own: the
// limit is the process's.
TEST_F(BufferOwner, RingIsJudgedFromItsSizesBeforeAnythingGoes)
{
    utsname machine{};
    if (::uname(&machine) == 0 && std::string(machine.machine).find("86") != std::string::npos &&
        std::string(machine.machine) != "x86_64")
        GTEST_SKIP() << "a 32-bit program run by an emulator (" << machine.machine
                     << ") does not see its own address-space limit";
    vhtest::inOwnProcess([this] {
        constexpr uint32_t kSide = 8192; // 64 MiB images of 8-bit pixels
        std::vector<std::vector<uint8_t>> images(3, std::vector<uint8_t>(uint64_t(kWidth) * kHeight));
        std::vector<uint64_t> pointers = virtualList(images); // three images of the client's
        struct Case {
            const char* name;
            bool client;      // the client's images, three of them
            uint32_t side;    // square images
            uint32_t buffers; // the ring asked for
            ZnxStatus status;
            const char* report;
        } cases[] = {
            {"ten images beyond the address-space limit", false, kSide, 10, ZNX_STATUS_NO_MEMORY,
             "exceeds the Memory of the Machine"},
            {"more buffers than the client gave images", true, kWidth, 3000000, ZNX_STATUS_BAD_VALUE,
             "Invalid Virtual Image Buffer Pointer Specified"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ZnxHandle h = openCamera(3, 0);
            if (c.client) {
                ASSERT_EQ(set32(h, ZNX_BUF_DST_XLENGTH, kWidth), 0) << lastReport();
                ASSERT_EQ(set32(h, ZNX_BUF_DST_YLENGTH, kHeight), 0) << lastReport();
                ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, pointers.data()), 0) << lastReport();
                ASSERT_EQ(set32(h, ZNX_DST_PTR_TYPE | ZNX_PARAM_FLAG_COMMIT, ZNX_DST_PTR_USER_VIRT), 0)
                    << lastReport();
            }
            for (uint32_t p :
                 {ZNX_CAM_ACTIVE_XLENGTH, ZNX_CAM_ACTIVE_YLENGTH, ZNX_ROI_XLENGTH, ZNX_ROI_YLENGTH})
                ASSERT_EQ(set32(h, p, c.side), 0) << lastReport();
            // Room for five of the images asked for, beside what the process has mapped.
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            const rlimit limited{mappedBytes() + 5 * uint64_t(kSide) * kSide, RLIM_INFINITY};
            ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
            clearReports();
            const auto asked = Clock::now();
            const ZnxStatus st = set32(h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, c.buffers);
            const auto took = Clock::now() - asked;
            ASSERT_EQ(::setrlimit(RLIMIT_AS, &unlimited), 0);
            EXPECT_EQ(st, c.status) << lastReport();
            EXPECT_TRUE(reported(c.report)) << lastReport();
            // Judged, not tried: a bound only against a load that froze allocating the ring.
            EXPECT_LT(took, std::chrono::seconds(60));
            EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), 3u);
            for (uint32_t p :
                 {ZNX_CAM_ACTIVE_XLENGTH, ZNX_CAM_ACTIVE_YLENGTH, ZNX_ROI_XLENGTH, ZNX_ROI_YLENGTH})
                ASSERT_EQ(set32(h, p, kWidth), 0) << lastReport();
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, nullptr), 0)
                << "the ring of three went: " << lastReport();
            ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 60000));
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            ASSERT_EQ(ZNX_Close(&h), 0);
            destroyHandles();
        }
    });
}

// A start whose own commit is refused (values the board refuses, a ring that cannot be built), or that
// would build a new ring while the client holds every buffer of the one in force, is
// refused before it ends the running run: the run goes on, to its callback.
TEST_F(BufferOwner, StartWhoseCommitIsRefusedLeavesTheRunGoing)
{
    struct Case {
        const char* name;
        uint32_t param, value;
        ZnxStatus status;
        uint32_t buffers = 3;
        bool holdAll = false; // the client holds every buffer of the ring in force
    } cases[] = {
        {"a ring no memory holds", ZNX_ACQ_NUM_BUFFERS, 0x7FFFFFFFu, ZNX_STATUS_NO_MEMORY},
        {"a tap direction the board does not know", ZNX_CAM_VTAP_DIR, 0x1234u, ZNX_STATUS_BAD_PARAMETER},
        // The ring the commit would build is not held, but the client holds the one in force.
        {"a new ring while the client holds every buffer", ZNX_ACQ_NUM_BUFFERS, 3, ZNX_STATUS_BUSY, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(c.buffers, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ZHC_Buffer* held = nullptr;
        if (c.holdAll) {
            ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held));
        }
        ASSERT_EQ(set32(h, c.param, c.value), 0) << lastReport();
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), c.status);
        const uint64_t captured = vhkd::vboard::acquisitionStats(0, 0).framesCaptured;
        const uint32_t ready = g_readyBits.load();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (vhkd::vboard::acquisitionStats(0, 0).framesCaptured < captured + 3 ||
               g_readyBits.load() < ready + 3) {
            ASSERT_LT(Clock::now(), deadline) << "the refused start ended the run";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (held != nullptr) {
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0);
        }
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

// Every step of a commit that refuses values (its serial line settings too), asked where a commit would
// change something: a start while a run goes on, a commit while it goes on, and a commit while stopped with a
// buffer held. The start's and the stopped commit's would also build another ring (a buffer count set before
// them), so a refusal found only after the build would let the ring go. One judgement of the commit, by the
// commit's own steps run as a trial, finds each refusal first: the client is told the step's own reason, the
// run goes on, and the ring and the buffer held stay as they were.
TEST_F(BufferOwner, EveryRefusingStepOfACommitIsFoundBeforeAnythingChanges)
{
    struct Step {
        const char* name;
        uint32_t param, value;
        const char* reason;
    } steps[] = {
        {"tap geometry mapping", ZNX_CAM_VTAP_DIR, 0x1234u, "Unsupported ZNX_CAM_VTAP_DIR Value"},
        {"camera type", ZNX_CAM_TYPE, 0x1234u, "Invalid Camera Type"},
        {"camera data source", ZNX_DATASRC, 0x1234u, "Unknown Camera Data Source Setting"},
        {"data path bit shift", ZNX_BIT_SHIFT, 40, "The overall bit shift value"},
        {"channel synchronisation", ZNX_CHAN_SYNC_MODE, 0x1234u, "Invalid Settings for ChanSyncMode"},
        {"region X offset", ZNX_ROI_SRC_XOFFSET, 900, "Source ROI X Offset (900) Exceeds Active Area (320)"},
        {"region Y offset", ZNX_ROI_SRC_YOFFSET, 700, "Source ROI Y Offset (700) Exceeds Active Area (240)"},
        {"image time-stamp mode", ZNX_IMAGE_TIMESTAMP_MODE, 0x1234u, "Unknown Image Timestamp Mode Setting"},
        // The walk each buffer's DMA program is made by: an image placed past the end of the library's
        // buffer, or where the board cannot start a transfer.
        {"destination X offset past the buffer", ZNX_ROI_DST_XOFFSET, 64, "Scatter-Gather Table Overrun"},
        {"destination X offset past a page", ZNX_ROI_DST_XOFFSET, 4096, "Scatter-Gather Table Overrun"},
        {"destination X offset off the transfer size", ZNX_ROI_DST_XOFFSET, 3,
         "Invalid Transfer Start Address Alignment"},
        {"buffer fill mode", ZNX_ACQ_BUFFER_MEMSET_MODE, 9, "Unexpected ZNX_ACQ_BUFFER_MEMSET_MODE"},
        {"ring of no buffers", ZNX_ACQ_NUM_BUFFERS, 0, "Must Create at Least 1 Buffer"},
        {"ring no memory holds", ZNX_ACQ_NUM_BUFFERS, 0x7FFFFFFFu, "exceeds the Memory of the Machine"},
        {"buffer subsampling", ZNX_ACQ_XSUB, 0x1234u, "SubSampling"},
        {"destination pointer type", ZNX_DST_PTR_TYPE, 0x1234u, "0x00001234"},
        {"program chain start", ZNX_ACQ_BUFFER_START, 0, "0 == uiAcqBufferStart"},
        {"trigger multiplier", ZNX_CAMTRIG_MULTIPLIER, 0, "Camera Trigger Multiplier"},
        {"frame grabber trigger mode", ZNX_FGTRIG_MODE, 0x1234u,
         "Unknown Frame Grabber Trigger Mode Setting"},
        {"timer period", ZNX_TIMERA1_PERIOD, 0xFFFFFFFFu, "Timer A1 Period"},
        // The serial line's settings are set last, after the ring's build.
        {"serial line rate", ZNX_COMMS_SPEED, 12345, "Baud rate setting not recognised"},
        {"serial line stop bits", ZNX_COMMS_STOP, ZNX_COMMS_STOP_1_5, "Stop bits setting not recognised"},
    };
    enum class Where { StartWhileRunning, CommitWhileRunning, CommitWhileStoppedHolding };
    for (const Step& step : steps) {
        for (Where where :
             {Where::StartWhileRunning, Where::CommitWhileRunning, Where::CommitWhileStoppedHolding}) {
            SCOPED_TRACE(std::string(step.name) + ", " +
                         (where == Where::StartWhileRunning    ? "start while running"
                          : where == Where::CommitWhileRunning ? "commit while running"
                                                               : "commit while stopped, a buffer held"));
            ZnxHandle h = openCamera(3, 0);
            vhkd::vboard::setFrameInterval(0, 0, 200000);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
            ASSERT_TRUE(threeFramesRun());
            ZHC_Buffer* held = nullptr;
            uint8_t heldByte = 0;
            if (where == Where::CommitWhileStoppedHolding) {
                ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held));
                ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
                heldByte = *static_cast<volatile uint8_t*>(SXN_ZhcBufferData(held));
            }
            // While the run goes on, a commit that would build another ring is refused as busy before
            // its values are judged, as ever: there the row commits its value alone.
            const bool ringToBuild = where != Where::CommitWhileRunning;
            if (ringToBuild) {
                ASSERT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 4), 0);
            }
            clearReports();
            ZnxStatus st = 0;
            if (where == Where::StartWhileRunning) {
                ASSERT_EQ(set32(h, step.param, step.value), 0) << lastReport();
                st = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
            } else {
                st = set32(h, step.param | ZNX_PARAM_FLAG_COMMIT, step.value);
            }
            EXPECT_NE(st, 0);
            if (st != ZNX_STATUS_BUSY || where != Where::CommitWhileRunning) {
                EXPECT_TRUE(reported(step.reason)) << "told " << lastReport();
            }
            if (where != Where::CommitWhileStoppedHolding) {
                EXPECT_TRUE(threeFramesRun()) << "the refusal ended the run";
            } else {
                // The held buffer is the client's as before: its memory readable, its release taken,
                // and the ring in force runs without a commit.
                EXPECT_EQ(*static_cast<volatile uint8_t*>(SXN_ZhcBufferData(held)), heldByte);
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0) << lastReport();
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, reinterpret_cast<void*>(&countReady)), 0)
                    << "the ring went: " << lastReport();
                EXPECT_TRUE(threeFramesRun());
            }
            // A value set without commit stays asked for; one refused at its commit is put back.
            const bool setAlone = where == Where::StartWhileRunning && step.param == ZNX_ACQ_NUM_BUFFERS;
            EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), setAlone ? step.value : ringToBuild ? 4u : 3u);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            ASSERT_EQ(ZNX_Close(&h), 0);
            destroyHandles();
        }
    }
}

// The client's own images (four of 320 x 240) that no longer hold the image where the values place it:
// the walk each buffer's DMA program is made by refuses them, and it is run before the ring goes. A
// start while running is refused with the run going on; a commit while stopped with a buffer held is
// refused with the buffer still the client's, its bytes as they were (it was once freed).
TEST_F(BufferOwner, ClientImagesTheValuesNoLongerFitAreRefusedBeforeTheRingGoes)
{
    std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(uint64_t(kWidth) * kHeight));
    std::vector<uint64_t> pointers = virtualList(images);
    struct Case {
        uint32_t param, value;
        const char* reason;
    } cases[] = {
        {ZNX_BUF_DST_XLENGTH, 100, "Scatter-Gather Table Overrun"},
        {ZNX_BUF_DST_XLENGTH, 200, "Scatter-Gather Table Overrun"},
        {ZNX_BUF_DST_XLENGTH, 322, "Scatter-Gather Table Overrun"},
        {ZNX_BUF_DST_YLENGTH, 100, "Scatter-Gather Table Overrun"},
        {ZNX_ACQ_IMAGES_PER_BUFFER, 2, "Scatter-Gather Table Overrun"},
        {ZNX_ROI_DST_XOFFSET, 3, "Invalid Transfer Start Address Alignment"},
        {ZNX_ROI_DST_XOFFSET, 4, "Scatter-Gather Table Overrun"},
        {ZNX_ROI_DST_XOFFSET, 64, "Scatter-Gather Table Overrun"},
    };
    for (const Case& c : cases)
        for (bool running : {true, false}) {
            SCOPED_TRACE(std::to_string(c.param) + " = " + std::to_string(c.value) +
                         (running ? ", start while running" : ", commit while stopped, a buffer held"));
            ZnxHandle h = openCamera(4, 0);
            ASSERT_EQ(set32(h, ZNX_BUF_DST_XLENGTH, kWidth), 0);
            ASSERT_EQ(set32(h, ZNX_BUF_DST_YLENGTH, kHeight), 0);
            ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, pointers.data()), 0) << lastReport();
            ASSERT_EQ(set32(h, ZNX_DST_PTR_TYPE | ZNX_PARAM_FLAG_COMMIT, ZNX_DST_PTR_USER_VIRT), 0)
                << lastReport();
            vhkd::vboard::setFrameInterval(0, 0, 200000);
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
            ASSERT_TRUE(threeFramesRun());
            ZHC_Buffer* held = nullptr;
            std::vector<uint8_t> heldBytes;
            if (!running) {
                ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held));
                ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
                const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(held));
                heldBytes.assign(data, data + uint64_t(kWidth) * kHeight);
            }
            clearReports();
            ZnxStatus st = 0;
            if (running) {
                ASSERT_EQ(set32(h, c.param, c.value), 0);
                st = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
            } else {
                st = set32(h, c.param | ZNX_PARAM_FLAG_COMMIT, c.value);
            }
            EXPECT_EQ(st, ZNX_STATUS_BAD_PARAMETER);
            EXPECT_TRUE(reported(c.reason)) << "told " << lastReport();
            if (running) {
                EXPECT_TRUE(threeFramesRun()) << "the refusal ended the run";
            } else {
                const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(held));
                EXPECT_TRUE(std::equal(heldBytes.begin(), heldBytes.end(), data)) << "the held image changed";
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0) << lastReport();
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, reinterpret_cast<void*>(&countReady)), 0)
                    << "the ring went: " << lastReport();
                EXPECT_TRUE(threeFramesRun());
            }
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            ASSERT_EQ(ZNX_Close(&h), 0);
            destroyHandles();
        }
}

// A rebuild (a ring of three asked to become four) that the machine fails for its resources, at each
// of the requests it makes of that kind: the locks of the images' pages, of the DMA programs' pages,
// and the memory limits every lock reads first. Nothing of it can be tried in advance; the new ring is
// built beside the old and the failure leaves the old one, library or client images alike: a start
// while running is refused and the run it ended goes on there (and runs again from
// ZNX_START_IMMEDIATELY after a stop); a commit while
// stopped with a buffer held is refused with the buffer still the client's, its bytes as they were.
TEST_F(BufferOwner, RebuildTheMachineFailsLeavesTheOldRingAndTheHeldBuffer)
{
    std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(uint64_t(kWidth) * kHeight));
    std::vector<uint64_t> pointers = virtualList(images);
    const uint32_t kinds[] = {vhkd::ioctl::MemoryLockImage, vhkd::ioctl::MemoryLockRisc, vhkd::ioctl::DmaInfo};
    // One channel running a ring of three (the client's images or the library's), at a step: a buffer
    // held and the run stopped, or the run going.
    auto open = [&](bool client, bool running, ZHC_Buffer** held, std::vector<uint8_t>* heldBytes) {
        ZnxHandle h = openCamera(3, 0);
        if (client) {
            EXPECT_EQ(set32(h, ZNX_BUF_DST_XLENGTH, kWidth), 0);
            EXPECT_EQ(set32(h, ZNX_BUF_DST_YLENGTH, kHeight), 0);
            EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, pointers.data()), 0) << lastReport();
            EXPECT_EQ(set32(h, ZNX_DST_PTR_TYPE | ZNX_PARAM_FLAG_COMMIT, ZNX_DST_PTR_USER_VIRT), 0)
                << lastReport();
        }
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        EXPECT_TRUE(threeFramesRun());
        if (!running) {
            takeFilled(h, held);
            EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
            const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(*held));
            heldBytes->assign(data, data + uint64_t(kWidth) * kHeight);
        }
        return h;
    };
    // The rebuild: a start while running, a commit while stopped.
    auto rebuild = [](ZnxHandle h, bool running) {
        if (!running)
            return set32(h, ZNX_ACQ_NUM_BUFFERS | ZNX_PARAM_FLAG_COMMIT, 4);
        EXPECT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 4), 0);
        return ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
    };
    for (bool client : {false, true})
        for (bool running : {true, false})
            for (uint32_t kind : kinds) {
                SCOPED_TRACE(std::string(client ? "client images" : "library buffers") +
                             (running ? ", start while running" : ", commit while stopped, a buffer held") +
                             ", request 0x" + std::to_string(kind));
                // The requests of that kind a rebuild makes.
                size_t requests = 0;
                {
                    ZHC_Buffer* held = nullptr;
                    std::vector<uint8_t> bytes;
                    ZnxHandle h = open(client, running, &held, &bytes);
                    const size_t before = vhkd::vboard::requestCount("vhldma0_0", kind);
                    ASSERT_EQ(rebuild(h, running), 0) << lastReport();
                    requests = vhkd::vboard::requestCount("vhldma0_0", kind) - before;
                    ZNX_StreamRead(h, ZNX_STOP, nullptr);
                    ASSERT_EQ(ZNX_Close(&h), 0);
                    destroyHandles();
                }
                ASSERT_GT(requests, 0u);
                for (size_t k = 0; k < requests; k += std::max<size_t>(1, requests / 4)) {
                    SCOPED_TRACE("failing request " + std::to_string(k) + " of " + std::to_string(requests));
                    ZHC_Buffer* held = nullptr;
                    std::vector<uint8_t> heldBytes;
                    ZnxHandle h = open(client, running, &held, &heldBytes);
                    ASSERT_FALSE(HasFatalFailure());
                    clearReports();
                    vhkd::vboard::injectFault(
                        {"vhldma0_0", kind, vhkd::status::NoMemory, -1, 1, static_cast<uint32_t>(k)});
                    const ZnxStatus st = rebuild(h, running);
                    vhkd::vboard::clearFaults();
                    EXPECT_NE(st, 0) << "the fault failed nothing";
                    EXPECT_FALSE(reports().empty()) << "the failure is said";
                    if (!running) {
                        const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(held));
                        EXPECT_TRUE(std::equal(heldBytes.begin(), heldBytes.end(), data))
                            << "the held image changed";
                        EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0) << "the held buffer went";
                    } else {
                        // The start that failed left the run it ended going on, on the old ring.
                        EXPECT_TRUE(threeFramesRun()) << "the failed start ended the run";
                        EXPECT_TRUE(vhkd::vboard::acquisitionStats(0, 0).running);
                    }
                    EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
                    EXPECT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, reinterpret_cast<void*>(&countReady)), 0)
                        << "the old ring went: " << lastReport();
                    EXPECT_TRUE(threeFramesRun());
                    ZHC_Buffer* b = nullptr;
                    ASSERT_NO_FATAL_FAILURE(takeFilled(h, &b));
                    int ring = 1;
                    for (ZHC_Buffer* n = b->psNext; n != b && ring < 10; n = n->psNext)
                        ++ring;
                    EXPECT_EQ(ring, 3) << "the ring in force is not the old one";
                    EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0);
                    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
                    ASSERT_EQ(ZNX_Close(&h), 0);
                    destroyHandles();
                }
            }
}

// A set refused without a commit (a read-only parameter, a value the parameter cannot hold) puts back
// only what it could have changed, the values asked for, under the parameter lock: the values to apply
// and applied, which the event thread reads under the ring lock while it dispatches the run's events,
// are left alone (ThreadSanitizer sees any write of them here).
TEST_F(BufferOwner, ASetRefusedWithoutCommitWritesNothingTheEventThreadReads)
{
    ZnxHandle h = openCamera(3, 0);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    for (int i = 0; i < 200; ++i) {
        EXPECT_NE(set32(h, ZNX_REV_SW_MAJOR, 9), 0);
        EXPECT_NE(set32(h, ZNX_IO_TTLOUT_CH1, 0x3F000001u), 0);
        if (i % 50 == 0) {
            EXPECT_TRUE(threeFramesRun());
        }
    }
    EXPECT_TRUE(threeFramesRun());
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&h), 0);
}

// A start that the board itself fails (a register write of it refused, at whichever of its writes)
// leaves the channel cleanly stopped and says so: the engine off, no run armed, and no later commit
// turns the engine on or gives the board credits; the next start runs as ever. A failure that the
// start survives leaves its run going.
TEST_F(BufferOwner, StartTheBoardFailsLeavesTheChannelStopped)
{
    // The register requests of a start that ends a run going.
    size_t requests = 0;
    {
        ZnxHandle h = openCamera(3, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        const size_t before = vhkd::vboard::requestCount("vhldma0_0", vhkd::ioctl::ChildRegList);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        requests = vhkd::vboard::requestCount("vhldma0_0", vhkd::ioctl::ChildRegList) - before;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
    ASSERT_GT(requests, 0u);
    size_t failed = 0;
    for (size_t k = 0; k < requests; ++k) {
        SCOPED_TRACE("register request " + std::to_string(k) + " of " + std::to_string(requests));
        ZnxHandle h = openCamera(3, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ASSERT_TRUE(threeFramesRun());
        clearReports();
        vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1,
                                   static_cast<uint32_t>(k)});
        const ZnxStatus st = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
        vhkd::vboard::clearFaults();
        if (st == ZNX_STATUS_OK) {
            EXPECT_TRUE(threeFramesRun()) << "a start that succeeded runs";
        } else {
            ++failed;
            EXPECT_FALSE(reports().empty()) << "the failure is said";
            ASSERT_NO_FATAL_FAILURE(expectStoppedAndStartable(h));
        }
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
    EXPECT_GT(failed, 0u) << "no register request failed the start";
}

// A start the board fails from within a callback of the run, or beside another thread's stop, leaves
// the channel as a failed start from a thread leaves it: no engine running unarmed, the next start
// runs, a close returns.
namespace {
std::atomic<ZnxHandle> g_failingHandle{0};
std::atomic<int> g_failedStart{-1};
void startFailingOnce(uint32_t, uint32_t, void*)
{
    const ZnxHandle h = g_failingHandle.exchange(0);
    if (h == 0)
        return;
    vhkd::vboard::injectFault(
        {"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1000, 0});
    g_failedStart = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
    vhkd::vboard::clearFaults();
}
} // namespace

TEST_F(BufferOwner, StartTheBoardFailsFromACallbackOrBesideAStop)
{
    {
        SCOPED_TRACE("from the run's callback");
        ZnxHandle h = openCamera(3, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        g_failedStart = -1;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&startFailingOnce)), 0)
            << lastReport();
        g_failingHandle = h;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (g_failedStart.load() == -1) {
            ASSERT_LT(Clock::now(), deadline) << "the callback's start never returned";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(g_failedStart.load(), 0);
        ASSERT_NO_FATAL_FAILURE(expectStoppedAndStartable(h));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
    for (uint32_t skip = 0; skip < 6; ++skip) {
        SCOPED_TRACE("beside a stop, register request " + std::to_string(skip) + " failing");
        ZnxHandle h = openCamera(3, 0);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
        ASSERT_TRUE(threeFramesRun());
        vhkd::vboard::injectFault(
            {"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1, skip});
        std::atomic<bool> go{false};
        std::thread stopper([&] {
            while (!go.load()) {
            }
            ZNX_StreamRead(h, ZNX_STOP, nullptr);
        });
        go = true;
        ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
        stopper.join();
        vhkd::vboard::clearFaults();
        ZNX_StreamRead(h, ZNX_STOP, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectStoppedAndStartable(h));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

namespace {
// The callback of the run that another thread's start ends: once that start's stop has turned the
// engine off, it begins a run of its own (countReady its callback); then either the board refuses what
// is written after it, or it sets a tap direction the board does not know without a commit.
enum RacedThen : int { kBoardRefusesWrites, kSetUnknownTapDirection };
std::atomic<ZnxHandle> g_racedHandle{0};
std::atomic<int> g_racedStart{-1};
std::atomic<bool> g_racedEntered{false};
std::atomic<int> g_racedThen{kBoardRefusesWrites};
void startBesideAStop(uint32_t, uint32_t, void*)
{
    const ZnxHandle h = g_racedHandle.exchange(0);
    if (h == 0)
        return;
    g_racedEntered = true;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (vhkd::vboard::acquisitionStats(0, 0).running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_racedStart = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
    if (g_racedThen == kSetUnknownTapDirection) {
        uint32_t direction = 0x1234u;
        if (g_racedStart == 0)
            g_racedStart = ZNX_ParameterSet(h, ZNX_CAM_VTAP_DIR, &direction);
        return;
    }
    vhkd::vboard::injectFault(
        {"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1000, 0});
}

// Starts a run with startBesideAStop as its callback and waits until its call has begun: that call then
// waits for the stop of the next start.
void beginRacedRun(ZnxHandle h, RacedThen then)
{
    g_racedStart = -1;
    g_racedThen = then;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&startBesideAStop)), 0)
        << "the run whose callback races the start";
    g_racedEntered = false;
    g_racedHandle = h;
    const auto entered = Clock::now() + std::chrono::seconds(60);
    while (!g_racedEntered.load()) {
        ASSERT_LT(Clock::now(), entered) << "no callback";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace

// A start from a thread that finds a run its callback began while it waited, and whose board then
// refuses to stop that run, fails as a start the board fails: said, and the channel stopped.
TEST_F(BufferOwner, StartThatCannotEndARunBegunMeanwhileLeavesTheChannelStopped)
{
    ZnxHandle h = openCamera(3, 0);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_NO_FATAL_FAILURE(beginRacedRun(h, kBoardRefusesWrites));
    clearReports();
    const ZnxStatus st = ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady));
    vhkd::vboard::clearFaults();
    ASSERT_EQ(g_racedStart.load(), 0) << "the callback's start";
    EXPECT_NE(st, 0);
    EXPECT_TRUE(reported("Acquisition NOT Started : the Board Failed its Start")) << lastReport();
    ASSERT_NO_FATAL_FAILURE(expectStoppedAndStartable(h));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&h), 0);
}

// A start whose commit is refused after it ended a run its callback began while it waited leaves that
// run going, with that run's callback.
TEST_F(BufferOwner, StartRefusedAfterEndingARunBegunMeanwhileLeavesThatRunGoing)
{
    ZnxHandle h = openCamera(3, 0);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    const uint32_t tapDirection = get32(h, ZNX_CAM_VTAP_DIR);
    ASSERT_NO_FATAL_FAILURE(beginRacedRun(h, kSetUnknownTapDirection));
    clearReports();
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), ZNX_STATUS_BAD_PARAMETER);
    ASSERT_EQ(g_racedStart.load(), 0) << "the callback's start and set";
    EXPECT_TRUE(reported("Unsupported ZNX_CAM_VTAP_DIR Value")) << lastReport();
    const bool running = vhkd::vboard::acquisitionStats(0, 0).running;
    EXPECT_TRUE(running) << "the refused start ended the run";
    EXPECT_EQ(get32(h, ZNX_ACQ_STATUS), static_cast<uint32_t>(ZNX_ACQ_STATUS_IN_PROGRESS));
    EXPECT_TRUE(running && threeFramesRun()) << "the callback's run did not go on with its callback";
    EXPECT_EQ(set32(h, ZNX_CAM_VTAP_DIR, tapDirection), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&h), 0);
}

// A start the board fails, called from the callback of another channel of the board, leaves its own
// channel stopped and startable, and the other channel's run going.
TEST_F(BufferOwner, StartTheBoardFailsFromAnotherChannelsCallback)
{
    ZnxHandle a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(openTwoChannels(&a, &b));
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    ASSERT_TRUE(threeFramesRun());
    g_failedStart = -1;
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_START, reinterpret_cast<void*>(&startFailingOnce)), 0) << lastReport();
    g_failingHandle = a;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (g_failedStart.load() == -1) {
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(g_failedStart.load(), 0);
    ASSERT_NO_FATAL_FAILURE(expectStoppedAndStartable(a));
    const uint64_t capturedB = vhkd::vboard::acquisitionStats(0, 1).framesCaptured;
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 1, capturedB + 3, 60000)) << "the other channel's run";
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&a), 0);
    ASSERT_EQ(ZNX_Close(&b), 0);
}

// A start of a channel from the callback of another, while a callback of its own runs (on its own event
// thread) and a new ring is asked for (a buffer count set without commit): the running callback may
// hold a buffer of the ring, and the caller, inside a callback, cannot wait for it. The start is
// refused as busy before it ends the run (it once ended the run, then refused): the run goes on.
std::atomic<bool> g_slowInside{false};
std::atomic<bool> g_startTried{false};
std::atomic<ZnxStatus> g_startFromOther{-1};
ZnxHandle g_startedFromOther = 0;
void slowCallback(uint32_t, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    ++g_readyBits;
    g_slowInside = true;
    // Until the other channel's callback has tried its start (bounded: a test that fails must end).
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!g_startTried.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_slowInside = false;
}
void startOtherWhileItsCallbackRuns(uint32_t, uint32_t, void*)
{
    if (g_startTried.load() || !g_slowInside.load())
        return;
    g_startFromOther = ZNX_StreamRead(g_startedFromOther, ZNX_START, reinterpret_cast<void*>(&slowCallback));
    g_startTried = true;
}

TEST_F(BufferOwner, StartFromAnotherChannelsCallbackWhileItsOwnCallbackRunsIsRefusedFirst)
{
    ZnxHandle a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(openTwoChannels(&a, &b));
    g_startTried = false;
    g_startFromOther = -1;
    g_startedFromOther = b;
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_START, reinterpret_cast<void*>(&slowCallback)), 0) << lastReport();
    ASSERT_EQ(set32(b, ZNX_ACQ_NUM_BUFFERS, 4), 0);
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_START, reinterpret_cast<void*>(&startOtherWhileItsCallbackRuns)), 0)
        << lastReport();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!g_startTried.load()) {
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g_startFromOther.load(), ZNX_STATUS_BUSY) << lastReport();
    EXPECT_TRUE(reported("Cannot Rebuild the Buffers Whilst an Event Callback of the Channel Runs"))
        << lastReport();
    const uint64_t capturedB = vhkd::vboard::acquisitionStats(0, 1).framesCaptured;
    EXPECT_TRUE(vhkd::vboard::waitCaptured(0, 1, capturedB + 3, 60000)) << "the refused start ended the run";
    EXPECT_TRUE(threeFramesRun());
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_STOP, nullptr), 0);
    // Outside the callbacks the same start waits for them and builds the ring asked for.
    EXPECT_EQ(ZNX_StreamRead(b, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    EXPECT_EQ(get32(b, ZNX_ACQ_NUM_BUFFERS), 4u);
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&a), 0);
    ASSERT_EQ(ZNX_Close(&b), 0);
}

// Starts of a channel, each asking for a new ring (its buffer count changed without commit), from the
// callbacks of another channel while the channel's own short callbacks come and go on its own thread:
// a start that finds none of them running judges its rebuild possible, and from then on none begins
// until the rebuild is made (one that began between the judgement and the build once had the build
// refuse as busy after the run had ended). Every start either runs the new ring or is refused busy
// with the run going on.
std::atomic<int> g_restartsLeft{0};
std::atomic<int> g_restartsBusy{0};
std::atomic<int> g_restartsEnded{0};
std::atomic<int> g_restartsOther{0};
ZnxHandle g_restarted = 0;
void shortCallback(uint32_t, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    ++g_readyBits;
    const auto until = Clock::now() + std::chrono::microseconds(100);
    while (Clock::now() < until) {
    }
}
void restartOther(uint32_t, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY) || g_restartsLeft.load() <= 0 || g_restartsEnded.load() > 0)
        return;
    const int left = --g_restartsLeft;
    uint32_t count = 3 + left % 2;
    if (ZNX_ParameterSet(g_restarted, ZNX_ACQ_NUM_BUFFERS, &count) != 0) {
        ++g_restartsOther;
        return;
    }
    const ZnxStatus st = ZNX_StreamRead(g_restarted, ZNX_START, reinterpret_cast<void*>(&shortCallback));
    if (st == ZNX_STATUS_BUSY) {
        ++g_restartsBusy;
        if (!vhkd::vboard::acquisitionStats(0, 1).running)
            ++g_restartsEnded;
    } else if (st != 0) {
        ++g_restartsOther;
    }
}

TEST_F(BufferOwner, StartFromAnotherChannelsCallbackFindsNoCallbackBeginUnderItsRebuild)
{
    ZnxHandle a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(openTwoChannels(&a, &b));
    g_restarted = b;
    g_restartsBusy = 0;
    g_restartsEnded = 0;
    g_restartsOther = 0;
    g_restartsLeft = 1000;
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_START, reinterpret_cast<void*>(&shortCallback)), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_START, reinterpret_cast<void*>(&restartOther)), 0) << lastReport();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (g_restartsLeft.load() > 0 && g_restartsEnded.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ZNX_StreamRead(a, ZNX_STOP, nullptr), 0);
    EXPECT_LE(g_restartsLeft.load(), 0) << "the starts did not all come";
    EXPECT_EQ(g_restartsEnded.load(), 0) << "a start refused as busy after it had ended the run: " << lastReport();
    EXPECT_EQ(g_restartsOther.load(), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(b, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_Close(&a), 0);
    ASSERT_EQ(ZNX_Close(&b), 0);
}

// A close from a report callback of a call on the same channel is refused before it does anything:
// the run goes on (the close once ended it first), and the handle answers as before.
ZnxHandle g_closeFromReport = 0;
std::atomic<bool> g_closeTried{false};
std::atomic<ZnxStatus> g_reportClose{-1};
void closeOnReport(const char*, uint32_t, const char*)
{
    // Once: the refused close reports too.
    if (g_closeTried.exchange(true))
        return;
    ZnxHandle copy = g_closeFromReport;
    g_reportClose = ZNX_Close(&copy);
}

TEST_F(BufferOwner, CloseRefusedFromWithinACallOnTheChannelLeavesTheRunGoing)
{
    ZnxHandle h = openCamera(3, 0);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    g_closeFromReport = h;
    g_reportClose = -1;
    g_closeTried = false;
    ZnxErrorHandler handler = &closeOnReport;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_ERROR_HANDLER, &handler), 0);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, nullptr), ZNX_STATUS_BAD_ARGUMENT);
    handler = &collectReport;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_ERROR_HANDLER, &handler), 0);
    EXPECT_EQ(g_reportClose.load(), ZNX_STATUS_SYSTEM_FAILURE);
    // Frames still come: the engine is on.
    const uint64_t captured = vhkd::vboard::acquisitionStats(0, 0).framesCaptured;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (vhkd::vboard::acquisitionStats(0, 0).framesCaptured < captured + 3) {
        ASSERT_LT(Clock::now(), deadline) << "the refused close ended the run";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(get32(h, ZNX_ACQ_NUM_BUFFERS), 3u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// A commit that failed on a register write makes the next commit write every register again (the
// failed list may have reached the board in part). While the engine runs, that commit must not
// give the board its image credits again: a held buffer would be written and frames the client
// still has overwritten. The credits the board has left stay as they were.
TEST_F(BufferOwner, CommitAfterAFailedOneLeavesTheBoardsCreditsWhileRunning)
{
    ZnxHandle h = openCamera(3, 1);
    vhkd::vboard::countHostWrites(true);
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&countReady)), 0) << lastReport();
    ZHC_Buffer* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeFilled(h, &held));
    // The board fills the other two and then has no credit left: it loses frames.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (vhkd::vboard::acquisitionStats(0, 0).credits != 0 ||
           vhkd::vboard::acquisitionStats(0, 0).framesLost == 0) {
        ASSERT_LT(Clock::now(), deadline) << "the board kept its credits";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const void* data = SXN_ZhcBufferData(held);
    const uint64_t writesBefore = vhkd::vboard::hostWrites(data, 64);
    vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::ChildRegList, vhkd::status::Unsuccessful, -1, 1});
    uint64_t period = 2000;
    EXPECT_NE(ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS | ZNX_PARAM_FLAG_COMMIT, &period), 0);
    vhkd::vboard::clearFaults();
    period = 3000;
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS | ZNX_PARAM_FLAG_COMMIT, &period), 0) << lastReport();
    // A few frames' time for a board given credits to use them.
    const uint64_t lost = vhkd::vboard::acquisitionStats(0, 0).framesLost;
    while (vhkd::vboard::acquisitionStats(0, 0).framesLost < lost + 5) {
        ASSERT_LT(Clock::now(), deadline + std::chrono::seconds(30)) << "frames stopped coming";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).credits, 0u) << "credits given back by a rewrite";
    EXPECT_EQ(vhkd::vboard::hostWrites(data, 64), writesBefore) << "the held buffer was written";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// A start while running judges what refuses it before it stops the run, and again after the stop's
// wait: what another thread does during that wait (here a callback the stop waits for, once the
// engine is off) refuses the start only after the stop. The client holds two buffers of three over
// the run's start; a get of the third leaves it holding every buffer; a buffer count no memory holds,
// or a tap direction the board does not know, set without a commit, refuses the start's commit (the
// count needs a rebuild where the judgement before the stop found none). The start answers the
// refusal and the run it ended goes on on the same ring: the engine runs, the buffers held are not
// written and keep their bytes, and the board fills again once they are released.
TEST_F(BufferOwner, StartRefusedAfterItsStopLeavesTheRunGoingOnTheOldRing)
{
    struct Row {
        const char* name;
        Meanwhile meanwhile;
        uint32_t op;
        uint32_t blocking;
        ZnxStatus status;
        const char* reason;
    } rows[] = {
        {"a get of the last buffer, a start without commit", kGetBuffer, ZNX_START_IMMEDIATELY, 1,
         ZNX_STATUS_BUSY, "Every ZHC Buffer is Held by the Client"},
        {"a get of the last buffer, a start with commit", kGetBuffer, ZNX_START, 1, ZNX_STATUS_BUSY,
         "Every ZHC Buffer is Held by the Client"},
        // The refusal comes before the commit, as before the stop: the period set meanwhile stays unapplied.
        {"a period set without commit and a get of the last buffer, a start with commit", kSetPeriodAndGetBuffer,
         ZNX_START, 1, ZNX_STATUS_BUSY, "Every ZHC Buffer is Held by the Client"},
        {"a buffer count no memory holds", kSetBufferCount, ZNX_START, 1, ZNX_STATUS_NO_MEMORY, nullptr},
        {"a buffer count no memory holds, free-running", kSetBufferCount, ZNX_START, 0, ZNX_STATUS_NO_MEMORY,
         nullptr},
        {"a tap direction the board does not know", kSetTapDirection, ZNX_START, 1, ZNX_STATUS_BAD_PARAMETER,
         "Unsupported ZNX_CAM_VTAP_DIR Value"},
    };
    const uint64_t bytes = uint64_t(kWidth) * kHeight;
    auto start = [](ZnxHandle h, uint32_t op) {
        return ZNX_StreamRead(h, op, reinterpret_cast<void*>(&actWhileStopping));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZnxHandle h = openCamera(3, row.blocking);
        const uint32_t tapDirection = get32(h, ZNX_CAM_VTAP_DIR);
        // Blocking mode without credits loses frames: their events keep the callback coming.
        uint32_t lost = ZNX_INTRPT_FRAME_LOST;
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &lost), 0) << lastReport();
        g_meanwhileHandle = h;
        g_meanwhileGot = nullptr;
        vhkd::vboard::setFrameInterval(0, 0, 200000);
        vhkd::vboard::countHostWrites(true);
        ZHC_Buffer* held[3] = {};
        ZHC_Buffer* third = nullptr;
        ASSERT_NO_FATAL_FAILURE(runWithTwoHeld(h, row.blocking, held, &third));
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        ZHC_Buffer* ring[3] = {held[0], held[1], third};
        std::vector<uint8_t> ringBytes[3];
        uint64_t ringWrites[3] = {};
        // Free-running, the board goes on writing the third buffer: only blocking mode's are judged.
        for (int i = 0; row.blocking && i < 3; ++i) {
            const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(ring[i]));
            ringBytes[i].assign(data, data + bytes);
            ringWrites[i] = vhkd::vboard::hostWrites(data, bytes);
        }
        g_meanwhileBegun = false;
        g_meanwhile = row.meanwhile;
        while (!g_meanwhileBegun.load()) {
            ASSERT_LT(Clock::now(), deadline) << "no callback came";
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        clearReports();
        uint32_t periodBefore = 0, periodAfter = 0;
        ASSERT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, 0x18004, periodBefore));
        EXPECT_EQ(start(h, row.op), row.status);
        ASSERT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, 0x18004, periodAfter));
        EXPECT_EQ(periodAfter, periodBefore) << "the refused start applied values";
        if (row.reason != nullptr) {
            EXPECT_TRUE(reported(row.reason)) << lastReport();
        }
        EXPECT_EQ(g_meanwhileStatus.load(), 0) << "the other thread's call during the stop";
        held[2] = g_meanwhileGot.load();
        if (row.meanwhile == kGetBuffer || row.meanwhile == kSetPeriodAndGetBuffer) {
            EXPECT_EQ(held[2], third) << "the get during the stop";
        }
        // The run goes on: the engine runs (in blocking mode it loses frames while no buffer is free).
        const bool running = vhkd::vboard::acquisitionStats(0, 0).running;
        EXPECT_TRUE(running) << "the refused start ended the run";
        EXPECT_EQ(get32(h, ZNX_ACQ_STATUS), static_cast<uint32_t>(ZNX_ACQ_STATUS_IN_PROGRESS));
        if (row.blocking) {
            const uint64_t lostNow = vhkd::vboard::acquisitionStats(0, 0).framesLost;
            while (running && vhkd::vboard::acquisitionStats(0, 0).framesLost < lostNow + 3) {
                ASSERT_LT(Clock::now(), deadline + std::chrono::seconds(30)) << "frames stopped coming";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (int i = 0; i < 3; ++i) {
                if (i == 2 && held[2] == nullptr)
                    continue;
                const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(ring[i]));
                EXPECT_EQ(vhkd::vboard::hostWrites(data, bytes), ringWrites[i])
                    << "held buffer " << i << " written";
                EXPECT_TRUE(std::equal(ringBytes[i].begin(), ringBytes[i].end(), data))
                    << "held buffer " << i << " changed";
            }
        }
        vhkd::vboard::countHostWrites(false);
        if (row.meanwhile == kSetBufferCount) {
            EXPECT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 3), 0) << lastReport();
        }
        if (row.meanwhile == kSetTapDirection) {
            EXPECT_EQ(set32(h, ZNX_CAM_VTAP_DIR, tapDirection), 0) << lastReport();
        }
        for (ZHC_Buffer* b : held)
            if (b != nullptr) {
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0)
                    << "the held buffer went: " << lastReport();
            }
        // The run's own buffer goes round again.
        if (running) {
            ASSERT_NO_FATAL_FAILURE(consume(h, 3, nullptr, nullptr, false));
        }
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

// Seeded rounds of the race: a plain thread gets the last buffer the client does not hold at a random
// moment of a start while running (before its judgement, during its stop's wait for a callback of a
// random length, or after its run began). The model: the start answers OK or that every buffer is held;
// either way the engine runs afterwards on the same ring; the buffers held over the run's start are never
// written; after a refusal the got buffer keeps its bytes too; and once released the board fills again.
// VH_START_RACE_SECONDS=<n> runs new seeds for that long; VH_START_RACE_SEED=<seed> replays one.
TEST_F(BufferOwner, GetsDuringAStartsStopLeaveTheRunGoingOnEveryAnswer)
{
    const char* replay = std::getenv("VH_START_RACE_SEED");
    const char* seconds = std::getenv("VH_START_RACE_SECONDS");
    const auto until = Clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 0);
    const uint64_t bytes = uint64_t(kWidth) * kHeight;
    int answers[2] = {0, 0};
    uint64_t seed = replay ? std::strtoull(replay, nullptr, 10) : 1;
    for (int round = 0;; ++round, ++seed) {
        if (replay ? round == 1 : (seconds ? Clock::now() > until : round == 32))
            break;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VH_START_RACE_SEED)");
        std::mt19937_64 rng(seed);
        const uint32_t op = rng() % 2 ? ZNX_START : ZNX_START_IMMEDIATELY;
        // Callbacks of up to two frames' time keep one running when the start comes, so its stop waits.
        const int callbackUs = 500 + static_cast<int>(rng() % 1500);
        const int getAfterUs = static_cast<int>(rng() % (callbackUs + 200));
        ZnxHandle h = openCamera(3, 1);
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
        vhkd::vboard::countHostWrites(true);
        g_callbackUs = 0;
        ZHC_Buffer* held[3] = {};
        ZHC_Buffer* third = nullptr;
        ASSERT_NO_FATAL_FAILURE(runWithTwoHeld(h, 1, held, &third));
        uint64_t writes[2] = {};
        for (int i = 0; i < 2; ++i)
            writes[i] = vhkd::vboard::hostWrites(SXN_ZhcBufferData(held[i]), bytes);
        g_callbackUs = callbackUs;
        std::vector<uint8_t> gotBytes;
        uint64_t gotWrites = 0;
        // Most gets wait for the stop to turn the engine off (or for the start's answer) first.
        const bool afterEngineOff = rng() % 4 != 0;
        std::atomic<bool> answered{false};
        std::thread other([&] {
            while (afterEngineOff && !answered.load() && vhkd::vboard::acquisitionStats(0, 0).running)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            std::this_thread::sleep_for(std::chrono::microseconds(getAfterUs));
            ZHC_Buffer* b = nullptr;
            if (ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &b) != 0 || b == held[0] || b == held[1])
                return;
            held[2] = b;
            const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(b));
            gotBytes.assign(data, data + bytes);
            gotWrites = vhkd::vboard::hostWrites(data, bytes);
        });
        const ZnxStatus st = ZNX_StreamRead(h, op, reinterpret_cast<void*>(&actWhileStopping));
        answered = true;
        other.join();
        g_callbackUs = 0;
        ASSERT_TRUE(st == 0 || st == ZNX_STATUS_BUSY) << st << " " << lastReport();
        ++answers[st == 0 ? 0 : 1];
        EXPECT_TRUE(vhkd::vboard::acquisitionStats(0, 0).running)
            << "the start's answer " << st << " left no run";
        // A few frames' time: the board would write a buffer it was wrongly given.
        const uint64_t seen = vhkd::vboard::acquisitionStats(0, 0).framesSent;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (vhkd::vboard::acquisitionStats(0, 0).running &&
               vhkd::vboard::acquisitionStats(0, 0).framesSent < seen + 3) {
            ASSERT_LT(Clock::now(), deadline) << "frames stopped coming";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(vhkd::vboard::hostWrites(SXN_ZhcBufferData(held[i]), bytes), writes[i])
                << "the buffer held over the start was written";
        }
        if (st != 0 && held[2] != nullptr) {
            const auto* data = static_cast<const uint8_t*>(SXN_ZhcBufferData(held[2]));
            EXPECT_EQ(vhkd::vboard::hostWrites(data, bytes), gotWrites) << "the buffer got was written";
            EXPECT_TRUE(std::equal(gotBytes.begin(), gotBytes.end(), data)) << "the buffer got changed";
        }
        vhkd::vboard::countHostWrites(false);
        // The ring is the same: each buffer held is still one of it.
        for (ZHC_Buffer* b : held)
            if (b != nullptr) {
                EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0) << lastReport();
            }
        if (vhkd::vboard::acquisitionStats(0, 0).running) {
            ASSERT_NO_FATAL_FAILURE(consume(h, 2, nullptr, nullptr, false));
        }
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
        if (HasFailure())
            break;
    }
    std::printf("start race: %d started, %d refused as every buffer held\n", answers[0], answers[1]);
}

} // namespace
