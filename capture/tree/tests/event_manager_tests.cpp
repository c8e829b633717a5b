// The event managers over small descriptions: documentation, counting on the node's callback,
// reset, the notification through selector and notification features and their failures, and the
// managers' clean-up when a name has no node.
#include "impl/Events/EventManager.h"

#include "event_description.h"

#include "VHLExceptions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using capturetest::EventDescription;
using capturetest::EventXml;

namespace {

struct Managers {
    explicit Managers(const EventDescription& d = {}, GenICam::gcstring_vector names = {"FrameLost", "Test"})
    {
        map._LoadXMLFromString(EventXml(d).c_str());
        list = CreateEventManagers(map._Ptr, names);
        for (CEventManager* m : list)
            owned.emplace_back(m);
    }
    GenApi::CEnumerationPtr Node(const char* name) const { return map._GetNode(name); }
    GenICam::gcstring Notification() const { return **Node("EventNotification"); }
    GenICam::gcstring Selector() const { return **Node("EventSelector"); }

    GenApi::CNodeMapRef map;
    std::vector<CEventManager*> list;
    std::vector<std::unique_ptr<CEventManager>> owned;
};

} // namespace

TEST(EventManagers, OnePerNameWithDisplayNameAndTheSelectorEntrysDocumentation)
{
    Managers m;
    ASSERT_EQ(m.list.size(), 2u);
    EXPECT_EQ(m.list[0]->GetName(), "Frame Lost");
    EXPECT_EQ(m.list[0]->GetDocumentation(),
              "A frame was lost. Warning: check the <buffers> & \"%1\". Then retry.");
    EXPECT_EQ(m.list[1]->GetName(), "EventTest") << "no display name: the node's name";
    EXPECT_EQ(m.list[1]->GetDocumentation(), "") << "an entry without documentation";
    EXPECT_EQ(m.list[0]->GetRow(), 0);
}

TEST(EventManagers, ANullNodeMapOrNoNamesGiveNoManagers)
{
    EXPECT_TRUE(CreateEventManagers(nullptr, {"FrameLost"}).empty());
    Managers m({}, {});
    EXPECT_TRUE(m.list.empty());
}

TEST(EventManagers, EachInvalidationCountsStampsAndSignalsTheRow)
{
    Managers m;
    CEventManager& lost = *m.list[0];
    EXPECT_EQ(lost.GetCount(), 0u);
    EXPECT_FALSE(lost.GetTimestamp().isValid());
    lost.SetRow(4);
    QSignalSpy updated(&lost, &CEventManagerBase::Updated);
    const QDateTime before = QDateTime::currentDateTime();
    m.map._GetNode("EventFrameLost")->InvalidateNode();
    m.map._GetNode("EventFrameLost")->InvalidateNode();
    EXPECT_EQ(lost.GetCount(), 2u);
    EXPECT_EQ(m.list[1]->GetCount(), 0u) << "another event's manager";
    EXPECT_GE(lost.GetTimestamp(), before);
    ASSERT_EQ(updated.count(), 2);
    EXPECT_EQ(updated.at(0).at(0).toInt(), 4);

    lost.Reset();
    EXPECT_EQ(lost.GetCount(), 0u);
    EXPECT_FALSE(lost.GetTimestamp().isValid());
    EXPECT_EQ(updated.count(), 2) << "a reset emits nothing";
}

TEST(EventManagers, NotificationGoesThroughTheSelectedEvent)
{
    Managers m;
    CEventManager& test = *m.list[1];
    test.SetNotificationState(NotificationOn);
    EXPECT_EQ(m.Selector(), "FrameLost") << "the operator's selection is put back";
    *m.Node("EventSelector") = "Test";
    EXPECT_EQ(m.Notification(), "On");
    EXPECT_EQ(test.GetNotificationState(), NotificationOn);
    EXPECT_EQ(m.list[0]->GetNotificationState(), NotificationOff) << "each event has its own";
    test.SetNotificationState(NotificationOnce);
    EXPECT_EQ(test.GetNotificationState(), NotificationOnce);
    test.SetNotificationState(NotificationOff);
    EXPECT_EQ(test.GetNotificationState(), NotificationOff);

    // A state that is none of the three changes nothing, the selector included.
    m.list[0]->SetNotificationState(NotificationState(7));
    EXPECT_EQ(m.Selector(), "Test");
    EXPECT_EQ(m.Notification(), "Off");
}

