// The event thread over the fixture producer: delivery, time-outs, start and stop, failures,
// and stop or destruction from inside the handler.
#include "GenTLEvent.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace consumer_test;
using namespace GenTL;

namespace {

class EventTest : public ProducerTest {
protected:
    void SetUp() override
    {
        ProducerTest::SetUp();
        stream = modules->AddModule("Stream0");
    }
    // Handler records: the buffer handle of each record and the thread it arrived on.
    struct Seen {
        std::mutex mutex;
        std::vector<BUFFER_HANDLE> buffers;
        std::vector<std::thread::id> threads;
        size_t Count()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return buffers.size();
        }
    };
    std::unique_ptr<CGenTLEvent> MakeEvent(Seen& seen)
    {
        auto event = std::make_unique<CGenTLEvent>(library, stream, EVENT_NEW_BUFFER, [&seen, this] {
            size_t size = 0;
            void* data = current->GetData(size);
            EXPECT_EQ(size, 16u);
            BUFFER_HANDLE buffer;
            std::memcpy(&buffer, data, sizeof buffer);
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.buffers.push_back(buffer);
            seen.threads.push_back(std::this_thread::get_id());
        });
        current = event.get();
        return event;
    }
    int Counter(int fixture::Module::*field)
    {
        int value = 0;
        modules->Edit(stream, [&](fixture::Module& m) { value = m.*field; });
        return value;
    }
    BUFFER_HANDLE Handle(uintptr_t n) { return reinterpret_cast<BUFFER_HANDLE>(n); }

    fixture::Module* stream = nullptr;
    CGenTLEvent* current = nullptr;
};

} // namespace

TEST_F(EventTest, RecordsReachTheHandlerInOrderOnTheEventThread)
{
    Seen seen;
    auto event = MakeEvent(seen);
    event->Start();
    event->Start(); // a second Start changes nothing
    for (uintptr_t n = 1; n <= 5; ++n)
        modules->PushNewBuffer(stream, Handle(n));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 5; }));
    event->Stop();
    for (uintptr_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(seen.buffers[n - 1], Handle(n));
        EXPECT_NE(seen.threads[n - 1], std::this_thread::get_id());
        EXPECT_EQ(seen.threads[n - 1], seen.threads[0]);
    }
    // Start and Stop alternate with the registration in place.
    event->Start();
    modules->PushNewBuffer(stream, Handle(6));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 6; }));
    event->Stop();
    modules->Edit(stream, [](fixture::Module& m) { EXPECT_EQ(m.registerCalls[EVENT_NEW_BUFFER], 1); });
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

TEST_F(EventTest, TimeoutsAreSilentAndAnIdleStopKillsNothing)
{
    Seen seen;
    auto event = MakeEvent(seen);
    event->Stop(); // idle: returns at once
    EXPECT_EQ(Counter(&fixture::Module::eventKillCalls), 0);
    event->Start();
    ASSERT_TRUE(
        WaitFor([&] { return Counter(&fixture::Module::eventGetDataCalls) >= 3; })); // 100 ms time-outs
    event->Stop();
    EXPECT_EQ(Counter(&fixture::Module::eventKillCalls), 1);
    EXPECT_TRUE(Reports::Instance().Take().empty());
    EXPECT_EQ(seen.Count(), 0u);
}

