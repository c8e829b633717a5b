// Queued event objects: event data layouts, kill and flush, and waits across threads.
#include "EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace GenICam_GenTL::Client;
using namespace std::chrono_literals;

namespace {

// Drives error and module event objects directly: AddEntry plays the producer side and GetData the
// consumer side of one queue. A new object refuses calls and drops entries until EnableEvent, so
// this helper hands out objects already enabled. waitOutcome turns the end of a wait into text,
// which lets a test compare data, time-out and abort the same way, also when the wait ran on
// another thread. The threaded tests share one object between a std::async waiter and the test
// body, which then adds an entry, kills or shuts down.
template <typename Q> std::shared_ptr<Q> enabled()
{
    auto q = std::make_shared<Q>();
    q->EnableEvent();
    return q;
}

// The status class a wait ends with, or "data" / "timeout".
template <typename Q> std::string waitOutcome(Q& q, uint64_t timeoutMs)
{
    // Large enough for both kinds of object: an error event needs at least 2043 bytes offered, a
    // module event 4.
    uint8_t buffer[2048];
    size_t size = sizeof buffer;
    try {
        return q.GetData(buffer, &size, timeoutMs) ? "data" : "timeout";
    } catch (const abort_error& e) {
        // An abort is the one exception turned into text; anything else leaves the function and,
        // in a threaded test, comes out of the future's get().
        return e.what();
    }
}

TEST(EventQueue, ErrorEventDataAndItsInformation)
{
    auto q = enabled<CEventError>();
    q->AddEntry(CErrorEventEntry{-10001, "abc"});
    size_t size = 0;
    ASSERT_TRUE(q->GetData(nullptr, &size, 0));
    EXPECT_EQ(size, 2043u) << "without a buffer: the size, and the entry stays";
    uint8_t data[2048];
    size = sizeof data;
    ASSERT_TRUE(q->GetData(data, &size, 0));
    // Four bytes of code, three characters and the NUL: 4 + 3 + 1 = 8, not the 2043 of the size
    // query.
    ASSERT_EQ(size, 8u);
    int32_t code;
    std::memcpy(&code, data, 4);
    EXPECT_EQ(code, -10001);
    EXPECT_STREQ(reinterpret_cast<char*>(data + 4), "abc");

    INFO_DATATYPE type = 0;
    char text[16];
    size_t textSize = sizeof text;
    q->GetDataInfo(data, 8, EVENT_DATA_VALUE, &type, text, &textSize);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(textSize, 4u);
    EXPECT_STREQ(text, "abc");
    uint64_t numid = 0;
    size_t numSize = 8;
    q->GetDataInfo(data, 8, EVENT_DATA_NUMID, &type, &numid, &numSize);
    // The code's 32 bits read as unsigned: 4294967296 - 10001 = 4294957295, widened to 64 bits
    // without a sign.
    EXPECT_EQ(numid, 4294957295u);
    EXPECT_THROW(q->GetDataInfo(data, 8, 3, &type, &numid, &numSize), invalidparameter_error);

    // The entry needs 4 + 1 + 1 = 6 bytes and would fit in 100. The refusal shows that the check
    // is against the fixed 2043, not the entry at hand.
    size = 100;
    q->AddEntry(CErrorEventEntry{1, "x"});
    EXPECT_THROW(q->GetData(data, &size, 0), invalidparameter_error) << "an error buffer below 2043 bytes";
}

TEST(EventQueue, ModuleEventDataAndItsInformation)
{
    auto q = enabled<CEventModule>();
    q->AddEntry(CModuleEventEntry{0x8001});
    size_t size = 0;
    ASSERT_TRUE(q->GetData(nullptr, &size, 0));
    // A module event answers the size query with 0, where an error event gives 2043. The entry
    // still stays for the next GetData.
    EXPECT_EQ(size, 0u);
    uint32_t id = 0;
    size = 4;
    ASSERT_TRUE(q->GetData(&id, &size, 0));
    EXPECT_EQ(id, 0x8001u);
    INFO_DATATYPE type = 0;
    char text[16];
    size_t textSize = sizeof text;
    q->GetDataInfo(&id, 4, EVENT_DATA_ID, &type, text, &textSize);
    EXPECT_STREQ(text, "8001");
    uint64_t numid = 0;
    size_t numSize = 8;
    q->GetDataInfo(&id, 4, EVENT_DATA_NUMID, &type, &numid, &numSize);
    EXPECT_EQ(numid, 32769u);
    // The data a GenApi event port receives: four bytes, the identifier again.
    uint8_t value[8] = {};
    size_t valueSize = sizeof value;
    q->GetDataInfo(&id, 4, EVENT_DATA_VALUE, &type, value, &valueSize);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    ASSERT_EQ(valueSize, 4u);
    // Lowest byte first: 01 80 00 00 gives 0x01 | 0x80 << 8 = 0x8001.
    EXPECT_EQ(value[0] | value[1] << 8 | value[2] << 16 | value[3] << 24, 0x8001);
    EXPECT_THROW(q->GetDataInfo(nullptr, 4, EVENT_DATA_ID, &type, text, &textSize), nodata_error);
}

TEST(EventQueue, DisabledObjectsRefuseAndDropEntries)
{
    CEventModule q;
    size_t size = 4;
    EXPECT_THROW(q.Kill(), invalidhandle_error);
    EXPECT_THROW(q.Flush(), invalidhandle_error);
    EXPECT_THROW(q.GetData(nullptr, &size, 0), invalidhandle_error);
    q.AddEntry(CModuleEventEntry{1}); // dropped
    q.EnableEvent();
    EXPECT_THROW(q.EnableEvent(), resourceinuse_error);
    // Had entry 1 been kept while the object was disabled, this wait would end with data.
    EXPECT_EQ(waitOutcome(q, 0), "timeout");
    q.AddEntry(CModuleEventEntry{2});
    q.DisableEvent();
    q.EnableEvent();
    EXPECT_EQ(waitOutcome(q, 0), "data") << "entries queued before a disable stay";
}

TEST(EventQueue, FlushKeepsTheFiredCountAndKillAbortsTheNextWaitOnce)
{
    auto q = enabled<CEventModule>();
    q->AddEntry(CModuleEventEntry{1});
    q->AddEntry(CModuleEventEntry{2});
    q->Flush();
    INFO_DATATYPE type = 0;
    uint64_t fired = 0;
    size_t size = 8;
    q->GetInfo(EVENT_NUM_FIRED, &type, &fired, &size);
    // Counts entries added, not delivered: both were flushed before any GetData, yet the count is
    // 2.
    EXPECT_EQ(fired, 2u);
    // Starts at 9 so that the 0 expected below must have been written by GetInfo.
    size_t queued = 9;
    size = 8;
    q->GetInfo(EVENT_NUM_IN_QUEUE, &type, &queued, &size);
    EXPECT_EQ(queued, 0u);
    q->Kill();
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated") << "a kill with nobody waiting aborts the next wait";
    EXPECT_EQ(waitOutcome(*q, 0), "timeout") << "and only that one";
}

// A flush empties the queue but keeps a kill that no wait took. A start drops the kills kept up to
// the mark it took as it began; one set after the mark (by another thread while the start ran) stays
// for the next wait.
TEST(EventQueue, AFlushKeepsAKeptKillAndADropKeepsTheKillsAfterItsMark)
{
    auto q = enabled<CEventError>();
    q->Kill();
    q->Flush();
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated") << "the flush dropped the kill";
    EXPECT_EQ(waitOutcome(*q, 0), "timeout");

    q->Kill();
    // The mark falls between two kills. Dropping up to it removes the first and leaves the second,
    // so one wait aborts and the next times out.
    const uint64_t mark = q->KillMark();
    q->Kill();
    q->DropKeptKills(mark);
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated") << "the kill after the mark was dropped";
    EXPECT_EQ(waitOutcome(*q, 0), "timeout") << "the kill up to the mark was kept";

    // A kill taken since the mark was set leaves nothing for the drop to take twice.
    q->Kill();
    const uint64_t taken = q->KillMark();
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated");
    q->Kill();
    // The kill this mark covers is already used up. If the drop still counted it, it would remove
    // the newer kill and the next wait would time out.
    q->DropKeptKills(taken);
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated");
    EXPECT_EQ(waitOutcome(*q, 0), "timeout");
}

TEST(EventQueue, KillWakesAWaitingThread)
{
    auto q = enabled<CEventError>();
    // The future is declared after q, so on any exit it is destroyed first and joins its thread
    // while the object still exists.
    auto waiter = std::async(std::launch::async, [&] { return waitOutcome(*q, 10000); });
    // Makes it likely that the waiter is already blocked. If it is not, the kill is kept and
    // aborts its wait all the same, so the result does not hang on timing.
    std::this_thread::sleep_for(50ms);
    q->Kill();
    // Five seconds is shorter than the waiter's own 10000 ms, so a missed wake-up fails here
    // instead of passing for a slow one.
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "Wait terminated");
}

