// Error-event and module-event listeners and their manager over the fixture producer.
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"
#include "test_description.h"

#include <atomic>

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

TEST_F(ListenerTest, ListenerErrorsAreReportedAndTheListenerGoesOn)
{
    modules->Edit(module, [](fixture::Module& m) { m.eventGetDataStatus = GC_ERR_IO; });
    CGenTLEventManager manager(library, module, "Device0", 50);
    manager.StartErrorEvents();
    ASSERT_TRUE(WaitFor([] { return Reports::Instance().Count("Error listening to event: Error") >= 3; }));
    manager.StopErrorEvents();
    auto reports = Reports::Instance().Take();
    EXPECT_EQ(reports[0].GetSource(), "Device0");
    EXPECT_EQ(reports[0].GetDetails().rfind("Error calling EventGetData(Error) [", 0), 0u)
        << reports[0].GetDetails();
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

TEST_F(ListenerTest, CallbackThatDestroysItsOwnManagerReturns)
{
    auto port = std::make_unique<CGenTLPort>(library, module);
    auto manager = std::make_unique<CGenTLEventManager>(library, module, "Device0", 50);
    std::atomic<bool> called{false};
    GenApi::Register(
        port->GetNodemap()._GetNode("EventFrameLost"),
        [&](GenApi::INode*) {
            if (called.exchange(true))
                return;
            // The module closes from its own event: manager and port go on the listener thread.
            manager.reset();
            port.reset();
        },
        GenApi::cbPostOutsideLock);
    manager->StartErrorEvents();
    manager->StartModuleEvents(port->GetNodemap());
    modules->PushModuleEvent(module, 0x8003, {1, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] {
        return called && !modules->IsRegistered(module, kModuleEvents) &&
               !modules->IsRegistered(module, EVENT_ERROR);
    }));
    EXPECT_TRUE(Reports::Instance().Take().empty());
}
