// Listeners of several modules whose callbacks stop, start and destroy each other's listeners and
// managers (one error handler for every module), a module closed meanwhile, and a manager destroyed
// while a callback restarts its listener.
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
    // Module i anew, as the next open of a closed module gives it (its description and node map too).
    void Reopen(int i)
    {
        ModuleUnderTest& m = mods[i];
        m.Take();
        m.nodeMap = GenApi::CNodeMapRef();
        m.port.reset();
        m.module = modules->AddModule("M" + std::to_string(i));
        modules->PutLocalXml(m.module, "Device.xml", kDescription);
        m.port = std::make_unique<CGenTLPort>(library, m.module);
        m.nodeMap = m.port->GetNodemap();
    }
    // Module i closed as the producer closes it: its handle and events are gone.
    void CloseModule(int i) { modules->RemoveModule(mods[i].module); }
    // A manager for module i named `name` (the source of its listeners' reports).
    void NewManager(int i, const std::string& name)
    {
        std::atomic_store(&mods[i].manager,
                          std::make_shared<CGenTLEventManager>(library, mods[i].module, name, 50));
    }
    bool Registered(int i, EVENT_TYPE type) { return modules->IsRegistered(mods[i].module, type); }
    bool AnyRegistered(int i) { return Registered(i, EVENT_ERROR) || Registered(i, kModuleEventType); }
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
    std::array<ModuleUnderTest, kMostModules> mods;
};

// Every round of the rows below has a number of its own, which names its managers
// ("M<module>.<round>"): a listener stopped from a callback may still run its callback after its
// round has ended, and that callback must not be taken for one of a later round's modules.
int NextRoundNumber()
{
    static std::atomic<int> next{0};
    return ++next;
}

std::string ManagerName(int module, int round)
{
    return "M" + std::to_string(module) + "." + std::to_string(round);
}

// What every round keeps of its modules' error callbacks. Once a module's record is pushed while its
// listener runs, its callback is owed: only a stop of that listener lets it go (the record goes
// with the registration, or the callback still comes). A record the listener has taken is in no
// queue, so the round follows the callbacks themselves and the stops, each marked before it begins.
struct ModulesRound {
    const int number = NextRoundNumber();
    int modules = 2;
    bool lineUp = true; // every callback waits at a barrier until all have come
    std::atomic<int> arrived{0};
    std::array<std::atomic<bool>, kMostModules> started{}, finished{}, stopped{};
    std::mutex faultMutex;
    std::string faults;

    // The module of a report's source when it names one of this round's managers, else -1.
    int ModuleOf(const std::string& source) const
    {
        for (int i = 0; i < modules; ++i)
            if (source == ManagerName(i, number))
                return i;
        return -1;
    }
    // The first callback of the module in this round, counted in; false for a later one.
    bool Arrive(int self)
    {
        if (started[self].exchange(true))
            return false;
        ++arrived;
        return true;
    }
    // Lined up: waits for every module's callback; one that does not come within the deadline is a fault.
    void LineUp(int self)
    {
        if (lineUp && !WaitUpTo([this] { return arrived >= modules; }, 30))
            Fault(ManagerName(self, number) + ": the other callbacks did not come");
    }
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
    // The round is over: lined up, every callback has returned; as they come, every callback that
    // began has returned and every other one's listener was stopped.
    bool Over() const
    {
        if (lineUp)
            return AllFinished();
        for (int i = 0; i < modules; ++i)
            if (started[i] ? !finished[i] : !stopped[i])
                return false;
        return true;
    }
};

// The error handler of a round's rows: reports the error, and for an error event of one of the
// round's managers runs the round's step for that module.
template <typename Round>
void RunRoundOfErrorEvent(const std::atomic<Round*>& current, const CQualifiedError& error)
{
    InCallback inCallback;
    Reports::Report(error);
    Round* round = current.load();
    if (!round || error.GetMessage() != "GenTL Error Event received")
        return;
    if (const int module = round->ModuleOf(error.GetSource()); module >= 0)
        round->Run(module);
}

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
struct CrossRound : ModulesRound {
    std::array<ModuleUnderTest, kMostModules>* mods = nullptr;
    std::array<Cross, kMostModules> calls{};
    int pauseMs = 0;
    std::atomic<int> callersLeft{0};

