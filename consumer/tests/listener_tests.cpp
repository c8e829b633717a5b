// Error-event and module-event listeners and their manager over the fixture producer.
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"
#include "listener_test_support.h"
#include "test_description.h"
#include "vh_rounds.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace consumer_test;
using namespace GenTL;

namespace {

class ListenerTest : public ProducerTest {
protected:
    void SetUp() override
    {
        ProducerTest::SetUp();
        module = modules->AddModule("Device0");
        modules->PutLocalXml(module, "Device.xml", kDescription);
    }
    int RegisterCalls(EVENT_TYPE type)
    {
        int calls = 0;
        modules->Edit(module, [&](fixture::Module& m) { calls = m.registerCalls[type]; });
        return calls;
    }
    fixture::Module* module = nullptr;
};

constexpr EVENT_TYPE kModuleEvents = 1001;

} // namespace

TEST_F(ListenerTest, NotImplementedLeavesBothListenersOutSilently)
{
    modules->Edit(module, [](fixture::Module& m) {
        m.registerStatus[EVENT_ERROR] = GC_ERR_NOT_IMPLEMENTED;
        m.registerStatus[kModuleEvents] = GC_ERR_NOT_IMPLEMENTED;
    });
    CGenTLPort port(library, module);
    CGenTLEventManager manager(library, module, "Device0", 50);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NO_THROW(manager.StartErrorEvents());
        EXPECT_NO_THROW(manager.StartModuleEvents(port.GetNodemap()));
    }
    // The slots stayed empty: every start tried again.
    EXPECT_EQ(RegisterCalls(EVENT_ERROR), 2);
    EXPECT_EQ(RegisterCalls(kModuleEvents), 2);
    manager.StopErrorEvents();
    manager.StopModuleEvents();
    EXPECT_TRUE(Reports::Instance().Take().empty());

    // Other refusals are thrown.
    modules->Edit(module, [](fixture::Module& m) { m.registerStatus[EVENT_ERROR] = GC_ERR_ACCESS_DENIED; });
    EXPECT_THROW(manager.StartErrorEvents(), Varnholt::AccessDeniedException);
}

TEST_F(ListenerTest, StartsRegisterOnceAndAgainAfterAStop)
{
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StopErrorEvents(); // never started: nothing happens
    manager.StartErrorEvents();
    manager.StartErrorEvents();
    EXPECT_EQ(RegisterCalls(EVENT_ERROR), 1);
    manager.StopErrorEvents();
    EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR));
    manager.StartErrorEvents();
    EXPECT_EQ(RegisterCalls(EVENT_ERROR), 2);
    EXPECT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
}

TEST_F(ListenerTest, ErrorEventsAreReportedWithTheModuleNameAndEveryValueByte)
{
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StartErrorEvents();
    const std::string value("FIFO overflow\0", 14);
    modules->PushErrorEvent(module, GC_ERR_IO, value);
    ASSERT_TRUE(WaitFor([] { return Reports::Instance().Count("GenTL Error Event received") == 1; }));
    auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetDetails(), value);
    EXPECT_EQ(reports[0].GetSource(), "Device0");
    EXPECT_EQ(reports[0].GetSeverity(), ErrorSeverity::Error);
}

// A failure is reported when it comes and when it changes, not again on every pass: the listener
// goes on asking, and the program's reporter hears of each change once.
TEST_F(ListenerTest, ListenerErrorsAreReportedOncePerChangeAndTheListenerGoesOn)
{
    auto calls = [this] {
        int n = 0;
        modules->Edit(module, [&](fixture::Module& m) { n = m.eventGetDataCalls; });
        return n;
    };
    auto failWith = [this](GC_ERROR status) {
        modules->Edit(module, [&](fixture::Module& m) { m.eventGetDataStatus = status; });
    };
    auto reported = [] { return Reports::Instance().Count("Error listening to event: Error"); };
    // Several passes after the one that saw the failure first.
    auto passesGoOn = [&] {
        const int from = calls();
        return WaitUpTo([&] { return calls() >= from + 5; }, 60);
    };
    failWith(GC_ERR_IO);
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StartErrorEvents();
    ASSERT_TRUE(WaitUpTo([&] { return reported() == 1; }, 60));
    ASSERT_TRUE(passesGoOn());
    EXPECT_EQ(reported(), 1);

    failWith(GC_ERR_ACCESS_DENIED); // another failure: another class, the same text
    ASSERT_TRUE(WaitUpTo([&] { return reported() == 2; }, 60));
    ASSERT_TRUE(passesGoOn());
    EXPECT_EQ(reported(), 2);

    failWith(GC_ERR_SUCCESS); // the waits succeed (time out): the same failure after them is news
    ASSERT_TRUE(passesGoOn());
    failWith(GC_ERR_ACCESS_DENIED);
    ASSERT_TRUE(WaitUpTo([&] { return reported() == 3; }, 60));
    ASSERT_TRUE(passesGoOn());
    manager.StopErrorEvents();

    auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].GetSource(), "Device0");
    EXPECT_EQ(reports[0].GetDetails().rfind("Error calling EventGetData(Error) [", 0), 0u)
        << reports[0].GetDetails();
}

