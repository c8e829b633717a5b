// Listeners of several modules whose callbacks stop, start and destroy each other's listeners and
// managers (one error handler for every module), a module closed meanwhile, and a manager destroyed
// while a callback restarts its listener.
#include "GenTLEventListener.h"
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "consumer_test_support.h"
#include "listener_test_support.h"
#include "test_description.h"
#include "vh_rounds.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace consumer_test;
using namespace GenTL;

namespace {

constexpr EVENT_TYPE kModuleEventType = 1001;
constexpr int kMostModules = 3;

// One module of the fixture producer with its node map, and its manager, which callbacks of any
// module reach (and may destroy) while the test's thread replaces it.
struct ModuleUnderTest {
    fixture::Module* module = nullptr;
    std::unique_ptr<CGenTLPort> port;
    GenApi::CNodeMapRef nodeMap;
    std::shared_ptr<CGenTLEventManager> manager;

    std::shared_ptr<CGenTLEventManager> Manager() const { return std::atomic_load(&manager); }
    std::shared_ptr<CGenTLEventManager> Take() { return std::atomic_exchange(&manager, {}); }
};

class ModulesListenerTest : public ProducerTest {
public:
    void SetUp() override
    {
        ProducerTest::SetUp();
        for (int i = 0; i < kMostModules; ++i) {
            ModuleUnderTest& m = mods[i];
            m.module = modules->AddModule("M" + std::to_string(i));
            modules->PutLocalXml(m.module, "Device.xml", kDescription);
            m.port = std::make_unique<CGenTLPort>(library, m.module);
            m.nodeMap = m.port->GetNodemap();
        }
    }
    void TearDown() override
    {
        g_reportError = &Reports::Report;
        for (ModuleUnderTest& m : mods) {
            m.Take();
            m.nodeMap = GenApi::CNodeMapRef();
            m.port.reset();
        }
        ProducerTest::TearDown();
    }
    // A manager for module i named `name` (the source of its listeners' reports).
    void NewManager(int i, const std::string& name)
    {
        std::atomic_store(&mods[i].manager,
                          std::make_shared<CGenTLEventManager>(library, mods[i].module, name, 50));
    }
    bool Registered(int i, EVENT_TYPE type) { return modules->IsRegistered(mods[i].module, type); }
    bool AnyRegistered(int i) { return Registered(i, EVENT_ERROR) || Registered(i, kModuleEventType); }
    // Whether module i's error event holds a record that no listener has taken yet.
    bool ErrorRecordWaits(int i)
    {
        bool waits = false;
        modules->Edit(mods[i].module, [&](fixture::Module& m) {
            const auto event = m.registered.find(EVENT_ERROR);
            waits = event != m.registered.end() && !event->second->records.empty();
        });
        return waits;
    }
    int RegisterCalls(int i, EVENT_TYPE type)
    {
        int calls = 0;
        modules->Edit(mods[i].module, [&](fixture::Module& m) { calls = m.registerCalls[type]; });
        return calls;
    }
    void StopBoth(int i)
    {
        if (auto manager = mods[i].Manager()) {
            manager->StopErrorEvents();
            manager->StopModuleEvents();
        }
    }
    void StartBoth(int i)
    {
        if (auto manager = mods[i].Manager()) {
            manager->StartErrorEvents();
            manager->StartModuleEvents(mods[i].nodeMap);
        }
    }
    // The module index of a report's source ("M<i>" or "M<i>.<generation>"), else -1.
    static int ModuleOf(const std::string& source)
    {
        return source.size() >= 2 && source[0] == 'M' ? source[1] - '0' : -1;
    }