    void Run(int self)
    {
        if (!Arrive(self))
            return; // a later event of the same listener
        const std::string who = ManagerName(self, number);
        LineUp(self);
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
                stopped[next] = true;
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
        stopped[i] = true;
        if (auto manager = (*mods)[i].Manager()) {
            manager->StopErrorEvents();
            manager->StopModuleEvents();
        }
    }
};

std::atomic<CrossRound*> g_crossRound{nullptr};

void CrossErrorCallback(const CQualifiedError& error)
{
    RunRoundOfErrorEvent(g_crossRound, error);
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
                    CrossRound round;
                    for (int i = 0; i < row.modules; ++i) {
                        NewManager(i, ManagerName(i, round.number));
                        StartBoth(i);
                    }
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
                    const bool ended = WaitUpTo([&] { return round.Over(); }, 90);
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
                    EXPECT_TRUE(CallbacksReturned(90)) << "a callback did not return";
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
struct CloseRound : ModulesRound {
    std::array<ModuleUnderTest, kMostModules>* mods = nullptr;
    int pauseMs = 0;

    void Run(int self)
    {
        if (!Arrive(self))
            return;
        LineUp(self); // both callbacks meet before their calls, and the close comes meanwhile
        try {
            if (self == 0) { // the device's callback: the stream's DisableEvents
                stopped[1] = true;
                if (auto stream = (*mods)[1].Manager()) {
                    stream->StopErrorEvents();
                    stream->StopModuleEvents();
                }
            } else if (auto device = (*mods)[0].Manager()) { // the stream's callback
                device->StartErrorEvents();
                device->StartModuleEvents((*mods)[0].nodeMap);
            }
        } catch (...) {
            Fault(ManagerName(self, number) + ": a call threw");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        finished[self] = true;
    }
};

std::atomic<CloseRound*> g_closeRound{nullptr};

void CloseErrorCallback(const CQualifiedError& error)
{
    RunRoundOfErrorEvent(g_closeRound, error);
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
            CloseRound round;
            NewManager(0, ManagerName(0, round.number)); // the device
            NewManager(1, ManagerName(1, round.number)); // the stream
            StartBoth(0);
            StartBoth(1);
            round.mods = &mods;
            round.pauseMs = pauseMs;
            round.lineUp = r % 2 == 0; // the close meets both callbacks under way, or comes as they do
            g_closeRound = &round;
            modules->PushErrorEvent(mods[0].module, GC_ERR_IO, "overflow");
            modules->PushErrorEvent(mods[1].module, GC_ERR_IO, "overflow");
            if (round.lineUp) {
                EXPECT_TRUE(WaitUpTo([&] { return round.arrived >= 2; }, 30))
                    << "round " << r << ": the callbacks did not both come";
            }
            round.stopped[0] = true;
            std::shared_ptr<CGenTLEventManager> device = mods[0].Take();
            device->StopErrorEvents();
            device->StopModuleEvents();
            device.reset();
            EXPECT_TRUE(WaitUpTo([&] { return round.Over(); }, 90)) << "round " << r;
            g_closeRound = nullptr;
            EXPECT_TRUE(CallbacksReturned(90)) << "a callback did not return";
            // The stream's callback may have held the device's manager last: its listeners then end
            // on their own threads, once they are out of their callbacks.
            EXPECT_TRUE(WaitUpTo([&] { return !AnyRegistered(0); }, 30))
                << "round " << r << ": the closed device keeps an event";
            StopBoth(1);
            EXPECT_FALSE(AnyRegistered(1)) << "round " << r;
            EXPECT_TRUE(round.faults.empty()) << "round " << r << ":" << round.faults;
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
    InCallback inCallback;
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
                EXPECT_TRUE(CallbacksReturned(90)) << "a callback did not return";
                EXPECT_FALSE(round.lateCallback) << "round " << r << ": a listener outlived the manager";
            }
        }
    }
    g_reportError = &Reports::Report;
    EXPECT_EQ(Reports::Instance().Count("Error starting event listener"), 0u);
    Reports::Instance().Take();
}