// A failure that differs on every pass is reported each time, but the passes after the first failing
// one wait a little all the same: the listener never spins on a producer that fails at once. Bounded
// by the pause, whatever the machine's speed: a slower one only makes fewer calls.
TEST_F(ListenerTest, FailuresThatDifferEveryPassAreNotAskedForWithoutPause)
{
    auto calls = [this] {
        int n = 0;
        modules->Edit(module, [&](fixture::Module& m) { n = m.eventGetDataCalls; });
        return n;
    };
    modules->Edit(module, [](fixture::Module& m) { m.eventGetDataAlternates = true; });
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StartErrorEvents();
    ASSERT_TRUE(WaitUpTo([&] { return calls() >= 2; }, 60));
    const int from = calls();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int made = calls() - from;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    manager.StopErrorEvents();
    // At most one call per pause of 100 ms, and one more for the pass under way.
    EXPECT_LE(made, elapsed.count() / 100 + 2) << made << " calls in " << elapsed.count() << " ms";
    Reports::Instance().Take();
}

TEST_F(ListenerTest, ModuleEventsUpdateTheNodeMapOnTheListenerThread)
{
    CGenTLPort port(library, module);
    GenApi::CNodeMapRef nodeMap = port.GetNodemap();
    std::atomic<int> calls{0};
    std::thread::id callbackThread;
    GenApi::Register(
        nodeMap._GetNode("EventFrameLost"),
        [&](GenApi::INode*) {
            callbackThread = std::this_thread::get_id();
            ++calls;
        },
        GenApi::cbPostOutsideLock);
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StartErrorEvents();
    manager.StartModuleEvents(nodeMap);
    const uint32_t lost = 17;
    modules->PushModuleEvent(module, 0x8003, {lost & 0xFF, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    uint64_t value = 0;
    port.GetUint64("EventFrameLost", value);
    EXPECT_EQ(value, lost);
    // An id that no feature carries goes to GenApi all the same, and nothing follows.
    modules->PushModuleEvent(module, 0x9999, {1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

TEST_F(ListenerTest, DestroyingTheManagerStopsAndUnregistersBoth)
{
    CGenTLPort port(library, module);
    {
        CGenTLEventManager manager(library, module, "Device0");
        manager.StartErrorEvents();
        manager.StartModuleEvents(port.GetNodemap());
        EXPECT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
        EXPECT_TRUE(modules->IsRegistered(module, kModuleEvents));
    }
    EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR));
    EXPECT_FALSE(modules->IsRegistered(module, kModuleEvents));
}

// A producer that throws while a registration ends, from its unregistration or its kill: the
// listener ends anyway, no exception leaves a stop or a destructor (which would end the program), and
// a stop after it returns at once. Each row on a module of its own: the fixture keeps a registration
// whose unregistration threw.
TEST_F(ListenerTest, AProducerThatThrowsWhileAListenerEndsEndsNothingElse)
{
    const struct {
        const char* what;
        bool unregisterThrows, killThrows;
        bool byDestruction; // else by the stops, then the destruction
    } rows[] = {
        {"unregistration throws, stops", true, false, false},
        {"unregistration throws, manager destroyed", true, false, true},
        {"kill throws, stops", false, true, false},
        {"both throw, manager destroyed", true, true, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::Module* own = modules->AddModule("Device" + std::to_string(++n));
        modules->PutLocalXml(own, "Device.xml", kDescription);
        CGenTLPort port(library, own);
        {
            CGenTLEventManager manager(library, own, "Device", 50);
            manager.StartErrorEvents();
            manager.StartModuleEvents(port.GetNodemap());
            modules->Edit(own, [&](fixture::Module& m) {
                m.unregisterThrows = row.unregisterThrows;
                m.eventKillThrows = row.killThrows;
            });
            if (!row.byDestruction) {
                EXPECT_NO_THROW(manager.StopErrorEvents());
                EXPECT_NO_THROW(manager.StopModuleEvents());
                EXPECT_NO_THROW(manager.StopErrorEvents());
            }
        }
        modules->Edit(own, [&](fixture::Module& m) {
            EXPECT_EQ(m.unregisterCalls, 2);
            m.unregisterThrows = m.eventKillThrows = false;
        });
        EXPECT_EQ(modules->IsRegistered(own, EVENT_ERROR), row.unregisterThrows);
    }
}

// A registration whose record size cannot be read is refused with that failure, also when the
// unregistration that follows throws.
TEST_F(ListenerTest, ARefusedRegistrationThrowsItsOwnFailureWhenTheUnregistrationThrows)
{
    void* producer = OpenProducerModule(ProducerPath(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(producer, nullptr);
    const FixtureControl* control =
        reinterpret_cast<FixtureControlEntry>(dlsym(producer, FIXTURE_CONTROL_ENTRY))();
    CloseProducerModule(producer); // the library holds the module
    modules->Edit(module, [](fixture::Module& m) { m.unregisterThrows = true; });
    ASSERT_TRUE(control->SetStatus("EventGetInfo", GC_ERR_ACCESS_DENIED));
    {
        CGenTLEventManager manager(library, module, "Device0", 50);
        EXPECT_THROW(manager.StartErrorEvents(), Varnholt::AccessDeniedException);
    }
    control->SetStatus("EventGetInfo", GC_ERR_SUCCESS);
    modules->Edit(module, [](fixture::Module& m) {
        EXPECT_EQ(m.unregisterCalls, 1);
        m.unregisterThrows = false;
    });
}

// An error event's size beyond any such event is refused before a buffer of it is made, and the
// registration goes with the refusal.
TEST_F(ListenerTest, AnEventSizeBeyondTheLimitIsRefused)
{
    modules->Edit(module, [](fixture::Module& m) { m.sizeMax[EVENT_ERROR] = uint64_t(1) << 30; });
    CGenTLEventManager manager(library, module, "Device0", 50);
    try {
        manager.StartErrorEvents();
        FAIL() << "no exception";
    } catch (const Varnholt::OutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "The producer reports an event size of 1073741824 bytes; at most 65536 are read.");
    }
    EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR));
}

TEST_F(ListenerTest, CallbackThatDestroysItsOwnManagerReturns)
{
    auto port = std::make_unique<CGenTLPort>(library, module);
    auto manager = std::make_unique<CGenTLEventManager>(library, module, "Device0", 50);
    std::atomic<bool> called{false}, closed{false};
    GenApi::Register(
        port->GetNodemap()._GetNode("EventFrameLost"),
        [&](GenApi::INode*) {
            if (called.exchange(true))
                return;
            // The module closes from its own event: manager and port go on the listener thread.
            manager.reset();
            port.reset();
            closed = true;
        },
        GenApi::cbPostOutsideLock);
    manager->StartErrorEvents();
    manager->StartModuleEvents(port->GetNodemap());
    modules->PushModuleEvent(module, 0x8003, {1, 0, 0, 0});
    // The events are unregistered as the manager goes, before the callback returns.
    ASSERT_TRUE(WaitFor([&] {
        return closed && !modules->IsRegistered(module, kModuleEvents) &&
               !modules->IsRegistered(module, EVENT_ERROR);
    }));
    EXPECT_TRUE(Reports::Instance().Take().empty());
    // The listener thread ends on its own and lets go of the producer: none of its references
    // outlives it, and the next test starts with no thread of this one still running.
    EXPECT_TRUE(WaitFor([&] { return library.use_count() == 1; }));
}

namespace {

// The manager whose error listener the report handler stops from its own thread (a module closed from
// a callback), or null; and how often the handler ran.
std::atomic<CGenTLEventManager*> g_stoppedFromCallback{nullptr};
std::atomic<int> g_callbackStops{0};
// How long the callback goes on after its stop: a slow one keeps its thread, and the registration,
// for a while after the stop has returned.
std::atomic<int> g_callbackPauseMs{0};
void StopFromCallback(const CQualifiedError& error)
{
    Reports::Report(error);
    if (CGenTLEventManager* manager = g_stoppedFromCallback.load()) {
        manager->StopErrorEvents();
        ++g_callbackStops;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_callbackPauseMs.load()));
    }
}

} // namespace

// A shared module's manager is used by every holder of the module at once: starts, stops and both
// mixed, on two and on four threads, many rounds. Each listener is registered once however many start
// it together, never twice at a time, and is gone after the last stop; no call fails or waits for
// ever.
TEST_F(ListenerTest, HoldersOnSeveralThreadsStartAndStopEachListenerOnce)
{
    enum class Mix { Starts, Stops, Both };
    constexpr int kRounds = 40;
    CGenTLPort port(library, module);
    const GenApi::CNodeMapRef nodeMap = port.GetNodemap();
    CGenTLEventManager manager(library, module, "Device0", 50);
    for (int threads : {2, 4}) {
        for (Mix mix : {Mix::Starts, Mix::Stops, Mix::Both}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, mix " + std::to_string(static_cast<int>(mix)));
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                if (mix == Mix::Stops) {
                    manager.StartErrorEvents();
                    manager.StartModuleEvents(nodeMap);
                }
                const int before = RegisterCalls(EVENT_ERROR);
                std::atomic<int> waiting{threads};
                std::atomic<int> failed{0};
                std::vector<std::thread> holders;
                for (int t = 0; t < threads; ++t)
                    holders.emplace_back([&, t] {
                        --waiting;
                        while (waiting > 0)
                            std::this_thread::yield();
                        try {
                            if (mix == Mix::Starts || (mix == Mix::Both && t % 2 == 0)) {
                                manager.StartErrorEvents();
                                manager.StartModuleEvents(nodeMap);
                            } else {
                                manager.StopErrorEvents();
                                manager.StopModuleEvents();
                            }
                        } catch (...) {
                            ++failed;
                        }
                    });
                for (std::thread& holder : holders)
                    holder.join();
                failures += failed;
                if (mix == Mix::Starts) {
                    EXPECT_EQ(RegisterCalls(EVENT_ERROR), before + 1) << "round " << round;
                    EXPECT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
                    EXPECT_TRUE(modules->IsRegistered(module, kModuleEvents));
                }
                // Whatever the mix left, one more start registers at most once and a stop ends it.
                manager.StartErrorEvents();
                EXPECT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
                manager.StopErrorEvents();
                manager.StopModuleEvents();
                EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR)) << "round " << round;
                EXPECT_FALSE(modules->IsRegistered(module, kModuleEvents)) << "round " << round;
            }
            EXPECT_EQ(failures, 0);
        }
    }
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