    std::array<ModuleUnderTest, kMostModules> mods;
};

// What one module's error callback does to the listeners of other modules in a row below.
enum class Cross {
    Nothing,      // stays in its callback until the other callbacks' calls have returned
    DisableNext,  // stops the next module's error and module listeners, as DisableEvents does
    RestartNext,  // stops and starts them again
    DestroyNext,  // destroys the next module's manager, as the last holder's close does
    DisableAll,   // stops both listeners of every module, its own too (one handler for all)
};

struct CrossRow {
    const char* name;
    int modules;
    std::array<Cross, kMostModules> calls;
};

// One round of a row: every module's error callback, lined up at a barrier or as the events come.
struct CrossRound {
    std::array<ModuleUnderTest, kMostModules>* mods = nullptr;
    int modules = 2;
    std::array<Cross, kMostModules> calls{};
    bool lineUp = true;
    int pauseMs = 0;
    std::atomic<int> arrived{0};
    std::atomic<int> callersLeft{0};
    std::array<std::atomic<bool>, kMostModules> started{}, finished{};
    std::mutex faultMutex;
    std::string faults;

    void Fault(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(faultMutex);
        faults += "\n  " + text;
    }
    bool AllFinished() const
    {
        for (int i = 0; i < modules; ++i)
            if (!finished[i])
                return false;
        return true;
    }
    // Every callback that began has returned, and none is still to come: as the events come, a
    // callback may stop another module's listener before it took its record, which then never comes.
    bool Quiet(ModulesListenerTest& t) const
    {
        for (int i = 0; i < modules; ++i)
            if (started[i] ? !finished[i] : t.ErrorRecordWaits(i))
                return false;
        return true;
    }

    void Run(int self)
    {
        if (started[self].exchange(true))
            return; // a later event of the same listener
        const std::string who = "M" + std::to_string(self);
        ++arrived;
        if (lineUp && !WaitUpTo([this] { return arrived >= modules; }, 30))
            Fault(who + ": the other callbacks did not come");
        const Cross call = calls[self];
        const int next = (self + 1) % modules;
        try {
            switch (call) {
            case Cross::Nothing:
                if (lineUp && !WaitUpTo([this] { return callersLeft == 0; }, 30))
                    Fault(who + ": held for 30 s, another callback's calls waited for it");
                break;
            case Cross::DisableNext:
                Disable(next);
                break;
            case Cross::RestartNext:
                Disable(next);
                if (auto manager = (*mods)[next].Manager()) {
                    manager->StartErrorEvents();
                    manager->StartModuleEvents((*mods)[next].nodeMap);
                }
                break;
            case Cross::DestroyNext:
                (*mods)[next].Take().reset();
                break;
            case Cross::DisableAll:
                for (int i = 0; i < modules; ++i)
                    Disable(i);
                break;
            }
        } catch (...) {
            Fault(who + ": a call threw");
        }
        if (call != Cross::Nothing)
            --callersLeft;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        finished[self] = true;
    }
    void Disable(int i)
    {
        if (auto manager = (*mods)[i].Manager()) {
            manager->StopErrorEvents();
            manager->StopModuleEvents();
        }
    }
};

std::atomic<CrossRound*> g_crossRound{nullptr};

void CrossErrorCallback(const CQualifiedError& error)
{
    Reports::Report(error);
    if (error.GetMessage() != "GenTL Error Event received")
        return;
    const std::string& source = error.GetSource();
    if (CrossRound* round = g_crossRound.load(); round && source.size() == 2 && source[0] == 'M')
        round->Run(source[1] - '0');
}

} // namespace