TEST(EventManagers, AnUnknownNotificationEntryIsAnInvalidEnum)
{
    Managers m;
    *m.Node("EventSelector") = "FrameLost";
    *m.Node("EventNotification") = "Maybe";
    try {
        m.list[0]->GetNotificationState();
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidEnumException& e) {
        EXPECT_STREQ(e.what(), "Unknown state for feature 'EventFrameLost': Maybe");
        EXPECT_STREQ(e.GetFunction(), "CEventNotificationManager::GetEventNotificationState");
    }
    // The lock was given back on the way out: another thread can take it.
    bool locked = false;
    std::thread([&] {
        locked = m.map._Ptr->GetLock().TryLock();
        if (locked)
            m.map._Ptr->GetLock().Unlock();
    }).join();
    EXPECT_TRUE(locked);
}

TEST(EventManagers, WithoutOnceSettingOnceFailsAsGenApiDoes)
{
    Managers m({true, true, false});
    EXPECT_THROW(m.list[0]->SetNotificationState(NotificationOnce), GenICam::GenericException);
    m.list[0]->SetNotificationState(NotificationOn);
    EXPECT_EQ(m.list[0]->GetNotificationState(), NotificationOn);
}

TEST(EventManagers, WithoutSelectorNoDocumentationAndNotificationFails)
{
    Managers m({false, true, true});
    ASSERT_EQ(m.list.size(), 2u);
    EXPECT_EQ(m.list[0]->GetDocumentation(), "");
    try {
        m.list[0]->SetNotificationState(NotificationOn);
        FAIL() << "no exception";
    } catch (const GenICam::GenericException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("NULL pointer dereferenced"), std::string::npos)
            << e.GetDescription();
    }
    EXPECT_THROW(m.list[0]->GetNotificationState(), GenICam::GenericException);
    Managers n({true, false, true});
    EXPECT_THROW(n.list[0]->GetNotificationState(), GenICam::GenericException);
}

TEST(EventManagers, AMissingEventNodeFailsAndLeavesNoManagerBehind)
{
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(EventXml({}).c_str());
    try {
        CreateEventManagers(map._Ptr, {"FrameLost", "Test", "SyncLost"});
        FAIL() << "no exception";
    } catch (const Varnholt::NotAvailableException& e) {
        EXPECT_STREQ(e.what(), "Event 'EventSyncLost' not available in Nodemap.");
        EXPECT_STREQ(e.GetFunction(), "CEventManager::CEventManager");
    }
    // The managers made before were deleted (the leak check would say otherwise) and took their
    // callbacks with them.
    map._GetNode("EventFrameLost")->InvalidateNode();
    map._GetNode("EventTest")->InvalidateNode();
}

TEST(EventManagers, ADeletedManagerHearsNoMoreEvents)
{
    Managers m;
    m.owned.clear();
    m.map._GetNode("EventFrameLost")->InvalidateNode(); // would touch freed memory under ASan
}

// Events arrive on another thread while the table's thread reads, resets and finally deletes the
// manager: the count and time stamp stay consistent, and no callback outlives the manager.
TEST(EventManagers, EventThreadAndTableThreadShareCountAndTimeStamp)
{
    Managers m;
    std::atomic<bool> stop{false};
    GenApi::INode* node = m.map._GetNode("EventFrameLost");
    std::thread events([&] {
        while (!stop)
            node->InvalidateNode();
    });
    uint64_t seen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.list[0]->GetCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
        seen = std::max(seen, m.list[0]->GetCount());
        (void)m.list[0]->GetTimestamp();
        if (i % 500 == 0)
            m.list[0]->Reset();
    }
    m.owned.erase(m.owned.begin()); // while events still arrive
    stop = true;
    events.join();
    EXPECT_GT(seen, 0u);
}