// The listener's own callback, fast or slow, stops it (a module closed from a callback) while another
// holder stops it too, or starts it right after: neither waits for the other for ever, and the start
// registers anew once the callback has returned and its thread let the old registration go.
TEST_F(ListenerTest, AStopFromTheListenersOwnCallbackMeetsOtherHolders)
{
    CGenTLEventManager manager(library, module, "Device0", 50);
    g_reportError = &StopFromCallback;
    g_stoppedFromCallback = &manager;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        g_callbackPauseMs = round % 4 < 2 ? 0 : 20; // fast and slow callbacks
        manager.StartErrorEvents();
        const int stops = g_callbackStops;
        modules->PushErrorEvent(module, GC_ERR_IO, "overflow");
        if (round % 2) {
            std::thread other([&] { manager.StopErrorEvents(); });
            other.join();
        } else {
            ASSERT_TRUE(WaitFor([&] { return g_callbackStops > stops; }));
        }
        EXPECT_NO_THROW(manager.StartErrorEvents());
        EXPECT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
        manager.StopErrorEvents();
        EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR));
    }
    g_stoppedFromCallback = nullptr;
    g_reportError = &Reports::Report;
    Reports::Instance().Take();
}

namespace {

// What a listener's callback calls in a row of the table below.
enum class Calls { Nothing, StopOwn, StopOther, StopBoth, StopAndStartBoth, StopAndStartOther };

struct CallbackRow {
    const char* name;
    Calls error;  // the error listener's callback (the report handler)
    Calls module; // the module listener's callback (a node callback of an event feature)
    bool holder;  // another holder stops both listeners on a thread of its own meanwhile
};

// One round of a row: both listeners' callbacks (and the holder) meet at a line, so that both
// callbacks run at once, then each makes its calls. A callback that calls nothing stays in its
// callback until every other caller's calls have returned: a call that waited for that listener's
// thread would not return meanwhile.
struct CallbackRound {
    CGenTLEventManager* manager = nullptr;
    GenApi::CNodeMapRef nodeMap;
    Calls error = Calls::Nothing, module = Calls::Nothing;
    int pauseMs = 0;
    int parties = 2;
    std::atomic<int> arrived{0};
    std::atomic<int> callersLeft{0};
    std::atomic<int> finished{0};
    std::mutex faultMutex;
    std::string faults;