namespace {

// The rows of callbacks that close modules: the module's listeners stopped, its manager dropped and
// its handle closed, as a module wrapper's close does, from a callback of the module itself or of
// another module, while the closed module's own callback runs or as its events come.
struct CloseModuleRow {
    const char* name;
    int modules;
    std::array<int, kMostModules> closes; // the module each module's error callback closes, else -1
};

struct CloseModuleRound : ModulesRound {
    ModulesListenerTest* test = nullptr;
    CloseModuleRow row{};
    int pauseMs = 0;
    std::atomic<int> closersLeft{0};

    void Run(int self)
    {
        if (!Arrive(self))
            return;
        LineUp(self);
        const int target = row.closes[self];
        try {
            if (target >= 0) {
                Close(target);
                --closersLeft;
            } else if (lineUp && !WaitUpTo([this] { return closersLeft == 0; }, 30)) { // closed meanwhile
                Fault(ManagerName(self, number) + ": held for 30 s, another callback's close waited for it");
            }
        } catch (...) {
            Fault(ManagerName(self, number) + ": a close threw");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        finished[self] = true;
    }
    // Module i's listeners stopped and its handle closed, once, by whoever comes first.
    void Close(int i)
    {
        if (stopped[i].exchange(true))
            return;
        if (auto manager = test->mods[i].Take()) {
            manager->StopErrorEvents();
            manager->StopModuleEvents();
        }
        test->CloseModule(i);
    }
};

std::atomic<CloseModuleRound*> g_closeModuleRound{nullptr};

void CloseModuleErrorCallback(const CQualifiedError& error)
{
    RunRoundOfErrorEvent(g_closeModuleRound, error);
}

} // namespace

// Callbacks close modules (their own, another one while its callback runs, each other's, a ring of
// three): once a module's listeners are stopped on any thread, no call of its listeners reaches its
// handle, which the closer closes at once (the fixture fails the test on a call that reaches a
// closed module or an unregistered event).
TEST_F(ModulesListenerTest, ACallbackClosingAModuleLeavesNoCallOnItsHandle)
{
    g_reportError = &CloseModuleErrorCallback;
    const CloseModuleRow rows[] = {
        {"a callback closes its own module", 1, {0, -1, -1}},
        {"a callback closes another module during that module's callback", 2, {1, -1, -1}},
        {"two callbacks close each other's modules", 2, {1, 0, -1}},
        {"three callbacks close the next module's", 3, {1, 2, 0}},
    };
    const int rounds = vhtest::confidenceRounds(10, 4);
    for (const CloseModuleRow& row : rows) {
        for (bool lineUp : {true, false}) {
            for (int pauseMs : {0, 20}) {
                SCOPED_TRACE(std::string(row.name) + (lineUp ? ", lined up" : ", as they come") +
                             (pauseMs ? ", slow" : ", fast"));
                RowDeadline deadline(row.name);
                for (int r = 0; r < rounds && !HasFailure(); ++r) {
                    CloseModuleRound round;
                    round.test = this;
                    round.row = row;
                    round.modules = row.modules;
                    round.lineUp = lineUp;
                    round.pauseMs = pauseMs;
                    for (int i = 0; i < row.modules; ++i) {
                        Reopen(i);
                        NewManager(i, ManagerName(i, round.number));
                        StartBoth(i);
                        round.closersLeft += row.closes[i] >= 0;
                    }
                    g_closeModuleRound = &round;
                    for (int i = 0; i < row.modules; ++i)
                        modules->PushErrorEvent(mods[i].module, GC_ERR_IO, "overflow");
                    EXPECT_TRUE(WaitUpTo([&] { return round.Over(); }, 90)) << "round " << r;
                    g_closeModuleRound = nullptr;
                    EXPECT_TRUE(CallbacksReturned(90)) << "round " << r;
                    EXPECT_TRUE(round.faults.empty()) << "round " << r << ":" << round.faults;
                    for (int i = 0; i < row.modules; ++i)
                        round.Close(i);
                }
                EXPECT_TRUE(modules->CallsOnClosed().empty());
            }
        }
    }
    // A listener thread that still touches a closed handle does so right after its callback: the
    // last rounds' get the time to show (the fixture's calls are checked again as the test ends).
    EXPECT_FALSE(WaitUpTo([&] { return !modules->CallsOnClosed().empty(); }, 1));
    g_reportError = &Reports::Report;
    Reports::Instance().Take();
}

namespace {

// The seeded mix over several modules. Every operation of the manager, its destruction included.
enum class MixOp { StartError, StartModule, StopError, StopModule, Destroy, Count };
constexpr int kMixOps = static_cast<int>(MixOp::Count);
constexpr int kMostGenerations = 4096;
// Set while a listener's callback runs on this thread: a manager destroyed there waits for nothing.
thread_local bool t_inMixCallback = false;

// One manager's life on a module of its own: a destroyed manager's module is replaced by a fresh one,
// as a closed module's handle is by the next open's, so that a later manager never meets the
// registrations of one that ends on its own listener threads.
struct Generation {
    int slot = 0;
    int id = 0;
    fixture::Module* module = nullptr;
    std::unique_ptr<CGenTLPort> port;
    GenApi::CNodeMapRef nodeMap;
    std::shared_ptr<CGenTLEventManager> manager;
    // Set once the manager's destruction has returned on a thread that is no listener's: no callback
    // of its listeners may run after that.
    std::atomic<bool> gone{false};
};

struct ModuleMix {
    fixture::Modules* fixtureModules = nullptr;
    std::shared_ptr<CGenTLLibrary> library;
    int modules = 2;
    int callbackPauseUs = 0;
    std::array<std::shared_ptr<Generation>, kMostModules> current;
    std::mutex generationsMutex;
    std::vector<std::shared_ptr<Generation>> generations;
    std::array<std::atomic<Generation*>, kMostGenerations> byId{};
    std::mutex drawMutex;
    std::mt19937_64 draw;
    std::array<std::atomic<int>, kMixOps> drawn{};
    std::atomic<bool> drawing{true};
    std::atomic<int> inFlight{0};
    std::atomic<int> failures{0};
    std::mutex faultMutex;
    std::string faults;

