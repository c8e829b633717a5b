// The contract of blocking capture as clients consume it, as a table: each way of taking the
// buffers (gets and releases in the callback, on a thread told by the callback, after a
// check-and-return, by polling, the polls also beside interrupts that no callback takes), with the
// buffer-ready interrupt or with the frame-end interrupt only, one image or two per buffer,
// in one run or across stops and starts with a buffer held over each start and released by name
// after it. The camera sends a frame only when triggered, in bursts no larger than the ring, and the
// next burst only once the client has released every buffer: a client that keeps up so loses no
// frame, gets each frame once, in ring order, and the board writes no buffer while the client holds
// it (the virtual board counts its writes into host memory). A client that gets on its events asks
// once: on the event of a buffer's fill (its buffer-ready event, or the frame end of its last image)
// the get hands out that fill, the frame its test pattern shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vh_own_process.h"
#include "vh_registry.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_call_watch.h"
#include "znx_virtual_channel.h"

namespace keepsup {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRing = 3;
constexpr int kBursts = 12;
constexpr size_t kImageBytes = 64 * 32; // SetTriggeredBlockingCamera's frames, 8 bits a sample

enum class Consumer { InCallback, ThreadAfterEvent, CheckAndWait, Polled };

struct Row {
    const char* name;
    Consumer consumer;
    uint32_t frameBit; // the interrupts asked for, which the client consumes on (polled: none)
    bool restarts;     // a stop and a start between bursts, one buffer held over each start
    uint32_t images;   // images per buffer
};

using znxtest::waitFor;

// What the client took, and how it judges each buffer as it takes it.
struct Client {
    ZnxHandle h = 0;
    uint32_t frameBit = 0;
    std::mutex mutex;
    uint32_t images = 1;
    std::vector<uint64_t> told; // the frames of the fills a thread was told of, still to get
    uint64_t consumed = 0;      // buffers got and released
    int lastPlace = -1;         // the ring place of the last buffer got in this run
    int skippedPlace = -1;      // the place of the buffer held over the run's start: not in the run
    uint64_t runFirstFrame = 0; // the camera's number of the run's first frame
    uint64_t framesEvented = 0; // frames of the run the events so far stand for
    std::vector<std::string> faults;
    std::atomic<bool> going{true};
    // The client's thread and the application's restart take turns with the ring.
    std::mutex turn;

    void fault(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faults.size() < 8)
            faults.push_back(what);
    }
    // One frame event of the run: with it, the fill of the frames it completes is due (a
    // buffer-ready event stands for a buffer's images, a frame end for one). Returns whether a fill is
    // due, and the camera's number of its first frame.
    bool fillDue(uint32_t bits, uint64_t* firstFrame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        framesEvented += (bits & ZNX_INTRPT_BUFFER_READY) ? images : 1;
        if (framesEvented % images != 0)
            return false;
        *firstFrame = runFirstFrame + framesEvented - images;
        return true;
    }
    // A new run begins with the camera's frame `first`.
    void newRun(uint64_t first)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastPlace = -1;
        runFirstFrame = first;
        framesEvented = 0;
    }
    // One buffer: got once (its ring place in ring order; on an event, the fill that event is of:
    // each image the frame its pattern shows), held a moment while the board's writes into it are
    // counted, released by name.
    bool takeOne(bool judgeFrame = false, uint64_t firstFrame = 0)
    {
        uint64_t got[2] = {};
        const uint32_t st = ZNX_StreamRead(h, ZNX_BUFFER_GET, got);
        if (st != 0) {
            fault("a get after a frame event answered " + std::to_string(st));
            return false;
        }
        void* object = nullptr;
        if (ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object) != 0 || object == nullptr) {
            fault("the object of the buffer got");
            return false;
        }
        const int place = static_cast<int>(got[1] >> 16);
        const void* data = reinterpret_cast<const void*>(got[0]);
        // The pattern's first sample is the frame's number (modulo its period of 256).
        for (uint32_t i = 0; judgeFrame && i < images; ++i) {
            const uint8_t shown = static_cast<const uint8_t*>(data)[i * kImageBytes];
            if (shown != static_cast<uint8_t>(firstFrame + i))
                fault("image " + std::to_string(i) + " of the fill got for frame " +
                      std::to_string(firstFrame + i) + " shows frame " + std::to_string(shown) +
                      " (modulo 256)");
        }
        const uint64_t before = vhkd::vboard::hostWrites(data, 64);
        std::this_thread::sleep_for(100us);
        if (vhkd::vboard::hostWrites(data, 64) != before)
            fault("the board wrote into buffer " + std::to_string(place) + " while the client held it");
        {
            std::lock_guard<std::mutex> lock(mutex);
            int expected = (lastPlace + 1) % int(kRing);
            if (expected == skippedPlace)
                expected = (expected + 1) % int(kRing);
            if (lastPlace >= 0 && place != expected)
                faults.push_back("buffer " + std::to_string(place) + " after " + std::to_string(lastPlace));
            lastPlace = place;
        }
        if (ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object) != 0)
            fault("the release of buffer " + std::to_string(place));
        std::lock_guard<std::mutex> lock(mutex);
        ++consumed;
        return true;
    }
    // A polled get: refused until the board has filled the next buffer.
    bool takePolled()
    {
        uint64_t got[2] = {};
        if (ZNX_StreamRead(h, ZNX_BUFFER_GET, got) != 0)
            return false;
        return takeOne();
    }
    // On a frame event: the fill it completes, if any, got at once.
    void takeOnEvent(uint32_t bits)
    {
        uint64_t first = 0;
        if ((bits & frameBit) && fillDue(bits & frameBit, &first))
            takeOne(true, first);
    }
    uint64_t consumedNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return consumed;
    }
};