TEST_F(EventTest, StopRightAfterStartEndsPolling)
{
    Seen seen;
    auto event = MakeEvent(seen);
    for (int i = 0; i < 20; ++i) {
        event->Start();
        event->Stop();
    }
    const int calls = Counter(&fixture::Module::eventGetDataCalls);
    modules->PushNewBuffer(stream, Handle(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Counter(&fixture::Module::eventGetDataCalls), calls);
    EXPECT_EQ(seen.Count(), 0u);
}

TEST_F(EventTest, ConstructionFailures)
{
    Seen seen;
    // A new-buffer record of another size is refused; the registration and the thread go. When the
    // unregistration throws, the refusal is still the failure the construction throws.
    for (const bool unregisterThrows : {false, true}) {
        SCOPED_TRACE(unregisterThrows ? "unregistration throws" : "unregistered");
        fixture::Module* own = modules->AddModule(unregisterThrows ? "Refusing1" : "Refusing0");
        modules->Edit(own, [&](fixture::Module& m) {
            m.sizeMax[EVENT_NEW_BUFFER] = 24;
            m.unregisterThrows = unregisterThrows;
        });
        try {
            CGenTLEvent event(library, own, EVENT_NEW_BUFFER, [] {});
            FAIL() << "no exception";
        } catch (const Varnholt::RuntimeException& e) {
            EXPECT_STREQ(e.what(), "Data size for EVENT_NEW_BUFFER should be 16");
        }
        modules->Edit(own, [](fixture::Module& m) { EXPECT_EQ(m.unregisterCalls, 1); });
        EXPECT_EQ(modules->IsRegistered(own, EVENT_NEW_BUFFER), unregisterThrows);
    }

    // An error event's size beyond any such event is refused before a buffer of it is made.
    for (const uint64_t size : {uint64_t(1) << 30, uint64_t(64 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        fixture::Module* own = modules->AddModule("Huge" + std::to_string(size));
        modules->Edit(own, [&](fixture::Module& m) { m.sizeMax[EVENT_ERROR] = size; });
        try {
            CGenTLEvent event(library, own, EVENT_ERROR, [] {});
            FAIL() << "no exception";
        } catch (const Varnholt::OutOfRangeException& e) {
            EXPECT_EQ(std::string(e.what()), "The producer reports an event size of " + std::to_string(size) +
                                                 " bytes; at most 65536 are read.");
        }
        EXPECT_FALSE(modules->IsRegistered(own, EVENT_ERROR));
    }

    modules->Edit(stream,
                  [](fixture::Module& m) { m.registerStatus[EVENT_NEW_BUFFER] = GC_ERR_RESOURCE_IN_USE; });
    try {
        MakeEvent(seen);
        FAIL() << "no exception";
    } catch (const Varnholt::ResourceInUseException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error registering event New Buffer [", 0), 0u) << e.what();
    }
}

// A producer whose unregistration throws: the event ends anyway and no exception leaves its
// destructor (which would end the program), idle, started or destroyed by its own handler.
TEST_F(EventTest, AnUnregistrationThatThrowsEndsNothingElse)
{
    enum class Way { Idle, Started, ByItsHandler };
    for (const Way way : {Way::Idle, Way::Started, Way::ByItsHandler}) {
        SCOPED_TRACE(static_cast<int>(way));
        fixture::Module* own = modules->AddModule("Stream" + std::to_string(static_cast<int>(way) + 1));
        modules->Edit(own, [](fixture::Module& m) { m.unregisterThrows = true; });
        std::unique_ptr<CGenTLEvent> event;
        std::atomic<bool> gone{false};
        event = std::make_unique<CGenTLEvent>(library, own, EVENT_NEW_BUFFER, [&] {
            event.reset();
            gone = true;
        });
        if (way == Way::Idle) {
            event.reset();
        } else {
            event->Start();
            ASSERT_TRUE(WaitFor([&] {
                int calls = 0;
                modules->Edit(own, [&](fixture::Module& m) { calls = m.eventGetDataCalls; });
                return calls >= 1;
            }));
            if (way == Way::Started) {
                event.reset();
            } else {
                modules->PushNewBuffer(own, Handle(1));
                ASSERT_TRUE(WaitFor([&] { return gone.load(); }));
            }
        }
        modules->Edit(own, [](fixture::Module& m) { EXPECT_EQ(m.unregisterCalls, 1); });
    }
}

TEST_F(EventTest, ThrowingHandlerIsReportedAndLaterRecordsArrive)
{
    std::atomic<int> calls{0};
    CGenTLEvent event(library, stream, EVENT_NEW_BUFFER, [&] {
        if (++calls == 1)
            throw std::runtime_error("handler failed");
    });
    event.Start();
    modules->PushNewBuffer(stream, Handle(1));
    modules->PushNewBuffer(stream, Handle(2));
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
    event.Stop();
    auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Exception caught in internal event thread");
    EXPECT_EQ(reports[0].GetDetails(), "handler failed");
    EXPECT_EQ(reports[0].GetSeverity(), ErrorSeverity::Error);
}

TEST_F(EventTest, FailingProducerGivesOneReportPerCall)
{
    modules->Edit(stream, [](fixture::Module& m) { m.eventGetDataStatus = GC_ERR_IO; });
    Seen seen;
    auto event = MakeEvent(seen);
    event->Start();
    ASSERT_TRUE(WaitFor([&] { return Counter(&fixture::Module::eventGetDataCalls) >= 10; }));
    event->Stop();
    const int calls = Counter(&fixture::Module::eventGetDataCalls);
    EXPECT_EQ(Reports::Instance().Count("Error in internal event thread"), static_cast<size_t>(calls));
    auto reports = Reports::Instance().Take();
    EXPECT_EQ(reports[0].GetDetails(), "Failed calling EventGetData()");
}

TEST_F(EventTest, FailingKillThrowsFromStopAndIsReportedByTheDestructor)
{
    Seen seen;
    auto event = MakeEvent(seen);
    event->Start();
    ASSERT_TRUE(WaitFor([&] { return Counter(&fixture::Module::eventGetDataCalls) >= 1; }));
    modules->Edit(stream, [](fixture::Module& m) { m.eventKillStatus = GC_ERR_INVALID_HANDLE; });
    EXPECT_THROW(event->Stop(), Varnholt::InvalidHandleException);
    event->Start();
    ASSERT_TRUE(WaitFor([&] { return Counter(&fixture::Module::eventGetDataCalls) >= 3; }));
    event.reset();
    auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Error caught while destroying GenTLEvent object.");
    EXPECT_EQ(reports[0].GetDetails().rfind("Error killing event New Buffer [", 0), 0u)
        << reports[0].GetDetails();
    EXPECT_FALSE(modules->IsRegistered(stream, EVENT_NEW_BUFFER));
}

TEST_F(EventTest, StopAndDestructionFromInsideTheHandler)
{
    // Stop on the event thread returns, and polling ends.
    std::unique_ptr<CGenTLEvent> event;
    std::atomic<int> calls{0};
    event = std::make_unique<CGenTLEvent>(library, stream, EVENT_NEW_BUFFER, [&] {
        event->Stop();
        ++calls; // after the handler's last use of `event`, which the test thread then resets
    });
    event->Start();
    modules->PushNewBuffer(stream, Handle(1));
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    modules->PushNewBuffer(stream, Handle(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(calls, 1);
    event.reset();

    // Destruction on the event thread: the event is unregistered before the destructor returns, so
    // that the handler's owner may close the module right after; the thread ends on its own.
    calls = 0;
    std::atomic<bool> registeredAfterDestruction{true};
    event = std::make_unique<CGenTLEvent>(library, stream, EVENT_NEW_BUFFER, [&] {
        event.reset();
        registeredAfterDestruction = modules->IsRegistered(stream, EVENT_NEW_BUFFER);
        ++calls;
    });
    event->Start();
    modules->PushNewBuffer(stream, Handle(3));
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(registeredAfterDestruction);
    EXPECT_EQ(event, nullptr);
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

// The event holds the last reference to its producer when its handler destroys it: the event is
// unregistered at once, and the producer is closed on the event thread as that thread ends.
TEST_F(EventTest, DestroyedByItsHandlerWithTheLastReferenceToItsProducer)
{
    // Kept mapped by the test: the fixture's records live in the producer.
    void* keep = OpenProducerModule(ProducerPath(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    auto control = reinterpret_cast<FixtureControlEntry>(dlsym(keep, FIXTURE_CONTROL_ENTRY));
    ASSERT_NE(control, nullptr);
    const uint32_t closes = control()->CloseLibCalls();
    std::unique_ptr<CGenTLEvent> event;
    std::atomic<bool> registeredAfterDestruction{true};
    std::atomic<int> calls{0};
    event = std::make_unique<CGenTLEvent>(std::move(library), stream, EVENT_NEW_BUFFER, [&] {
        event.reset();
        registeredAfterDestruction = modules->IsRegistered(stream, EVENT_NEW_BUFFER);
        ++calls;
    });
    event->Start();
    modules->PushNewBuffer(stream, Handle(1));
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(registeredAfterDestruction);
    EXPECT_TRUE(WaitFor([&] { return control()->CloseLibCalls() == closes + 1; }))
        << "the ending event thread closed the producer";
    EXPECT_TRUE(Reports::Instance().Take().empty());
    // The fixture's own reference again, for the checks as the test ends.
    const std::string path = ProducerPath();
    library = std::make_shared<CGenTLLibrary>(std::wstring(path.begin(), path.end()));
    CloseProducerModule(keep);
}

TEST_F(EventTest, ASecondEventOnTheSameSourceRegistersOnceTheFirstIsGone)
{
    Seen seen;
    {
        auto first = MakeEvent(seen);
        EXPECT_THROW(MakeEvent(seen), Varnholt::ResourceInUseException);
    }
    auto second = MakeEvent(seen);
    second->Start();
    modules->PushNewBuffer(stream, Handle(8));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
}

TEST_F(EventTest, TheEventThreadAsksForAHigherPriority)
{
    auto niceOf = [](id_t id) {
        errno = 0;
        return getpriority(PRIO_PROCESS, id);
    };
    const int processNice = niceOf(static_cast<id_t>(getpid()));
    std::atomic<int> threadNice{100};
    CGenTLEvent event(library, stream, EVENT_NEW_BUFFER,
                      [&] { threadNice = niceOf(static_cast<id_t>(syscall(SYS_gettid))); });
    event.Start();
    modules->PushNewBuffer(stream, Handle(1));
    ASSERT_TRUE(WaitFor([&] { return threadNice != 100; }));
    // Ten below the process where the system allows it, else unchanged (and no failure).
    const int raised = processNice - 10 < -20 ? -20 : processNice - 10;
    EXPECT_TRUE(threadNice == raised || threadNice == processNice) << threadNice << " " << processNice;
}

namespace {

// Who stops or destroys an event whose handler is still running: a thread of the program, or the
// handler of another event.
enum class Caller { Program, OtherHandler };
enum class Operation { Stop, Destroy };

struct WhileRunningCase {
    const char* name;
    Caller caller;
    Operation operation;
};

class EventWhileRunningTest : public EventTest, public ::testing::WithParamInterface<WhileRunningCase> {};

} // namespace

// The operation returns once the running handler has returned, and no record reaches the handler
// after it; a destruction has also unregistered the event by then. The handler is held until the
// operation waits for it.
TEST_P(EventWhileRunningTest, WaitsForTheHandlerAndEndsDelivery)
{
    const WhileRunningCase& c = GetParam();
    fixture::Module* other = modules->AddModule("Stream1");
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false, returned = false;
    std::atomic<int> calls{0};
    std::unique_ptr<CGenTLEvent> target =
        std::make_unique<CGenTLEvent>(library, stream, EVENT_NEW_BUFFER, [&] {
            ++calls;
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            returned = true; // the handler's last step
        });
    // What the caller finds when the operation returns.
    std::atomic<bool> done{false}, handlerHadReturned{false}, registeredAfter{true};
    const auto operate = [&] {
        if (c.operation == Operation::Stop)
            target->Stop();
        else
            target.reset();
        {
            std::lock_guard<std::mutex> lock(mutex);
            handlerHadReturned = returned;
        }
        registeredAfter = modules->IsRegistered(stream, EVENT_NEW_BUFFER);
        done = true;
    };
    std::unique_ptr<CGenTLEvent> caller;
    if (c.caller == Caller::OtherHandler) {
        caller = std::make_unique<CGenTLEvent>(library, other, EVENT_NEW_BUFFER, operate);
        caller->Start();
    }
    target->Start();
    modules->PushNewBuffer(stream, Handle(1));
    modules->PushNewBuffer(stream, Handle(2)); // waits behind the first
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    const auto releaseHandler = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
    };
    std::thread program;
    if (c.caller == Caller::OtherHandler)
        modules->PushNewBuffer(other, Handle(3));
    else
        program = std::thread(operate);
    // Released once the operation waits: it has asked the producer to end the target's wait.
    EXPECT_TRUE(WaitFor([&] { return Counter(&fixture::Module::eventKillCalls) == 1; }));
    releaseHandler();
    if (program.joinable())
        program.join();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(handlerHadReturned) << "the operation returned while the handler ran";
    EXPECT_EQ(registeredAfter, c.operation == Operation::Stop);
    EXPECT_EQ(calls, 1) << "the second record came after the operation";
    caller.reset();
    target.reset();
    EXPECT_FALSE(modules->IsRegistered(other, EVENT_NEW_BUFFER));
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Callers, EventWhileRunningTest,
    ::testing::Values(WhileRunningCase{"ProgramStops", Caller::Program, Operation::Stop},
                      WhileRunningCase{"ProgramDestroys", Caller::Program, Operation::Destroy},
                      WhileRunningCase{"OtherHandlerStops", Caller::OtherHandler, Operation::Stop},
                      WhileRunningCase{"OtherHandlerDestroys", Caller::OtherHandler, Operation::Destroy}),
    [](const ::testing::TestParamInfo<WhileRunningCase>& info) { return info.param.name; });