TEST(EventQueue, EntryRaisedOnAnotherThreadEndsTheWait)
{
    auto q = enabled<CEventModule>();
    auto waiter = std::async(std::launch::async, [&] { return waitOutcome(*q, 10000); });
    std::this_thread::sleep_for(20ms);
    q->AddEntry(CModuleEventEntry{0x8003});
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "data");
}

TEST(EventQueue, ASecondConsumerTakingTheEntryLeavesTheOtherWaiting)
{
    auto q = enabled<CEventModule>();
    std::atomic<int> delivered{0};
    auto consumer = [&] {
        // The consumer that gets nothing has to run out its 300 ms, so the time-out must be well
        // above the 30 ms before the entry is added.
        const std::string outcome = waitOutcome(*q, 300);
        if (outcome == "data")
            ++delivered;
        return outcome;
    };
    auto a = std::async(std::launch::async, consumer);
    auto b = std::async(std::launch::async, consumer);
    std::this_thread::sleep_for(30ms);
    q->AddEntry(CModuleEventEntry{7});
    const std::string ra = a.get(), rb = b.get();
    EXPECT_EQ(delivered.load(), 1);
    // Which thread wins is up to the scheduler, so both orders are accepted.
    EXPECT_TRUE((ra == "data" && rb == "timeout") || (ra == "timeout" && rb == "data")) << ra << " / " << rb;
}

