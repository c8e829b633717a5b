// Blocking off at high frame rates, with one and several consumer threads that hold buffers for a
// while and queue them back in any order, against a model of which buffers the consumer holds: a
// held buffer is never refused when it is queued, no buffer is handed out while the consumer holds
// it (nor after a queue that failed), and every frame the board delivered is handed out or counted
// as an underrun. The threads draw what they do from seeded generators (VH_TEST_SEED sets the seed).
#include "stream_fixture.h"

#include "vh_rounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tltest;

// Who has each buffer, as the consumer knows it. A buffer is the consumer's from the moment a thread
// takes it until that thread queues it again; while its queue call runs the producer may hand it out
// again already, but not once that call has failed.
class HeldBuffers {
public:
    void Taken(BUFFER_HANDLE b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State& s = m_states[b];
        if (s.held)
            Fault("a buffer was handed out while the consumer held it");
        if (s.queueing)
            s.takenWhileQueueing = true;
        s.held = true;
    }
    // Before the queue call: the consumer lets go of the buffer.
    void Queueing(BUFFER_HANDLE b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State& s = m_states[b];
        s.held = false;
        s.queueing = true;
        s.takenWhileQueueing = false;
    }
    // After the queue call: refused, the buffer is still the consumer's, and nobody may have got it.
    void Queued(BUFFER_HANDLE b, GC_ERROR status, const std::string& error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State& s = m_states[b];
        s.queueing = false;
        if (status == GC_ERR_SUCCESS)
            return;
        Fault("a held buffer was refused: " + std::to_string(status) + " " + error);
        if (s.takenWhileQueueing)
            Fault("a buffer whose queue failed was handed out");
        else
            s.held = true;
    }
    std::vector<std::string> Faults()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_faults;
    }
    size_t FaultCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_faultCount;
    }

private:
    struct State {
        bool held = false;
        bool queueing = false;
        bool takenWhileQueueing = false;
    };
    void Fault(const std::string& text)
    {
        if (++m_faultCount <= 5)
            m_faults.push_back(text);
    }
    std::mutex m_mutex;
    std::map<BUFFER_HANDLE, State> m_states;
    std::vector<std::string> m_faults;
    size_t m_faultCount = 0;
};

struct BlockingOffRow {
    int threads;
    size_t buffers;
    uint64_t frameIntervalNs;
};

uint64_t BaseSeed()
{
    const char* text = std::getenv("VH_TEST_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : 89;
}

class BlockingOff : public StreamTest, public ::testing::WithParamInterface<BlockingOffRow> {};

TEST_P(BlockingOff, HeldBuffersStayTheConsumersAndEveryFrameIsDeliveredOrCountedLost)
{
    const BlockingOffRow row = GetParam();
    const uint64_t seed = BaseSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VH_TEST_SEED)");
    camera(64, 8, ZNX_BUS_FORMAT_MONO8, 2);
    ASSERT_FALSE(HasFatalFailure());
    vhkd::vboard::setFrameInterval(0, 0, row.frameIntervalNs);
    announce(row.buffers);
    EVENT_HANDLE event = newBufferEvent();
    const uint64_t underrunsBefore = streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN);
    // Frames the consumer threads take between them: enough for the board to lap the ring many times
    // while buffers are held.
    const uint64_t target = static_cast<uint64_t>(vhtest::confidenceRounds(20000, 4000));
    HeldBuffers model;
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> done{false};
    std::atomic<int> waitErrors{0};
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();

    std::vector<std::thread> consumers;
    for (int t = 0; t < row.threads; ++t)
        consumers.emplace_back([&, t] {
            std::mt19937_64 draw(seed * 1000003u + static_cast<uint64_t>(t));
            std::vector<BUFFER_HANDLE> mine;
            // How many buffers this thread keeps before it gives one back: none to all but one.
            size_t keep = 0;
            const auto giveBack = [&](size_t at) {
                const BUFFER_HANDLE b = mine[at];
                mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
                model.Queueing(b);
                const GC_ERROR st = DSQueueBuffer(ds_, b);
                model.Queued(b, st, st == GC_ERR_SUCCESS ? std::string() : lastError());
                if (st != GC_ERR_SUCCESS)
                    mine.push_back(b); // still ours: given back again later
            };
            while (!done) {
                EVENT_NEW_BUFFER_DATA data{};
                size_t n = sizeof data;
                const GC_ERROR st = EventGetData(event, &data, &n, 200);
                if (st == GC_ERR_SUCCESS) {
                    model.Taken(data.BufferHandle);
                    mine.push_back(data.BufferHandle);
                    if (++taken >= target)
                        done = true;
                } else if (st != GC_ERR_TIMEOUT) {
                    ++waitErrors;
                }
                if (mine.size() > keep) {
                    giveBack(std::uniform_int_distribution<size_t>(0, mine.size() - 1)(draw));
                    keep = std::uniform_int_distribution<size_t>(0, row.buffers - 1)(draw) / row.threads;
                }
                // Now and then a pause, as a consumer that processes a frame: the board laps the ring.
                if (draw() % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(draw() % 300));
            }
            while (!mine.empty())
                giveBack(mine.size() - 1);
        });
    for (std::thread& c : consumers)
        c.join();
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();

    const std::vector<std::string> faults = model.Faults();
    std::string listed;
    for (const std::string& f : faults)
        listed += "\n  " + f;
    EXPECT_EQ(model.FaultCount(), 0u) << "in " << taken.load() << " frames taken:" << listed;
    EXPECT_EQ(waitErrors.load(), 0);
    // Every frame the acquisition took from the board was handed out (taken, or still awaiting
    // delivery) or counted as lost for want of a queued buffer.
    const uint64_t started = streamInfo<uint64_t>(STREAM_INFO_NUM_STARTED);
    const uint64_t delivered = streamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED);
    const uint64_t underruns = streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN) - underrunsBefore;
    const size_t awaiting = streamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY);
    EXPECT_EQ(delivered, taken.load() + awaiting);
    EXPECT_EQ(started, delivered + underruns) << delivered << " delivered, " << underruns << " lost";
    EXPECT_GE(vhkd::vboard::acquisitionStats(0, 0).framesCaptured, started);
    EXPECT_EQ(GCUnregisterEvent(ds_, EVENT_NEW_BUFFER), GC_ERR_SUCCESS) << lastError();
}

INSTANTIATE_TEST_SUITE_P(Rows, BlockingOff,
                         ::testing::Values(BlockingOffRow{1, 2, 50000}, BlockingOffRow{1, 4, 50000},
                                           BlockingOffRow{1, 3, 100000}, BlockingOffRow{2, 3, 50000},
                                           BlockingOffRow{2, 4, 100000}, BlockingOffRow{3, 4, 50000},
                                           BlockingOffRow{3, 2, 50000}),
                         [](const auto& info) {
                             const BlockingOffRow& r = info.param;
                             return std::to_string(r.threads) + "Threads" + std::to_string(r.buffers) +
                                    "Buffers" + std::to_string(r.frameIntervalNs / 1000) + "us";
                         });

} // namespace