// Two and three modules whose error callbacks (one handler for all, as a program routes every error)
// disable, restart or destroy each other's listeners and managers at once, lined up at a barrier and
// as the events come, fast and slow: no call from a callback waits for a listener thread of any
// module, every listener stopped from a callback ends once its callback has returned with its event
// unregistered, and a restart from a callback takes effect.
TEST_F(ModulesListenerTest, CallbacksOfSeveralModulesStopStartAndDestroyEachOthersListeners)
{
    using C = Cross;
    const CrossRow rows[] = {
        {"two modules: each callback disables the other's events", 2, {C::DisableNext, C::DisableNext}},
        {"two modules: each callback restarts the other's listeners", 2, {C::RestartNext, C::RestartNext}},
        {"two modules: one callback disables the other's events, the other restarts the first's", 2,
         {C::DisableNext, C::RestartNext}},
        {"two modules: each callback destroys the other's manager", 2, {C::DestroyNext, C::DestroyNext}},
        {"two modules: one callback disables the other's events while that one holds on", 2,
         {C::DisableNext, C::Nothing}},
        {"three modules in a ring: each callback disables the next one's events", 3,
         {C::DisableNext, C::DisableNext, C::DisableNext}},
        {"three modules in a ring: each callback restarts the next one's listeners", 3,
         {C::RestartNext, C::RestartNext, C::RestartNext}},
        {"three modules in a ring: each callback destroys the next one's manager", 3,
         {C::DestroyNext, C::DestroyNext, C::DestroyNext}},
        {"three modules: one error handler disables every module's events", 3,
         {C::DisableAll, C::DisableAll, C::DisableAll}},
    };
    g_reportError = &CrossErrorCallback;
    const int rounds = vhtest::confidenceRounds(8, 3);
    for (const CrossRow& row : rows) {
        for (bool lineUp : {true, false}) {
            for (int pauseMs : {0, 20}) {
                const std::string name = std::string(row.name) + (lineUp ? ", lined up" : ", as they come") +
                                         (pauseMs ? ", slow" : ", fast");
                SCOPED_TRACE(name);
                RowDeadline deadline(name);
                bool rowHeld = true;
                for (int r = 0; r < rounds && rowHeld; ++r) {
                    for (int i = 0; i < row.modules; ++i) {
                        NewManager(i, "M" + std::to_string(i));
                        StartBoth(i);
                    }
                    CrossRound round;
                    round.mods = &mods;
                    round.modules = row.modules;
                    round.calls = row.calls;
                    round.lineUp = lineUp;
                    round.pauseMs = pauseMs;
                    for (int i = 0; i < row.modules; ++i)
                        round.callersLeft += row.calls[i] != Cross::Nothing;
                    g_crossRound = &round;
                    for (int i = 0; i < row.modules; ++i)
                        modules->PushErrorEvent(mods[i].module, GC_ERR_IO, "overflow");
                    const bool ended = WaitUpTo(
                        [&] { return lineUp ? round.AllFinished() : round.Quiet(*this); }, 90);
                    // Each module's last call from a callback, where every callback ran: restarted (its
                    // listeners run again once the stops have ended, though no callback waited for
                    // them), stopped, or its manager destroyed (its listeners end once their callbacks
                    // have returned).
                    bool settled = true;
                    for (int i = 0; ended && round.AllFinished() && i < row.modules; ++i) {
                        const Cross by = row.calls[(i + row.modules - 1) % row.modules];
                        const bool all = row.calls[0] == Cross::DisableAll;
                        const bool stopped = all || by == Cross::DisableNext || by == Cross::DestroyNext;
                        if (by == Cross::RestartNext)
                            settled &= WaitUpTo(
                                [&] { return Registered(i, EVENT_ERROR) && Registered(i, kModuleEventType); },
                                30);
                        else if (stopped)
                            settled &= WaitUpTo([&] { return !AnyRegistered(i); }, 30);
                    }
                    EXPECT_TRUE(settled) << "round " << r << ": a listener did not end as its last call asked";
                    // Taken down from the test's thread: waits for whatever the callbacks left.
                    for (int i = 0; i < row.modules; ++i)
                        mods[i].Take().reset();
                    g_crossRound = nullptr;
                    // A manager that a callback destroyed does not wait there: its listeners end on
                    // their own threads.
                    const bool registered = !WaitUpTo(
                        [&] {
                            for (int i = 0; i < row.modules; ++i)
                                if (AnyRegistered(i))
                                    return false;
                            return true;
                        },
                        30);
                    for (int i = 0; i < row.modules; ++i)
                        if (round.started[i] && !round.finished[i])
                            round.Fault("M" + std::to_string(i) + ": its callback ran on after its event went");
                    EXPECT_TRUE(ended) << "round " << r << ": the callbacks did not all return";
                    EXPECT_TRUE(round.faults.empty()) << "round " << r << ":" << round.faults;
                    EXPECT_FALSE(registered) << "round " << r << ": an event is still registered";
                    rowHeld = ended && settled && round.faults.empty() && !registered;
                }
            }
        }
    }
    g_reportError = &Reports::Report;
    EXPECT_EQ(Reports::Instance().Count("Error starting event listener"), 0u);
    Reports::Instance().Take();
}