Client* g_client = nullptr;

void consumeInCallback(uint32_t, uint32_t bits, void*)
{
    g_client->takeOnEvent(bits);
}

void tellThread(uint32_t, uint32_t bits, void*)
{
    uint64_t first = 0;
    if (!(bits & g_client->frameBit) || !g_client->fillDue(bits & g_client->frameBit, &first))
        return;
    std::lock_guard<std::mutex> lock(g_client->mutex);
    g_client->told.push_back(first);
}

uint32_t set(ZnxHandle h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

class ZnxClientKeepsUp : public ::testing::TestWithParam<Row> {
protected:
    void run(const Row& row);
    vhtest::ScopedRegistry registry_;
    znxtest::CallWatch watch_{20};
};

void ZnxClientKeepsUp::run(const Row& row)
{
    ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(1));
    vhkd::vboard::countHostWrites(true);
    Client client;
    g_client = &client;
    client.frameBit = row.frameBit;
    client.images = row.images;
    ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(client.h, ZNX_CHANNEL_NUMBER_1));
    struct Closer {
        Client& c;
        ~Closer()
        {
            c.going = false;
            if (c.h != 0)
                ZNX_Destroy(&c.h);
        }
    } closer{client};
    ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(client.h, kRing));
    ASSERT_EQ(set(client.h, ZNX_ACQ_IMAGES_PER_BUFFER, row.images), 0u);
    const uint32_t mask = row.frameBit != 0 ? ZNX_INTRPT_GLOBAL_ENABLE | row.frameBit : 0;
    ASSERT_EQ(set(client.h, ZNX_INTRPT_CLR, ~0u), 0u);
    ASSERT_EQ(set(client.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, mask), 0u);
    ZnxEventCallback callback = nullptr;
    if (row.consumer == Consumer::InCallback)
        callback = &consumeInCallback;
    if (row.consumer == Consumer::ThreadAfterEvent)
        callback = &tellThread;
    auto start = [&] {
        return watch_("ZNX_START",
                      [&] { return ZNX_StreamRead(client.h, ZNX_START, reinterpret_cast<void*>(callback)); });
    };
    const uint64_t lostBefore = vhkd::vboard::acquisitionStats(0, 0).framesLost;
    // The camera sends only when triggered: the run's first frame is the next it sends.
    client.newRun(vhkd::vboard::acquisitionStats(0, 0).framesSent);
    ASSERT_EQ(start(), 0u);
    // The consumers that run on a thread of the client's.
    std::thread consumer([&] {
        while (client.going) {
            bool idle = false;
            {
                std::unique_lock<std::mutex> turn(client.turn);
                switch (row.consumer) {
                case Consumer::ThreadAfterEvent: {
                    std::unique_lock<std::mutex> lock(client.mutex);
                    idle = client.told.empty();
                    if (idle)
                        break;
                    const uint64_t first = client.told.front();
                    client.told.erase(client.told.begin());
                    lock.unlock();
                    client.takeOne(true, first);
                    break;
                }
                case Consumer::CheckAndWait: {
                    uint32_t bits = 0;
                    const uint32_t st = ZNX_StreamRead(client.h, ZNX_CHECK_AND_RETURN, &bits);
                    if (st != 0)
                        client.fault("check-and-return answered " + std::to_string(st));
                    client.takeOnEvent(bits);
                    idle = bits == 0;
                    break;
                }
                case Consumer::Polled:
                    idle = !client.takePolled();
                    break;
                case Consumer::InCallback:
                    return;
                }
            }
            if (idle)
                std::this_thread::sleep_for(200us);
        }
    });
    struct Joiner {
        Client& c;
        std::thread& t;
        ~Joiner()
        {
            c.going = false;
            if (t.joinable())
                t.join();
        }
    } joiner{client, consumer};
    uint64_t triggered = 0; // buffers' worth of frames
    for (int burst = 0; burst < kBursts && !::testing::Test::HasFailure(); ++burst) {
        // A burst fills the buffers of the run: after a start with a buffer held over it, the board
        // skips that one for the whole run.
        const uint32_t buffers = row.restarts && burst > 0 ? kRing - 1 : kRing;
        for (uint32_t i = 0; i < buffers * row.images; ++i)
            ASSERT_EQ(ZNX_StreamRead(client.h, ZNX_SWTRIG, nullptr), 0u);
        triggered += buffers;
        ASSERT_TRUE(waitFor([&] { return client.consumedNow() >= triggered; }))
            << "burst " << burst << ": the client took " << client.consumedNow() << " of " << triggered
            << " buffers; the board lost " << vhkd::vboard::acquisitionStats(0, 0).framesLost - lostBefore
            << " frames";
        if (!row.restarts)
            continue;
        // A stop, and a start with one buffer held over it, released by name at once: the new run
        // hands its other buffers out, the held one the board's again from the next start.
        ASSERT_TRUE(waitFor([&] { return vhkd::vboard::queuedEvents(0, 0) == 0; }));
        std::lock_guard<std::mutex> turn(client.turn);
        ASSERT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(client.h, ZNX_STOP, nullptr); }), 0u);
        void* held = nullptr;
        uint64_t got[2] = {};
        ASSERT_EQ(ZNX_StreamRead(client.h, ZNX_BUFFER_GET, got), 0u);
        ASSERT_EQ(ZNX_StreamRead(client.h, ZNX_BUFFER_OBJECT_GET, &held), 0u);
        client.newRun(vhkd::vboard::acquisitionStats(0, 0).framesSent);
        {
            std::lock_guard<std::mutex> lock(client.mutex);
            client.skippedPlace = static_cast<int>(got[1] >> 16);
        }
        ASSERT_EQ(start(), 0u);
        ASSERT_EQ(ZNX_StreamRead(client.h, ZNX_BUFFER_RELEASE, held), 0u);
    }
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).framesLost - lostBefore, 0u) << "frames the board lost";
    ASSERT_TRUE(waitFor([&] { return vhkd::vboard::queuedEvents(0, 0) == 0; }));
    EXPECT_EQ(client.consumedNow(), triggered) << "each buffer got once";
    client.going = false;
    consumer.join();
    EXPECT_EQ(watch_("ZNX_STOP", [&] { return ZNX_StreamRead(client.h, ZNX_STOP, nullptr); }), 0u);
    for (const std::string& f : client.faults)
        ADD_FAILURE() << f;
}