// The table reads every row on its own thread while the operator keeps Test selected and switches
// its notification, events arrive on a third thread, and a client of the selector (as the feature
// browser is) hears every selector change fast or slowly: each of the operator's writes lands on
// Test, the operator always reads Test back, and FrameLost is never touched.
TEST(EventManagers, ReadsOnAnotherThreadNeverMoveTheOperatorsSelector)
{
    for (const int callbackMicroseconds : {0, 200}) {
        Managers m;
        GenApi::CEnumerationPtr selector = m.Node("EventSelector");
        GenApi::CEnumerationPtr notification = m.Node("EventNotification");
        GenApi::CallbackHandleType heard = GenApi::Register(
            selector->GetNode(),
            [callbackMicroseconds](GenApi::INode*) {
                std::this_thread::sleep_for(std::chrono::microseconds(callbackMicroseconds));
            },
            GenApi::cbPostOutsideLock);
        *selector = "Test";
        std::atomic<bool> stop{false};
        std::atomic<int> tableReads{0};
        std::thread table([&] {
            while (!stop) {
                (void)m.list[0]->GetNotificationState();
                (void)m.list[1]->GetNotificationState();
                ++tableReads;
            }
        });
        std::thread events([&] {
            while (!stop)
                m.map._GetNode("EventFrameLost")->InvalidateNode();
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tableReads == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        int wrongSelector = 0;
        for (int i = 0; i < 400; ++i) {
            *notification = i % 2 ? "On" : "Off";
            if (**selector != "Test")
                ++wrongSelector;
            // Let the table read between the operator's writes.
            const int seen = tableReads;
            while (tableReads == seen && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
        }
        stop = true;
        table.join();
        events.join();
        GenApi::Deregister(heard);
        EXPECT_EQ(wrongSelector, 0) << callbackMicroseconds << " us";
        EXPECT_EQ(**selector, "Test");
        EXPECT_EQ(m.list[1]->GetNotificationState(), NotificationOn) << "the last write, on Test";
        EXPECT_EQ(m.list[0]->GetNotificationState(), NotificationOff) << "FrameLost untouched";
    }
}

// Reading or writing the state of the event the selector already stands on writes no selector: a
// write of the same entry would still reach the device and fire the selector's callbacks.
TEST(EventManagers, TheSelectedEventsStateIsReadAndWrittenWithoutASelectorWrite)
{
    Managers m;
    GenApi::CEnumerationPtr selector = m.Node("EventSelector");
    *selector = "Test";
    int heard = 0;
    GenApi::CallbackHandleType handle =
        GenApi::Register(selector->GetNode(), [&](GenApi::INode*) { ++heard; }, GenApi::cbPostInsideLock);
    (void)m.list[1]->GetNotificationState();
    m.list[1]->SetNotificationState(NotificationOn);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(m.list[1]->GetNotificationState(), NotificationOn);
    (void)m.list[0]->GetNotificationState();
    EXPECT_GT(heard, 0) << "another event's state borrows the selector";
    GenApi::Deregister(handle);
    EXPECT_EQ(**selector, "Test");
}

// A client of the selector hears the borrow (the table reads and writes another event's state
// under the node map's lock) and must find the operator's entry there, so that one that writes
// the notification on a change writes the operator's event: the map tells of the borrow only when
// the borrow lets go of its lock, with the selector back on the operator's entry.
TEST(EventManagers, ASelectorClientNeverSeesTheBorrowedEntry)
{
    for (const GenApi::ECallbackType type : {GenApi::cbPostInsideLock, GenApi::cbPostOutsideLock}) {
        Managers m;
        GenApi::CEnumerationPtr selector = m.Node("EventSelector");
        GenApi::CEnumerationPtr notification = m.Node("EventNotification");
        *selector = "Test";
        std::vector<std::string> seen;
        GenApi::CallbackHandleType heard = GenApi::Register(
            selector->GetNode(),
            [&](GenApi::INode*) {
                seen.emplace_back((**selector).c_str());
                *notification = "On"; // a client that acts on the entry it finds
            },
            type);
        (void)m.list[0]->GetNotificationState();
        m.list[0]->SetNotificationState(NotificationOff);
        GenApi::Deregister(heard);
        for (const std::string& entry : seen)
            EXPECT_EQ(entry, "Test") << type;
        EXPECT_EQ(**selector, "Test") << type;
        EXPECT_EQ(m.list[0]->GetNotificationState(), NotificationOff) << type << ": FrameLost untouched";
        if (!seen.empty()) {
            EXPECT_EQ(m.list[1]->GetNotificationState(), NotificationOn) << type << ": the operator's event";
        }
    }
}
