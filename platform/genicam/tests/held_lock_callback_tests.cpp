// When node callbacks run while a caller holds the node map's lock across several operations:
// every kind of change, every way of holding the lock, and a seeded random walk of both.
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using namespace GenApi;
using genicam_test::kDescription;
using genicam_test::MemoryPort;

namespace {

struct HeldMap {
    MemoryPort port;
    CNodeMapRef map;
    HeldMap()
    {
        port.put32(0x00, 640);
        map._LoadXMLFromString(kDescription);
        map._Connect(&port, "Port");
    }
    CLock& lock() { return map._Ptr->GetLock(); }
};

// One way of changing a watched node: `apply` makes the device show v and the map hear of it,
// `read` is what a callback of the watched node reads.
struct HeldChange {
    const char* name;
    const char* watched;
    std::function<void(HeldMap&, uint32_t)> apply;
    std::function<int64_t(HeldMap&)> read;
};

const std::vector<HeldChange>& HeldChanges()
{
    static const std::vector<HeldChange> operations{
        {"write", "Width", [](HeldMap& t, uint32_t v) { *CIntegerPtr(t.map._GetNode("Width")) = v; },
         [](HeldMap& t) { return CIntegerPtr(t.map._GetNode("Width"))->GetValue(); }},
        {"InvalidateNode", "Width",
         [](HeldMap& t, uint32_t v) {
             t.port.put32(0x00, v);
             t.map._GetNode("Width")->InvalidateNode();
         },
         [](HeldMap& t) { return CIntegerPtr(t.map._GetNode("Width"))->GetValue(); }},
        {"Poll", "Polled",
         [](HeldMap& t, uint32_t v) {
             t.port.put32(0x50, v);
             t.map._Poll(100);
         },
         [](HeldMap& t) { return CIntegerPtr(t.map._GetNode("Polled"))->GetValue(); }},
        {"event delivery", "EventFrameLost",
         [](HeldMap& t, uint32_t v) {
             CEventAdapterGeneric adapter(t.map._Ptr);
             adapter.DeliverMessage(reinterpret_cast<const uint8_t*>(&v), 4, 0x8003);
         },
         [](HeldMap& t) { return CIntegerPtr(t.map._GetNode("EventFrameLost"))->GetValue(); }},
    };
    return operations;
}

// Whether another thread could take the lock at this moment (false while this thread holds it).
bool LockFreeElsewhere(CLock& lock)
{
    return std::async(std::launch::async,
                      [&] {
                          const bool got = lock.TryLock();
                          if (got)
                              lock.Unlock();
                          return got;
                      })
        .get();
}

struct HeldCall {
    std::thread::id thread;
    bool lockFreeElsewhere;
    int64_t value;
};

// The calls of one callback, from any thread.
struct HeldCallLog {
    std::mutex mutex;
    std::vector<HeldCall> calls;
    void Add(HeldCall call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }
    std::vector<HeldCall> Snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

enum class LockHolder { Nobody, AutoLock, NestedAutoLock, AnotherThreadWaits };
const char* LockHolderName(LockHolder h)
{
    switch (h) {
    case LockHolder::Nobody:
        return "nobody";
    case LockHolder::AutoLock:
        return "AutoLock";
    case LockHolder::NestedAutoLock:
        return "nested AutoLock";
    default:
        return "another thread waits";
    }
}

} // namespace

// Each change, made twice, with the lock held by nobody, by an AutoLock, by nested ones, or by
// this thread while another waits for it to make its own change. Held changes are told once, at
// the last release, on the thread that made them: the inside-lock callback with the lock still
// held, the outside-lock one after it is free, both reading the value the device shows last; a
// callback that writes another node has that node's callbacks run in the same release.
TEST(HeldLockCallbacks, ChangesAreToldAtTheLastReleaseOfTheThreadThatMadeThem)
{
    for (const HeldChange& op : HeldChanges()) {
        for (LockHolder holder : {LockHolder::Nobody, LockHolder::AutoLock, LockHolder::NestedAutoLock,
                                  LockHolder::AnotherThreadWaits}) {
            SCOPED_TRACE(std::string(op.name) + ", lock held by " + LockHolderName(holder));
            HeldMap t;
            HeldCallLog inside, outside, gain;
            INode* watched = t.map._GetNode(op.watched);
            Register(
                watched,
                [&](INode*) {
                    inside.Add({std::this_thread::get_id(), LockFreeElsewhere(t.lock()), op.read(t)});
                },
                cbPostInsideLock);
            Register(
                watched,
                [&](INode*) {
                    outside.Add({std::this_thread::get_id(), LockFreeElsewhere(t.lock()), op.read(t)});
                },
                cbPostOutsideLock);
            // A callback that writes another node: that node's change is told in the same release.
            int64_t gainWritten = 0;
            Register(
                watched, [&](INode*) { *CIntegerPtr(t.map._GetNode("Gain")) = ++gainWritten; },
                cbPostInsideLock);
            Register(
                t.map._GetNode("Gain"),
                [&](INode*) {
                    gain.Add({std::this_thread::get_id(), LockFreeElsewhere(t.lock()),
                              CIntegerPtr(t.map._GetNode("Gain"))->GetValue()});
                },
                cbPostOutsideLock);
            const std::thread::id self = std::this_thread::get_id();

            if (holder == LockHolder::Nobody) {
                op.apply(t, 800);
                op.apply(t, 1024);
                auto in = inside.Snapshot(), out = outside.Snapshot(), g = gain.Snapshot();
                ASSERT_EQ(in.size(), 2u);
                ASSERT_EQ(out.size(), 2u);
                ASSERT_EQ(g.size(), 2u);
                EXPECT_EQ(in[0].value, 800);
                EXPECT_EQ(in[1].value, 1024);
                EXPECT_EQ(out[1].value, 1024);
                EXPECT_FALSE(in[0].lockFreeElsewhere);
                EXPECT_TRUE(out[0].lockFreeElsewhere);
                EXPECT_EQ(g[1].value, 2);
                continue;
            }

            std::thread other;
            {
                AutoLock outer(t.lock());
                std::unique_ptr<AutoLock> inner;
                if (holder == LockHolder::NestedAutoLock)
                    inner = std::make_unique<AutoLock>(t.lock());
                op.apply(t, 800);
                op.apply(t, 1024);
                if (holder == LockHolder::AnotherThreadWaits)
                    other = std::thread([&] {
                        AutoLock mine(t.lock()); // waits for this thread's release
                        op.apply(t, 1200);
                    });
                inner.reset();
                // Still held: nothing has been told, not even after the inner release.
                EXPECT_TRUE(inside.Snapshot().empty());
                EXPECT_TRUE(outside.Snapshot().empty());
                EXPECT_TRUE(gain.Snapshot().empty());
            }
            if (holder == LockHolder::AnotherThreadWaits) {
                const std::thread::id otherId = other.get_id();
                other.join();
                for (HeldCallLog* log : {&inside, &outside, &gain}) {
                    auto calls = log->Snapshot();
                    ASSERT_EQ(calls.size(), 2u);
                    const int here = std::count_if(calls.begin(), calls.end(),
                                                   [&](const HeldCall& c) { return c.thread == self; });
                    const int there = std::count_if(calls.begin(), calls.end(),
                                                    [&](const HeldCall& c) { return c.thread == otherId; });
                    EXPECT_EQ(here, 1);
                    EXPECT_EQ(there, 1);
                }
                for (const HeldCall& c : inside.Snapshot())
                    EXPECT_FALSE(c.lockFreeElsewhere);
                continue;
            }
            auto in = inside.Snapshot(), out = outside.Snapshot(), g = gain.Snapshot();
            ASSERT_EQ(in.size(), 1u);
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(g.size(), 1u);
            for (const HeldCall& c : {in[0], out[0], g[0]})
                EXPECT_EQ(c.thread, self);
            EXPECT_FALSE(in[0].lockFreeElsewhere);
            EXPECT_TRUE(out[0].lockFreeElsewhere);
            EXPECT_TRUE(g[0].lockFreeElsewhere);
            EXPECT_EQ(in[0].value, 1024);
            EXPECT_EQ(out[0].value, 1024);
            EXPECT_EQ(g[0].value, 1);
        }
    }
}

// A failing operation while the lock is held, and a callback that deregisters itself or another
// one: what changed before is still told at the release, and a deregistered callback is not called.
TEST(HeldLockCallbacks, FailuresAndDeregistrationsWhileHeld)
{
    HeldMap t;
    INode* width = t.map._GetNode("Width");
    int widthCalls = 0, secondCalls = 0, heightCalls = 0;
    CallbackHandleType first = nullptr, second = nullptr;
    first = Register(
        width,
        [&](INode* node) {
            ++widthCalls;
            node->DeregisterCallback(first);  // itself
            node->DeregisterCallback(second); // and the one after it, in the same dispatch
        },
        cbPostInsideLock);
    second = Register(
        width, [&](INode*) { ++secondCalls; }, cbPostOutsideLock);
    Register(
        t.map._GetNode("Height"), [&](INode*) { ++heightCalls; }, cbPostOutsideLock);
    {
        AutoLock held(t.lock());
        *CIntegerPtr(width) = 800;
        EXPECT_THROW(*CIntegerPtr(width) = 3, GenICam::OutOfRangeException);
        EXPECT_THROW(*CIntegerPtr(t.map._GetNode("Height")) = -1, GenICam::GenericException);
        EXPECT_EQ(widthCalls, 0);
    }
    EXPECT_EQ(widthCalls, 1);
    EXPECT_EQ(secondCalls, 0) << "deregistered before its outside-lock call";
    EXPECT_EQ(heightCalls, 0) << "a refused write changes nothing";
    *CIntegerPtr(width) = 1024;
    EXPECT_EQ(widthCalls, 1);

    // Deregistered while the lock is held: not called for the change made before.
    int laterCalls = 0;
    CallbackHandleType later = Register(
        width, [&](INode*) { ++laterCalls; }, cbPostOutsideLock);
    {
        AutoLock held(t.lock());
        *CIntegerPtr(width) = 800;
        EXPECT_TRUE(width->DeregisterCallback(later));
    }
    EXPECT_EQ(laterCalls, 0);
}

// InvalidateNodes drops every cache without telling anyone; held, it still tells nothing, and
// what was held before it is still told once.
TEST(HeldLockCallbacks, InvalidateNodesWhileHeldKeepsWhatWasHeld)
{
    HeldMap t;
    int calls = 0;
    Register(
        t.map._GetNode("Width"), [&](INode*) { ++calls; }, cbPostOutsideLock);
    t.map._InvalidateNodes();
    EXPECT_EQ(calls, 0);
    {
        AutoLock held(t.lock());
        *CIntegerPtr(t.map._GetNode("Width")) = 800;
        t.port.put32(0x00, 1024);
        t.map._InvalidateNodes();
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Width"))->GetValue(), 1024);
}

// The last reference of the map let go in an outside-lock call: the map's other callbacks are
// not called on its remains, and each is ended once.
TEST(HeldLockCallbacks, AMapEndedByItsCallbackCallsNoOtherCallback)
{
    auto t = std::make_unique<HeldMap>();
    INode* width = t->map._GetNode("Width");
    int laterCalls = 0;
    Register(
        width, [&](INode*) { t.reset(); }, cbPostOutsideLock);
    Register(
        width, [&](INode*) { ++laterCalls; }, cbPostOutsideLock);
    {
        AutoLock held(t->lock());
        *CIntegerPtr(width) = 800;
    }
    EXPECT_FALSE(t);
    EXPECT_EQ(laterCalls, 0);
}

// The last reference of the map let go by a callback in either phase, for every kind of change,
// held by the operation alone or by the caller around it: the map ends safely once its lock is let
// go, and calls no callback after the one that ended it (the outside-lock phase of an inside-lock
// end calls none).
TEST(HeldLockCallbacks, AMapEndedByItsCallbackInEitherPhaseEndsSafely)
{
    for (const HeldChange& change : HeldChanges()) {
        for (ECallbackType endingPhase : {cbPostInsideLock, cbPostOutsideLock}) {
            for (bool callerHolds : {false, true}) {
                SCOPED_TRACE(std::string(change.name) + (endingPhase == cbPostInsideLock ? ", inside" : ", outside") +
                             (callerHolds ? ", caller holds" : ", operation alone"));
                auto t = std::make_unique<HeldMap>();
                INode* watched = t->map._GetNode(change.watched);
                int earlier[2] = {0, 0}, later[2] = {0, 0};
                for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
                    Register(
                        watched, [&earlier, type](INode*) { ++earlier[type == cbPostOutsideLock]; }, type);
                Register(
                    watched, [&t](INode*) { t.reset(); }, endingPhase);
                for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
                    Register(
                        watched, [&later, type](INode*) { ++later[type == cbPostOutsideLock]; }, type);
                HeldMap& map = *t;
                if (callerHolds) {
                    AutoLock held(map.lock());
                    change.apply(map, 1024);
                } else {
                    change.apply(map, 1024);
                }
                EXPECT_FALSE(t);
                const bool inside = endingPhase == cbPostInsideLock;
                EXPECT_EQ(earlier[0], 1);
                EXPECT_EQ(earlier[1], inside ? 0 : 1);
                EXPECT_EQ(later[0], inside ? 0 : 1);
                EXPECT_EQ(later[1], 0);
            }
        }
    }
}

// A seeded random walk of Lock, Unlock, TryLock and writes against a model: the callbacks run
// only when the walk's hold goes back to zero, once for all the writes made under it, and read
// the last value written.
TEST(HeldLockCallbacks, RandomWalksOfHoldsAndWrites)
{
    for (unsigned seed = 1; seed <= 20 * genicam_test::WalkSeedFactor(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HeldMap t;
        CIntegerPtr width = t.map._GetNode("Width");
        std::vector<std::pair<ECallbackType, int64_t>> calls;
        for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
            Register(
                t.map._GetNode("Width"), [&, type](INode*) { calls.emplace_back(type, width->GetValue()); },
                type);
        std::mt19937 random(seed);
        int held = 0;
        bool changedWhileHeld = false;
        int64_t last = 640;
        size_t expected = 0;
        for (int step = 0; step < 200; ++step) {
            const int what = std::uniform_int_distribution<int>(0, 3)(random);
            if (what == 0) {
                t.lock().Lock();
                ++held;
            } else if (what == 1 && held > 0) {
                t.lock().Unlock();
                if (--held == 0 && changedWhileHeld) {
                    expected += 2;
                    changedWhileHeld = false;
                }
            } else if (what == 2) {
                ASSERT_TRUE(t.lock().TryLock()); // ours or free: a recursive lock
                ++held;
            } else {
                last = 64 * std::uniform_int_distribution<int>(1, 60)(random);
                *width = last;
                if (held == 0)
                    expected += 2;
                else
                    changedWhileHeld = true;
            }
            ASSERT_EQ(calls.size(), expected) << "step " << step;
            if (!calls.empty() && held == 0) {
                EXPECT_EQ(calls[calls.size() - 2], std::make_pair(cbPostInsideLock, last));
                EXPECT_EQ(calls.back(), std::make_pair(cbPostOutsideLock, last));
            }
        }
        while (held-- > 0)
            t.lock().Unlock();
    }
}

// Deregistering, with the lock held, a callback whose outside-lock call still runs on another
// thread (held there until a third thread lets it go, or quick): it returns once that call ended,
// without needing the lock the caller holds, and the callback is not called for the caller's own
// change made before.
TEST(HeldLockCallbacks, DeregisteringWhileHeldWaitsForAnotherThreadsCallOnly)
{
    for (const bool slow : {true, false}) {
        SCOPED_TRACE(slow ? "a call held on the other thread" : "a call that returns at once");
        HeldMap t;
        INode* width = t.map._GetNode("Width");
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> calls{0};
        std::atomic<bool> firstCallEnded{false};
        CallbackHandleType handle = Register(
            width,
            [&](INode*) {
                if (++calls == 1) {
                    entered.set_value();
                    if (slow)
                        released.wait();
                    firstCallEnded = true;
                }
            },
            cbPostOutsideLock);
        std::thread writer([&] { *CIntegerPtr(t.map._GetNode("Width")) = 800; });
        entered.get_future().wait();
        {
            AutoLock held(t.lock()); // free: the writer's call runs outside the lock
            *CIntegerPtr(width) = 1024;
            std::thread releaser([&] { release.set_value(); });
            EXPECT_TRUE(width->DeregisterCallback(handle));
            EXPECT_TRUE(firstCallEnded);
            releaser.join();
        }
        writer.join();
        EXPECT_EQ(calls, 1) << "not called for the change made while held, before deregistering";
    }
}

// A callback registered while the lock is held hears only of the changes made after it: like
// one deregistered under the lock, it is not called for what was changed before.
TEST(HeldLockCallbacks, ACallbackRegisteredWhileHeldHearsOnlyLaterChanges)
{
    for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock}) {
        for (const bool changedAfter : {false, true}) {
            SCOPED_TRACE(std::string(type == cbPostInsideLock ? "inside" : "outside") +
                         (changedAfter ? ", changed again after registering" : ""));
            HeldMap t;
            CIntegerPtr width = t.map._GetNode("Width");
            int calls = 0;
            {
                AutoLock held(t.lock());
                *width = 800;
                t.map._GetNode("Width")->InvalidateNode();
                Register(
                    t.map._GetNode("Width"), [&](INode*) { ++calls; }, type);
                if (changedAfter)
                    *width = 1024;
            }
            EXPECT_EQ(calls, changedAfter ? 1 : 0);
        }
    }
}

namespace {
// A port whose reads let go of the map's lock once, as a careless port that never took it would.
struct UnlockingPort : MemoryPort {
    CLock* lock = nullptr;
    std::vector<bool> freeWhileRead; // whether another thread could take the lock meanwhile
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (lock) {
            lock->Unlock();
            freeWhileRead.push_back(LockFreeElsewhere(*lock));
        }
        MemoryPort::Read(buffer, address, length);
    }
};
} // namespace