    void Fault(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(faultMutex);
        faults += "\n  " + text;
    }

    void Run(const char* who, Calls calls, bool isErrorListener)
    {
        ++arrived;
        if (!WaitUpTo([this] { return arrived >= parties; }, 30))
            Fault(std::string(who) + ": the other callback did not come");
        if (calls == Calls::Nothing) {
            if (!WaitUpTo([this] { return callersLeft == 0; }, 30))
                Fault(std::string(who) + ": held for 30 s, the other callback's calls waited for it");
        } else {
            const bool stopsOwn = calls != Calls::StopOther && calls != Calls::StopAndStartOther;
            const bool stopsOther = calls != Calls::StopOwn;
            const bool stopsError = isErrorListener ? stopsOwn : stopsOther;
            const bool stopsModule = isErrorListener ? stopsOther : stopsOwn;
            try {
                if (stopsError)
                    manager->StopErrorEvents();
                if (stopsModule)
                    manager->StopModuleEvents();
                if (calls == Calls::StopAndStartBoth) {
                    manager->StartErrorEvents();
                    manager->StartModuleEvents(nodeMap);
                } else if (calls == Calls::StopAndStartOther) {
                    if (isErrorListener)
                        manager->StartModuleEvents(nodeMap);
                    else
                        manager->StartErrorEvents();
                }
            } catch (...) {
                Fault(std::string(who) + ": a call threw");
            }
            --callersLeft;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ++finished;
    }
};

std::atomic<CallbackRound*> g_round{nullptr};

void ErrorListenerCallback(const CQualifiedError& error)
{
    Reports::Report(error);
    if (error.GetMessage() != "GenTL Error Event received")
        return;
    if (CallbackRound* round = g_round.load())
        round->Run("error listener", round->error, true);
}

} // namespace

// Both listeners' callbacks of one module at once, each stopping its own listener, the other's or
// both (as a module's DisableEvents does), some starting both again, fast and slow, some while
// another holder stops both: no call from a callback waits for a listener thread, and every listener
// stopped from a callback ends once its callback has returned, with its event unregistered.
TEST_F(ListenerTest, StopsFromEitherListenersCallbackWaitForNoListenerThread)
{
    const CallbackRow rows[] = {
        {"the error listener's callback stops the module listener", Calls::StopOther, Calls::Nothing, false},
        {"the module listener's callback stops the error listener", Calls::Nothing, Calls::StopOther, false},
        {"each callback stops its own listener at once", Calls::StopOwn, Calls::StopOwn, false},
        {"both callbacks stop both listeners at once", Calls::StopBoth, Calls::StopBoth, false},
        {"both callbacks stop and start both listeners at once", Calls::StopAndStartBoth,
         Calls::StopAndStartBoth, false},
        {"the error listener's callback stops and starts the module listener", Calls::StopAndStartOther,
         Calls::Nothing, false},
        {"the module listener's callback stops and starts the error listener", Calls::Nothing,
         Calls::StopAndStartOther, false},
        {"both callbacks and another holder stop both listeners at once", Calls::StopBoth, Calls::StopBoth,
         true},
    };
    CGenTLPort port(library, module);
    const GenApi::CNodeMapRef nodeMap = port.GetNodemap();
    GenApi::Register(
        nodeMap._GetNode("EventFrameLost"),
        [](GenApi::INode*) {
            if (CallbackRound* round = g_round.load())
                round->Run("module listener", round->module, false);
        },
        GenApi::cbPostOutsideLock);
    CGenTLEventManager manager(library, module, "Device0", 50);
    g_reportError = &ErrorListenerCallback;
    const int rounds = vhtest::confidenceRounds(12, 4);
    for (const CallbackRow& row : rows) {
        for (int pauseMs : {0, 20}) { // fast and slow callbacks
            const std::string name = std::string(row.name) + (pauseMs ? ", slow" : ", fast");
            SCOPED_TRACE(name);
            RowDeadline deadline(name);
            bool rowHeld = true;
            for (int r = 0; r < rounds && rowHeld; ++r) {
                manager.StartErrorEvents();
                manager.StartModuleEvents(nodeMap);
                ASSERT_TRUE(modules->IsRegistered(module, EVENT_ERROR));
                ASSERT_TRUE(modules->IsRegistered(module, kModuleEvents));
                CallbackRound round;
                round.manager = &manager;
                round.nodeMap = nodeMap;
                round.error = row.error;
                round.module = row.module;
                round.pauseMs = pauseMs;
                round.parties = row.holder ? 3 : 2;
                round.callersLeft = (row.error != Calls::Nothing) + (row.module != Calls::Nothing);
                g_round = &round;
                modules->PushErrorEvent(module, GC_ERR_IO, "overflow");
                modules->PushModuleEvent(module, 0x8003, {1, 0, 0, 0});
                std::thread holder;
                if (row.holder)
                    holder = std::thread([&] {
                        ++round.arrived;
                        WaitUpTo([&] { return round.arrived >= round.parties; }, 30);
                        manager.StopErrorEvents();
                        manager.StopModuleEvents();
                    });
                const bool ended = WaitUpTo([&] { return round.finished == 2; }, 90);
                if (holder.joinable())
                    holder.join();
                // Each callback's last call on a listener it starts is the start: that listener runs
                // again once the stops have ended, though no callback could wait for them.
                const auto starts = [](Calls calls, bool own) {
                    return calls == Calls::StopAndStartBoth || (!own && calls == Calls::StopAndStartOther);
                };
                const bool errorStarted = starts(row.error, true) || starts(row.module, false);
                const bool moduleStarted = starts(row.module, true) || starts(row.error, false);
                bool restarted = true;
                if (ended && (errorStarted || moduleStarted)) {
                    restarted = WaitUpTo(
                        [&] {
                            return (!errorStarted || modules->IsRegistered(module, EVENT_ERROR)) &&
                                   (!moduleStarted || modules->IsRegistered(module, kModuleEvents));
                        },
                        30);
                    EXPECT_TRUE(restarted) << "round " << r << ": a start from a callback was lost";
                }
                // Taken down from the test's thread: waits for the listeners the callbacks stopped.
                manager.StopErrorEvents();
                manager.StopModuleEvents();
                g_round = nullptr;
                const bool registered = modules->IsRegistered(module, EVENT_ERROR) ||
                                        modules->IsRegistered(module, kModuleEvents);
                EXPECT_TRUE(ended) << "round " << r << ": the callbacks did not both return";
                EXPECT_TRUE(round.faults.empty()) << "round " << r << ":" << round.faults;
                EXPECT_FALSE(registered) << "round " << r << ": an event is still registered after the stops";
                rowHeld = ended && restarted && round.faults.empty() && !registered;
            }
        }
    }
    g_reportError = &Reports::Report;
    Reports::Instance().Take();
}

namespace {

// The seeded mix below: every operation of the manager, drawn for holder threads and for both
// listeners' callbacks.
enum class Op { StartError, StartModule, StopError, StopModule };

struct RandomCalls {
    CGenTLEventManager* manager = nullptr;
    GenApi::CNodeMapRef nodeMap;
    std::mutex drawMutex;
    std::mt19937_64 draw;
    std::atomic<int> failures{0};