TEST(EventQueue, ClosingTheModuleEndsEveryWait)
{
    auto q = enabled<CEventError>();
    auto a = std::async(std::launch::async, [&] { return waitOutcome(*q, 10000); });
    auto b = std::async(std::launch::async, [&] { return waitOutcome(*q, 10000); });
    std::this_thread::sleep_for(50ms);
    // One call has to release both waiters, unlike a kept kill, which ends a single wait.
    q->Shutdown();
    ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(a.get(), "Wait terminated");
    EXPECT_EQ(b.get(), "Wait terminated");
    EXPECT_EQ(waitOutcome(*q, 0), "Wait terminated") << "no later wait starts on a closed object";
}

TEST(EventQueue, InformationCommands)
{
    auto q = enabled<CEventError>();
    INFO_DATATYPE type = 0;
    size_t value = 0, size = 8;
    q->GetInfo(EVENT_SIZE_MAX, &type, &value, &size);
    EXPECT_EQ(value, 2048u);
    // The size goes in as the room offered and comes back as the length of the answer, so it is
    // set again before each command.
    size = 8;
    q->GetInfo(EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size);
    // The same 2043 that GetData reports for a null buffer and demands as its least buffer.
    EXPECT_EQ(value, 2043u);
    int32_t eventType = -1;
    size = 4;
    q->GetInfo(EVENT_EVENT_TYPE, &type, &eventType, &size);
    EXPECT_EQ(eventType, 0);
    try {
        q->GetInfo(5, &type, &value, &size);
        FAIL();
    } catch (const invalidparameter_error& e) {
        EXPECT_STREQ(e.what(), "Invalid EVENT_INFO_CMD 0x00000005.");
    }
}

} // namespace