TEST_P(ZnxClientKeepsUp, Row)
{
    const Row row = GetParam();
    vhtest::inOwnProcess([&] { run(row); });
}

std::vector<Row> rows()
{
    static std::vector<std::string> names;
    names.reserve(32);
    std::vector<Row> r;
    struct Way {
        Consumer consumer;
        const char* name;
        uint32_t frameBit;
        const char* maskName;
        uint32_t images;
    } ways[] = {
        // Each client asks once on its event: on a frame end too, the frame's fill is there.
        {Consumer::InCallback, "InTheCallback", ZNX_INTRPT_BUFFER_READY, "BufferReady", 1},
        {Consumer::InCallback, "InTheCallback", ZNX_INTRPT_FRAME_END, "FrameEndOnly", 1},
        {Consumer::InCallback, "InTheCallback", ZNX_INTRPT_FRAME_END, "FrameEndOnly_TwoImagesPerBuffer", 2},
        {Consumer::ThreadAfterEvent, "OnAThreadAfterTheEvent", ZNX_INTRPT_BUFFER_READY, "BufferReady", 1},
        {Consumer::ThreadAfterEvent, "OnAThreadAfterTheEvent", ZNX_INTRPT_FRAME_END, "FrameEndOnly", 1},
        {Consumer::CheckAndWait, "AfterACheck", ZNX_INTRPT_BUFFER_READY, "BufferReady", 1},
        {Consumer::CheckAndWait, "AfterACheck", ZNX_INTRPT_FRAME_END, "FrameEndOnly", 1},
        {Consumer::CheckAndWait, "AfterACheck", ZNX_INTRPT_FRAME_END, "FrameEndOnly_TwoImagesPerBuffer", 2},
        // Polled gets beside interrupts with no callback: the events wait for a check-and-wait
        // that never comes, and the board's fills are booked all the same.
        {Consumer::Polled, "Polled", 0, "InterruptsOff", 1},
        {Consumer::Polled, "Polled", ZNX_INTRPT_FRAME_END, "FrameEndOnly", 1},
        {Consumer::Polled, "Polled", ZNX_INTRPT_BUFFER_READY, "BufferReady", 1},
        {Consumer::Polled, "Polled", ZNX_INTRPT_FRAME_END | ZNX_INTRPT_BUFFER_READY,
         "FrameEndAndBufferReady", 1},
    };
    for (const Way& w : ways)
        for (bool restarts : {false, true}) {
            names.push_back(std::string(w.name) + "_" + w.maskName +
                            (restarts ? "_AcrossStarts" : "_OneRun"));
            r.push_back(Row{names.back().c_str(), w.consumer, w.frameBit, restarts, w.images});
        }
    return r;
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ZnxClientKeepsUp, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace keepsup