    Op Next()
    {
        std::lock_guard<std::mutex> lock(drawMutex);
        return static_cast<Op>(draw() % 4);
    }
    int Count(int most)
    {
        std::lock_guard<std::mutex> lock(drawMutex);
        return static_cast<int>(draw() % static_cast<uint64_t>(most + 1));
    }
    void Call(Op op)
    {
        try {
            switch (op) {
            case Op::StartError:
                manager->StartErrorEvents();
                break;
            case Op::StartModule:
                manager->StartModuleEvents(nodeMap);
                break;
            case Op::StopError:
                manager->StopErrorEvents();
                break;
            case Op::StopModule:
                manager->StopModuleEvents();
                break;
            }
        } catch (...) {
            ++failures;
        }
    }
    // A callback's share: up to two calls.
    void FromCallback()
    {
        for (int i = Count(2); i > 0; --i)
            Call(Next());
    }
};

std::atomic<RandomCalls*> g_random{nullptr};

void RandomErrorCallback(const CQualifiedError& error)
{
    InCallback inCallback;
    Reports::Report(error);
    if (RandomCalls* calls = g_random.load(); calls && error.GetMessage() == "GenTL Error Event received")
        calls->FromCallback();
}

} // namespace

// Holders on two threads and both listeners' callbacks call every operation of the manager in a
// seeded random mix while events keep coming: no call fails or waits for ever, and afterwards one
// stop from the test's thread leaves no event registered, and one start registers each event once.
TEST_F(ListenerTest, SeededMixOfEveryOperationFromHoldersAndBothCallbacks)
{
    const char* seedText = std::getenv("VH_TEST_SEED");
    const uint64_t seed = seedText && *seedText ? std::strtoull(seedText, nullptr, 0) : 152;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VH_TEST_SEED)");
    CGenTLPort port(library, module);
    const GenApi::CNodeMapRef nodeMap = port.GetNodemap();
    GenApi::Register(
        nodeMap._GetNode("EventFrameLost"),
        [](GenApi::INode*) {
            InCallback inCallback;
            if (RandomCalls* calls = g_random.load())
                calls->FromCallback();
        },
        GenApi::cbPostOutsideLock);
    CGenTLEventManager manager(library, module, "Device0", 50);
    g_reportError = &RandomErrorCallback;
    const int rounds = vhtest::confidenceRounds(40, 10);
    for (int r = 0; r < rounds && !HasFailure(); ++r) {
        RowDeadline deadline("seeded mix, seed " + std::to_string(seed) + ", round " + std::to_string(r));
        RandomCalls calls;
        calls.manager = &manager;
        calls.nodeMap = nodeMap;
        calls.draw.seed(seed * 7919u + static_cast<uint64_t>(r));
        g_random = &calls;
        manager.StartErrorEvents();
        manager.StartModuleEvents(nodeMap);
        std::atomic<bool> holding{true};
        std::thread events([&] {
            while (holding) {
                modules->PushErrorEvent(module, GC_ERR_IO, "overflow");
                modules->PushModuleEvent(module, 0x8003, {1, 0, 0, 0});
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        std::vector<std::thread> holders;
        for (int h = 0; h < 2; ++h)
            holders.emplace_back([&] {
                for (int i = calls.Count(30); i > 0; --i) {
                    calls.Call(calls.Next());
                    if (calls.Count(3) == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        for (std::thread& h : holders)
            h.join();
        holding = false;
        events.join();
        g_random = nullptr;
        EXPECT_TRUE(CallbacksReturned(90)) << "a callback did not return";
        // The module listener's callback may still be running after the error listener's stop has
        // returned, and start it again: once the module listener has stopped, no callback runs that
        // could, and a second stop of the error listener ends what it started.
        manager.StopErrorEvents();
        manager.StopModuleEvents();
        manager.StopErrorEvents();
        EXPECT_EQ(calls.failures.load(), 0) << "round " << r;
        EXPECT_FALSE(modules->IsRegistered(module, EVENT_ERROR)) << "round " << r;
        EXPECT_FALSE(modules->IsRegistered(module, kModuleEvents)) << "round " << r;
        const int errorBefore = RegisterCalls(EVENT_ERROR), moduleBefore = RegisterCalls(kModuleEvents);
        manager.StartErrorEvents();
        manager.StartModuleEvents(nodeMap);
        EXPECT_EQ(RegisterCalls(EVENT_ERROR), errorBefore + 1) << "round " << r;
        EXPECT_EQ(RegisterCalls(kModuleEvents), moduleBefore + 1) << "round " << r;
        manager.StopErrorEvents();
        manager.StopModuleEvents();
    }
    g_reportError = &Reports::Report;
    Reports::Instance().Take();
}