// An Unlock without a Lock of its own, from client code the map runs under its lock (an
// inside-lock callback, a port), with the lock held by the caller or by nobody: it lets go of
// nothing the map holds, so no other thread gets in while the map's work goes on, the lock is
// free afterwards and the next change is told as usual.
TEST(HeldLockCallbacks, AnUnmatchedUnlockInsideTheMapsWorkLetsGoOfNothing)
{
    enum class Where { InsideLockCallback, PortRead };
    for (const Where where : {Where::InsideLockCallback, Where::PortRead}) {
        for (const bool callerHolds : {false, true}) {
            SCOPED_TRACE(std::string(where == Where::PortRead ? "port read" : "inside-lock callback") +
                         (callerHolds ? ", caller holds the lock" : ""));
            UnlockingPort port;
            CNodeMapRef map;
            map._LoadXMLFromString(kDescription);
            map._Connect(&port, "Port");
            CLock& lock = map._Ptr->GetLock();
            CIntegerPtr width = map._GetNode("Width");
            std::vector<bool> freeDuringWork;
            int calls = 0;
            Register(
                map._GetNode("Width"),
                [&](INode*) {
                    ++calls;
                    if (where == Where::InsideLockCallback && calls == 1)
                        lock.Unlock();
                    freeDuringWork.push_back(LockFreeElsewhere(lock));
                },
                cbPostInsideLock);
            if (where == Where::PortRead)
                port.lock = &lock;
            {
                std::unique_ptr<AutoLock> held;
                if (callerHolds)
                    held = std::make_unique<AutoLock>(lock);
                *width = 800;
                if (where == Where::PortRead)
                    (void)CIntegerPtr(map._GetNode("Counter"))->GetValue(); // never cached
                port.lock = nullptr;
            }
            EXPECT_TRUE(LockFreeElsewhere(lock));
            *width = 1024;
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(freeDuringWork, std::vector<bool>({false, false}));
            for (const bool free : port.freeWhileRead)
                EXPECT_FALSE(free) << "during the map's read";
            EXPECT_EQ(port.freeWhileRead.empty(), where != Where::PortRead);
            EXPECT_TRUE(LockFreeElsewhere(lock));
        }
    }
}