namespace {

// The device close row: the application closes the device (its listeners stopped, error first, then
// its manager dropped, as the wrapper does before it closes the module) while the device's error callback
// disables the stream's events and the stream's error callback starts the device's listeners.
struct CloseRound {
    std::array<ModuleUnderTest, kMostModules>* mods = nullptr;
    int pauseMs = 0;
    bool lineUp = true; // both callbacks meet before their calls, and the close comes meanwhile
    std::atomic<int> arrived{0};
    std::array<std::atomic<bool>, 2> started{}, finished{};
    std::atomic<bool> faulted{false};

    void Run(int self)
    {
        if (started[self].exchange(true))
            return;
        ++arrived;
        if (lineUp)
            WaitUpTo([this] { return arrived >= 2; }, 30);
        try {
            if (self == 0) { // the device's callback: the stream's DisableEvents
                if (auto stream = (*mods)[1].Manager()) {
                    stream->StopErrorEvents();
                    stream->StopModuleEvents();
                }
            } else if (auto device = (*mods)[0].Manager()) { // the stream's callback
                device->StartErrorEvents();
                device->StartModuleEvents((*mods)[0].nodeMap);
            }
        } catch (...) {
            faulted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        finished[self] = true;
    }
    // Both callbacks returned, or one never comes: its listener was stopped before it took its record.
    bool Quiet(ModulesListenerTest& t) const
    {
        for (int i = 0; i < 2; ++i)
            if (started[i] ? !finished[i] : t.ErrorRecordWaits(i))
                return false;
        return true;
    }
};

std::atomic<CloseRound*> g_closeRound{nullptr};

void CloseErrorCallback(const CQualifiedError& error)
{
    Reports::Report(error);
    const std::string& source = error.GetSource();
    if (CloseRound* round = g_closeRound.load();
        round && error.GetMessage() == "GenTL Error Event received" && source.size() == 2)
        round->Run(source[1] - '0');
}

} // namespace

// The device closes on the application's thread while the device's callback disables the stream's
// events and the stream's callback starts the device's listeners again: nothing waits for ever, and
// when the close returns the device has no event registered and no listener of it runs.
TEST_F(ModulesListenerTest, ADeviceClosesWhileItsCallbackAndTheStreamsStopAndStartEachOther)
{
    g_reportError = &CloseErrorCallback;
    const int rounds = vhtest::confidenceRounds(20, 6);
    for (int pauseMs : {0, 20}) {
        SCOPED_TRACE(pauseMs ? "slow callbacks" : "fast callbacks");
        RowDeadline deadline("a device closes during its and the stream's callbacks");
        for (int r = 0; r < rounds && !HasFailure(); ++r) {
            NewManager(0, "M0"); // the device
            NewManager(1, "M1"); // the stream
            StartBoth(0);
            StartBoth(1);
            CloseRound round;
            round.mods = &mods;
            round.pauseMs = pauseMs;
            round.lineUp = r % 2 == 0; // the close meets both callbacks under way, or comes as they do
            g_closeRound = &round;
            modules->PushErrorEvent(mods[0].module, GC_ERR_IO, "overflow");
            modules->PushErrorEvent(mods[1].module, GC_ERR_IO, "overflow");
            if (round.lineUp)
                WaitUpTo([&] { return round.arrived >= 2; }, 30);
            std::shared_ptr<CGenTLEventManager> device = mods[0].Take();
            device->StopErrorEvents();
            device->StopModuleEvents();
            device.reset();
            EXPECT_TRUE(WaitUpTo([&] { return round.Quiet(*this); }, 90)) << "round " << r;
            g_closeRound = nullptr;
            // The stream's callback may have held the device's manager last: its listeners then end
            // on their own threads, once they are out of their callbacks.
            EXPECT_TRUE(WaitUpTo([&] { return !AnyRegistered(0); }, 30))
                << "round " << r << ": the closed device keeps an event";
            StopBoth(1);
            EXPECT_FALSE(AnyRegistered(1)) << "round " << r;
            EXPECT_FALSE(round.faulted) << "round " << r << ": a call from a callback threw";
            mods[1].Take().reset();
        }
    }
    g_reportError = &Reports::Report;
    Reports::Instance().Take();
}

namespace {

// The row of a manager dropped while a callback restarts a listener of it.
struct RestartRound {
    CGenTLEventManager* manager = nullptr;
    GenApi::CNodeMapRef nodeMap;
    bool restartOwn = true; // the error listener's own, else the module listener
    int pauseMs = 0;
    std::atomic<bool> restarted{false}, finished{false}, destroyed{false}, lateCallback{false};