    uint64_t Draw(uint64_t below)
    {
        std::lock_guard<std::mutex> lock(drawMutex);
        return draw() % below;
    }
    void Fault(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(faultMutex);
        faults += "\n  " + text;
    }
    std::shared_ptr<Generation> Current(int slot) { return std::atomic_load(&current[slot]); }

    // A fresh module and manager in the slot, no listener started.
    void Renew(int slot);
    void Call(MixOp op, int slot)
    {
        ++drawn[static_cast<int>(op)];
        const std::shared_ptr<Generation> gen = Current(slot);
        if (!gen)
            return;
        try {
            if (op == MixOp::Destroy) {
                std::shared_ptr<CGenTLEventManager> manager = std::atomic_exchange(&gen->manager, {});
                if (!manager)
                    return;
                Renew(slot);
                manager.reset(); // destroyed here, or by the last callback that still holds it
                return;
            }
            const std::shared_ptr<CGenTLEventManager> manager = std::atomic_load(&gen->manager);
            if (!manager)
                return;
            switch (op) {
            case MixOp::StartError:
                manager->StartErrorEvents();
                break;
            case MixOp::StartModule:
                manager->StartModuleEvents(gen->nodeMap);
                break;
            case MixOp::StopError:
                manager->StopErrorEvents();
                break;
            case MixOp::StopModule:
                manager->StopModuleEvents();
                break;
            default:
                break;
            }
        } catch (...) {
            ++failures;
        }
    }
    void CallDrawn()
    {
        Call(static_cast<MixOp>(Draw(kMixOps)), static_cast<int>(Draw(static_cast<uint64_t>(modules))));
    }
    // A callback's share: up to two calls on any modules, then the drawn pause.
    void FromCallback()
    {
        t_inMixCallback = true;
        ++inFlight;
        if (drawing) {
            for (int i = static_cast<int>(Draw(3)); i > 0; --i)
                CallDrawn();
            std::this_thread::sleep_for(std::chrono::microseconds(callbackPauseUs));
        }
        --inFlight;
        t_inMixCallback = false;
    }
};

std::atomic<ModuleMix*> g_mix{nullptr};

void ModuleMix::Renew(int slot)
{
    auto gen = std::make_shared<Generation>();
    gen->slot = slot;
    {
        std::lock_guard<std::mutex> lock(generationsMutex);
        gen->id = static_cast<int>(generations.size());
        if (gen->id >= kMostGenerations)
            return; // the slot keeps a generation without a manager: calls on it do nothing
        generations.push_back(gen);
    }
    const std::string name = "M" + std::to_string(slot) + "." + std::to_string(gen->id);
    gen->module = fixtureModules->AddModule(name);
    fixtureModules->PutLocalXml(gen->module, "Device.xml", kDescription);
    gen->port = std::make_unique<CGenTLPort>(library, gen->module);
    gen->nodeMap = gen->port->GetNodemap();
    GenApi::Register(
        gen->nodeMap._GetNode("EventFrameLost"),
        [](GenApi::INode*) {
            InCallback inCallback;
            if (ModuleMix* mix = g_mix.load())
                mix->FromCallback();
        },
        GenApi::cbPostOutsideLock);
    Generation* raw = gen.get();
    gen->manager = std::shared_ptr<CGenTLEventManager>(new CGenTLEventManager(library, gen->module, name, 50),
                                                       [raw](CGenTLEventManager* manager) {
                                                           delete manager;
                                                           if (!t_inMixCallback)
                                                               raw->gone = true;
                                                       });
    byId[gen->id] = raw;
    std::atomic_store(&current[slot], gen);
}

void MixErrorCallback(const CQualifiedError& error)
{
    InCallback inCallback;
    Reports::Report(error);
    ModuleMix* mix = g_mix.load();
    if (!mix)
        return;
    // The source names the manager: "M<slot>.<generation>".
    const std::string& source = error.GetSource();
    const size_t dot = source.find('.');
    Generation* gen =
        dot == std::string::npos ? nullptr : mix->byId[std::stoi(source.substr(dot + 1))].load();
    if (gen && gen->gone)
        mix->Fault(source + ": a callback began after its manager's destruction had returned");
    if (error.GetMessage() == "GenTL Error Event received")
        mix->FromCallback();
    if (gen && gen->gone)
        mix->Fault(source + ": its manager's destruction returned while a callback ran");
}

} // namespace

// Holders on application threads and the error and module listeners' callbacks of two or three
// modules call every operation of the managers, their destruction included, in a seeded mix while
// events keep coming; the conditions (modules, holders, event rate, callback length, calls per
// callback) are drawn too. Rules checked: no call fails or waits for ever; no callback of a manager
// runs after its destruction has returned on an application thread; afterwards one stop from the
// test's thread per listener leaves no event registered and one start registers each once.
TEST_F(ModulesListenerTest, SeededMixOfEveryOperationOnListenersOfSeveralModules)
{
    const char* seedText = std::getenv("VH_TEST_SEED");
    const uint64_t seed = seedText && *seedText ? std::strtoull(seedText, nullptr, 0) : 152;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VH_TEST_SEED)");
    g_reportError = &MixErrorCallback;
    std::array<int, kMixOps> drawnInAll{};
    const int rounds = vhtest::confidenceRounds(30, 8);
    std::vector<std::unique_ptr<ModuleMix>> mixes; // kept to the end: late listener threads see them
    for (int r = 0; r < rounds && !HasFailure(); ++r) {
        RowDeadline deadline("seeded mix of several modules, seed " + std::to_string(seed) + ", round " +
                             std::to_string(r));
        mixes.push_back(std::make_unique<ModuleMix>());
        ModuleMix& mix = *mixes.back();
        mix.fixtureModules = modules;
        mix.library = library;
        mix.draw.seed(seed * 7919u + static_cast<uint64_t>(r));
        mix.modules = 2 + static_cast<int>(mix.Draw(kMostModules - 1));
        mix.callbackPauseUs = static_cast<int>(mix.Draw(4)) * 500;
        const int holderCount = 1 + static_cast<int>(mix.Draw(2));
        const auto eventPause = std::chrono::microseconds(100 + mix.Draw(900));
        for (int i = 0; i < mix.modules; ++i) {
            mix.Renew(i);
            const auto gen = mix.Current(i);
            gen->manager->StartErrorEvents();
            gen->manager->StartModuleEvents(gen->nodeMap);
        }
        g_mix = &mix;
        std::atomic<bool> holding{true};
        std::thread events([&] {
            while (holding) {
                for (int i = 0; i < mix.modules; ++i) {
                    const auto gen = mix.Current(i);
                    modules->PushErrorEvent(gen->module, GC_ERR_IO, "overflow");
                    modules->PushModuleEvent(gen->module, 0x8003, {1, 0, 0, 0});
                }
                std::this_thread::sleep_for(eventPause);
            }
        });
        std::vector<std::thread> holders;
        for (int h = 0; h < holderCount; ++h)
            holders.emplace_back([&] {
                for (int i = static_cast<int>(mix.Draw(61)); i > 0; --i) {
                    mix.CallDrawn();
                    std::this_thread::sleep_for(std::chrono::microseconds(mix.Draw(1000)));
                }
            });
        for (std::thread& h : holders)
            h.join();
        holding = false;
        events.join();
        // No callback calls anything from here on.
        mix.drawing = false;
        EXPECT_TRUE(WaitUpTo([&] { return mix.inFlight == 0; }, 30)) << "round " << r;
        for (int i = 0; i < mix.modules; ++i)
            if (const auto manager = std::atomic_load(&mix.Current(i)->manager)) {
                manager->StopErrorEvents();
                manager->StopModuleEvents();
            }
        // Managers destroyed on listener threads end there, once their callbacks have returned.
        std::vector<std::shared_ptr<Generation>> generations;
        {
            std::lock_guard<std::mutex> lock(mix.generationsMutex);
            generations = mix.generations;
        }
        for (const auto& gen : generations)
            EXPECT_TRUE(WaitUpTo(
                [&] {
                    return !modules->IsRegistered(gen->module, EVENT_ERROR) &&
                           !modules->IsRegistered(gen->module, kModuleEventType);
                },
                30))
                << "round " << r << ": an event of M" << gen->slot << "." << gen->id << " stays registered";
        for (int i = 0; i < mix.modules; ++i) {
            const auto gen = mix.Current(i);
            if (!gen->manager)
                continue;
            int before[2] = {0, 0}, after[2] = {0, 0};
            modules->Edit(gen->module, [&](fixture::Module& m) {
                before[0] = m.registerCalls[EVENT_ERROR];
                before[1] = m.registerCalls[kModuleEventType];
            });
            gen->manager->StartErrorEvents();
            gen->manager->StartModuleEvents(gen->nodeMap);
            modules->Edit(gen->module, [&](fixture::Module& m) {
                after[0] = m.registerCalls[EVENT_ERROR];
                after[1] = m.registerCalls[kModuleEventType];
            });
            EXPECT_EQ(after[0], before[0] + 1) << "round " << r;
            EXPECT_EQ(after[1], before[1] + 1) << "round " << r;
            // Destroyed from the test's thread: nothing of it runs any more when this returns.
            std::atomic_exchange(&gen->manager, {}).reset();
            EXPECT_TRUE(gen->gone) << "round " << r;
            EXPECT_FALSE(modules->IsRegistered(gen->module, EVENT_ERROR)) << "round " << r;
            EXPECT_FALSE(modules->IsRegistered(gen->module, kModuleEventType)) << "round " << r;
        }
        g_mix = nullptr;
        EXPECT_TRUE(CallbacksReturned(90)) << "a callback did not return";
        EXPECT_EQ(mix.failures.load(), 0) << "round " << r;
        EXPECT_TRUE(mix.faults.empty()) << "round " << r << ":" << mix.faults;
        for (int op = 0; op < kMixOps; ++op)
            drawnInAll[op] += mix.drawn[op];
    }
    // Every operation was drawn: a mix that left one out would check nothing of it.
    for (int op = 0; op < kMixOps; ++op)
        EXPECT_GT(drawnInAll[op], 0) << "operation " << op << " was never drawn";
    g_reportError = &Reports::Report;
    EXPECT_EQ(Reports::Instance().Count("Error starting event listener"), 0u);
    Reports::Instance().Take();
}