// A seeded random walk of every operation that can hold the lock, change a node or tell of one
// (Lock, Unlock, TryLock, writes, InvalidateNode, Poll, event delivery, registering and
// deregistering callbacks of both types) against a model: each callback is called once per
// hold that changed its node after it was registered, when that hold ends (at once when nobody
// holds the lock), and never after it is deregistered.
TEST(HeldLockCallbacks, RandomWalksOfEveryOperationAgainstAModel)
{
    const std::vector<const char*> watched{"Width", "Polled", "EventFrameLost"};
    for (unsigned seed = 1; seed <= 30 * genicam_test::WalkSeedFactor(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HeldMap t;
        struct Watcher {
            size_t node;
            ECallbackType type;
            CallbackHandleType handle;
            int calls = 0;
            int expected = 0;
            bool heardOfHeldChange = false; // in the model: its node changed after it registered
        };
        std::vector<std::unique_ptr<Watcher>> watchers;
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        int held = 0;
        const auto changed = [&](size_t node) {
            for (auto& w : watchers)
                if (w->handle && w->node == node) {
                    if (held == 0)
                        ++w->expected;
                    else
                        w->heardOfHeldChange = true;
                }
        };
        const auto released = [&] {
            for (auto& w : watchers) {
                if (w->heardOfHeldChange)
                    ++w->expected;
                w->heardOfHeldChange = false;
            }
        };
        for (int step = 0; step < 300; ++step) {
            switch (pick(9)) {
            case 0:
                t.lock().Lock();
                ++held;
                break;
            case 1:
                if (held > 0) {
                    t.lock().Unlock();
                    if (--held == 0)
                        released();
                }
                break;
            case 2:
                ASSERT_TRUE(t.lock().TryLock()); // ours or free: a recursive lock
                ++held;
                break;
            case 3:
                *CIntegerPtr(t.map._GetNode("Width")) = 64 * (1 + pick(60));
                changed(0);
                break;
            case 4: {
                const size_t node = static_cast<size_t>(pick(3));
                t.map._GetNode(watched[node])->InvalidateNode();
                changed(node);
                break;
            }
            case 5:
                t.map._Poll(100);
                changed(1);
                break;
            case 6: {
                const uint32_t lost = static_cast<uint32_t>(step);
                CEventAdapterGeneric adapter(t.map._Ptr);
                adapter.DeliverMessage(reinterpret_cast<const uint8_t*>(&lost), 4, 0x8003);
                changed(2);
                break;
            }
            case 7: {
                auto w = std::make_unique<Watcher>();
                w->node = static_cast<size_t>(pick(3));
                w->type = pick(2) ? cbPostInsideLock : cbPostOutsideLock;
                Watcher* self = w.get();
                w->handle = Register(
                    t.map._GetNode(watched[w->node]), [self](INode*) { ++self->calls; }, w->type);
                watchers.push_back(std::move(w));
                break;
            }
            default:
                if (!watchers.empty()) {
                    Watcher& w = *watchers[static_cast<size_t>(pick(static_cast<int>(watchers.size())))];
                    if (w.handle) {
                        EXPECT_TRUE(t.map._GetNode(watched[w.node])->DeregisterCallback(w.handle));
                        w.handle = nullptr;
                        w.heardOfHeldChange = false;
                    }
                }
                break;
            }
            for (const auto& w : watchers)
                ASSERT_EQ(w->calls, w->expected) << "step " << step << ", a callback of " << watched[w->node];
        }
        while (held-- > 0)
            t.lock().Unlock();
    }
}

// Threads that each change their own node under random holds of the one lock, contending for it:
// each change is told on the thread that made it, once per hold of that thread, never lost and
// never on another thread.
TEST(HeldLockCallbacks, ContendingThreadsHearTheirOwnChangesAtTheirOwnRelease)
{
    HeldMap t;
    const std::vector<const char*> nodes{"Width", "TemperatureReg", "Exposure", "SelectorReg"};
    struct Heard {
        std::mutex mutex;
        std::vector<std::pair<ECallbackType, std::thread::id>> calls;
    };
    std::vector<Heard> heard(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
            Register(
                t.map._GetNode(nodes[i]),
                [&, i, type](INode*) {
                    std::lock_guard<std::mutex> guard(heard[i].mutex);
                    heard[i].calls.emplace_back(type, std::this_thread::get_id());
                },
                type);
    std::vector<int> told(nodes.size(), 0);
    std::vector<std::thread::id> ids(nodes.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < nodes.size(); ++i)
        threads.emplace_back([&, i] {
            ids[i] = std::this_thread::get_id();
            std::mt19937 random(static_cast<unsigned>(i) + 1);
            INode* node = t.map._GetNode(nodes[i]);
            int held = 0;
            bool changed = false;
            for (int step = 0; step < 1000; ++step) {
                const int what = std::uniform_int_distribution<int>(0, 3)(random);
                if (what == 0) {
                    t.lock().Lock();
                    ++held;
                } else if (what == 1 && held > 0) {
                    t.lock().Unlock();
                    if (--held == 0 && changed) {
                        ++told[i];
                        changed = false;
                    }
                } else if (what == 2) {
                    held += t.lock().TryLock() ? 1 : 0;
                } else {
                    if (i == 2)
                        CFloatPtr(node)->SetValue(step);
                    else
                        CIntegerPtr(node)->SetValue(i == 3 ? step % 3 : 64 * (1 + step % 30));
                    if (held == 0)
                        ++told[i];
                    else
                        changed = true;
                }
            }
            while (held-- > 0)
                t.lock().Unlock();
            told[i] += changed ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(nodes[i]);
        const auto& calls = heard[i].calls;
        EXPECT_EQ(calls.size(), 2u * static_cast<size_t>(told[i]));
        for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
            EXPECT_EQ(std::count(calls.begin(), calls.end(), std::make_pair(type, ids[i])), told[i]);
    }
}