    void Run()
    {
        if (destroyed) {
            lateCallback = true;
            return;
        }
        if (restarted.exchange(true))
            return;
        if (restartOwn) {
            manager->StopErrorEvents();
            manager->StartErrorEvents();
        } else {
            manager->StopModuleEvents();
            manager->StartModuleEvents(nodeMap);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        finished = true;
    }
};

std::atomic<RestartRound*> g_restartRound{nullptr};

void RestartErrorCallback(const CQualifiedError& error)
{
    Reports::Report(error);
    if (RestartRound* round = g_restartRound.load())
        round->Run();
}

} // namespace

// The application destroys a manager while its error listener's callback stops and starts again its
// own listener or the module listener: the destruction returns once that callback has returned and
// the listeners it stopped and started have ended with their events unregistered; no callback of the
// manager runs after it.
TEST_F(ModulesListenerTest, AManagerDestroyedWhileACallbackRestartsItsListenerWaitsForIt)
{
    g_reportError = &RestartErrorCallback;
    const int rounds = vhtest::confidenceRounds(10, 4);
    for (bool restartOwn : {true, false}) {
        for (int pauseMs : {0, 20}) {
            SCOPED_TRACE(std::string(restartOwn ? "its own listener" : "the module listener") +
                         (pauseMs ? ", slow" : ", fast"));
            RowDeadline deadline("a manager destroyed while a callback restarts its listener");
            for (int r = 0; r < rounds && !HasFailure(); ++r) {
                auto manager = std::make_unique<CGenTLEventManager>(library, mods[0].module, "M0", 50);
                manager->StartErrorEvents();
                manager->StartModuleEvents(mods[0].nodeMap);
                RestartRound round;
                round.manager = manager.get();
                round.nodeMap = mods[0].nodeMap;
                round.restartOwn = restartOwn;
                round.pauseMs = pauseMs;
                g_restartRound = &round;
                modules->PushErrorEvent(mods[0].module, GC_ERR_IO, "overflow");
                ASSERT_TRUE(WaitUpTo([&] { return round.restarted.load(); }, 30));
                manager.reset();
                round.destroyed = true;
                EXPECT_TRUE(round.finished) << "round " << r << ": the destruction returned during the callback";
                EXPECT_FALSE(AnyRegistered(0)) << "round " << r << ": an event outlived the manager";
                // Records that come now find no listener.
                modules->PushErrorEvent(mods[0].module, GC_ERR_IO, "overflow");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                g_restartRound = nullptr;
                EXPECT_FALSE(round.lateCallback) << "round " << r << ": a listener outlived the manager";
            }
        }
    }
    g_reportError = &Reports::Report;
    EXPECT_EQ(Reports::Instance().Count("Error starting event listener"), 0u);
    Reports::Instance().Take();
}
