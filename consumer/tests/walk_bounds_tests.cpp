// The walk against producers that misbehave: one that does not answer, one that lies about its
// counts, one that cannot describe one of its devices or interfaces. The others are listed.
#include "test_description.h"
#include "tree_test_support.h"
#include "walk_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace consumer_test;
using namespace GenTL;

// A producer whose initialisation, open or list update never returns is reported and left out, and the
// walk returns with the other producer's device (whose load and open do not wait for it); later walks
// leave it out without asking it again until its call returns, and then list it again. Its modules are
// let go once it answers.
TEST_F(WalkBounds, AProducerThatDoesNotAnswerIsReportedAndLeftOutUntilItAnswers)
{
    struct Case {
        const char* name;
        std::function<void()> fixture::Tree::*hook;
        const char* step;
    };
    const Case cases[] = {
        {"initialisation", &fixture::Tree::onInitLib, "(opening the producer)"},
        {"open", &fixture::Tree::onOpenSystem, "(opening the producer)"},
        {"interface list", &fixture::Tree::onUpdateInterfaceList, "(updating the interface list)"},
        {"device list", &fixture::Tree::onUpdateDeviceList, "(updating the device list of Board IF0)"},
    };
    FixtureCopy& hung = AddProducer("hung");
    FixtureCopy& good = AddGoodProducer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerGate gate;
        hung.tree->Reset();
        hung.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("Hung0")})};
            t.*c.hook = gate.Hook();
        });

        ASSERT_TRUE(WalkReturns([&] { gate.Open(); })) << "the walk waited for the producer";

        EXPECT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
        auto reports = Reports::Instance().Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].GetMessage(), "Error opening GenTL Producer and enumerating its Interfaces.");
        EXPECT_EQ(reports[0].GetSource(), hung.Path().string());
        EXPECT_EQ(reports[0].GetDetails(), std::string("The producer has not answered within 300 ms ") +
                                               c.step + "; it is left out until it answers.");

        // Not asked again while its call runs.
        ASSERT_TRUE(WalkReturns([&] { gate.Open(); }));
        EXPECT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
        EXPECT_EQ(gate.Calls(), 1);
        reports = Reports::Instance().Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].GetDetails(), "The producer has not yet answered a call of an earlier refresh; "
                                           "it is left out until it answers.");

        // Once it answers, its thread lets it go and the next walk lists it.
        hung.Script([](fixture::Tree& t) {
            t.onUpdateInterfaceList = t.onUpdateDeviceList = nullptr;
            t.onInitLib = t.onOpenSystem = nullptr;
        });
        gate.Open();
        EXPECT_TRUE(PollUntil(
            [&] {
                CTLFactory::GetInstance()->UpdateDeviceList();
                Reports::Instance().Take();
                return ListedIds() == std::vector<std::string>{"Hung0", "Good0"};
            },
            60));
        hung.ExpectAllClosedOnce(c.name);
        good.ExpectAllClosedOnce(c.name);
    }
}

// A producer that has gone from its folder is forgotten by the next walk while another still hangs in
// its initialisation or open: the walk returns without it, and the hung one is let go once it answers.
TEST_F(WalkBounds, AProducerGoneWhileAnotherHangsInItsOpenIsForgotten)
{
    std::function<void()> fixture::Tree::*const hooks[] = {&fixture::Tree::onInitLib,
                                                           &fixture::Tree::onOpenSystem};
    for (const auto hook : hooks) {
        SCOPED_TRACE(hook == &fixture::Tree::onInitLib ? "initialisation" : "open");
        FixtureCopy& hung = AddProducer(hook == &fixture::Tree::onInitLib ? "hung_init" : "hung_open");
        FixtureCopy& gone = AddProducer(hook == &fixture::Tree::onInitLib ? "gone_init" : "gone_open");
        gone.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("Gone0")})}; });
        AnswerGate gate;
        hung.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("Hung0")})};
            t.*hook = gate.Hook();
        });
        ASSERT_TRUE(WalkReturns([&] { gate.Open(); }));
        EXPECT_EQ(ListedIds(), std::vector<std::string>{"Gone0"});
        Reports::Instance().Take();

        std::filesystem::remove(gone.Path());
        EXPECT_TRUE(WalkReturns([&] { gate.Open(); })) << "the walk waited for the hung producer";
        EXPECT_TRUE(ListedIds().empty());
        Reports::Instance().Take();

        hung.Script([&](fixture::Tree& t) { t.*hook = nullptr; });
        gate.Open();
        // Its thread goes on to open the system module, then lets it go.
        EXPECT_TRUE(PollUntil(
            [&] {
                std::lock_guard<std::mutex> lock(hung.tree->mutex);
                const int system = fixture::kTreeSystem;
                return hung.tree->live.empty() && hung.tree->opened[system] == 1 &&
                       hung.tree->closed[system] == 1;
            },
            60));
        std::filesystem::remove(hung.Path());
        CTLFactory::GetInstance()->UpdateDeviceList();
        hung.ExpectAllClosedOnce("after the hung producer answered");
        gone.ExpectAllClosedOnce("after the gone producer");
    }
}

// The program ends while a producer's thread still waits for a call that never returns, in any of the
// walk's first steps: the program ends with its own exit code, without a crash.
TEST_F(WalkBounds, TheProgramEndsWhileAProducerDoesNotAnswer)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe"; // the child starts with no thread of earlier rows
    struct Case {
        const char* name;
        std::function<void()> fixture::Tree::*hook;
    };
    const Case cases[] = {
        {"initialisation", &fixture::Tree::onInitLib},
        {"open", &fixture::Tree::onOpenSystem},
        {"device list", &fixture::Tree::onUpdateDeviceList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                FixtureCopy& hung = AddProducer("hung");
                AddGoodProducer();
                // Never destroyed: the producer's thread waits on it until the program has ended.
                static AnswerGate& gate = *std::make_unique<AnswerGate>().release();
                hung.Script([&](fixture::Tree& t) {
                    t.interfaces = {MakeInterface("IF0", {MakeDevice("Hung0")})};
                    t.*c.hook = gate.Hook();
                });
                // A loaded machine may keep the good producer past the short deadline in one walk; the
                // next ones leave the hung producer out at once.
                for (int walk = 0; walk < 20 && ListedIds() != std::vector<std::string>{"Good0"}; ++walk)
                    CTLFactory::GetInstance()->UpdateDeviceList();
                std::exit(ListedIds() == std::vector<std::string>{"Good0"} ? 7 : 3);
            },
            testing::ExitedWithCode(7), "");
    }
}

// An application's open of a listed device whose producer does not answer its initialisation or open
// holds nobody else: the list is read and walked meanwhile (the producer reported, the other listed),
// and the open returns once the producer answers.
TEST_F(WalkBounds, AnOpenWaitingForItsProducerHoldsNeitherTheListNorTheWalk)
{
    std::function<void()> fixture::Tree::*const hooks[] = {&fixture::Tree::onInitLib,
                                                           &fixture::Tree::onOpenSystem};
    FixtureCopy& slow = AddProducer("slow");
    AddGoodProducer();
    auto factory = CTLFactory::GetInstance();
    for (const auto hook : hooks) {
        SCOPED_TRACE(hook == &fixture::Tree::onInitLib ? "initialisation" : "open");
        slow.tree->Reset();
        slow.Script([](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("Slow0")})};
            t.description = kPlainDescription;
        });
        factory->SetProducerAnswerDeadline(std::chrono::seconds(30));
        ASSERT_TRUE(WalkReturns());
        ASSERT_EQ(ListedIds(), (std::vector<std::string>{"Slow0", "Good0"}));
        factory->SetProducerAnswerDeadline(std::chrono::milliseconds(300));
        const DeviceLocation location = LocationOf(slow, "Slow0");
        AnswerGate gate;
        slow.Script([&](fixture::Tree& t) { t.*hook = gate.Hook(); });
        std::atomic<bool> opened{false};
        std::thread open([&] {
            factory->OpenDevice(location, DEVICE_ACCESS_CONTROL);
            opened = true;
        });
        ASSERT_TRUE(PollUntil([&] { return gate.Calls() > 0; }, 60));

        uint32_t numDevices = 0;
        EXPECT_TRUE(CallReturns([&] { numDevices = factory->GetNumDevices(); }, [&] { gate.Open(); }))
            << "reading the list waited for the open";
        EXPECT_EQ(numDevices, 2u);
        EXPECT_TRUE(WalkReturns([&] { gate.Open(); })) << "the walk waited for the open";
        // A loaded machine may keep the good producer past the short deadline in one walk; the next ones
        // leave the waiting producer out at once.
        EXPECT_TRUE(PollUntil(
            [&] {
                if (ListedIds() == std::vector<std::string>{"Good0"})
                    return true;
                factory->UpdateDeviceList();
                return false;
            },
            60));
        EXPECT_FALSE(opened.load());
        Reports::Instance().Take();

        slow.Script([&](fixture::Tree& t) { t.*hook = nullptr; });
        gate.Open();
        open.join();
        EXPECT_TRUE(opened.load());
        EXPECT_TRUE(PollUntil([&] { return slow.tree->Live(fixture::kTreeSystem) == 0; }, 60));
        slow.ExpectAllClosedOnce("after the open");
    }
}

// An abort asked for while a producer does not answer ends the walk at once; the list stays.
TEST_F(WalkBounds, AnAbortWhileAProducerDoesNotAnswerEndsTheWalk)
{
    FixtureCopy& hung = AddProducer("hung");
    AddGoodProducer();
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(std::chrono::seconds(600));
    CTLFactory::GetInstance()->UpdateDeviceList();
    ASSERT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
    AnswerGate gate;
    hung.Script([&](fixture::Tree& t) {
        t.interfaces = {MakeInterface("IF0", {MakeDevice("Hung0")})};
        t.interfacesChanged = true;
        t.onUpdateInterfaceList = gate.Hook();
    });
    std::thread abort([&] {
        PollUntil([&] { return gate.Calls() > 0; }, 60);
        CSlowOperation::GetInstance()->m_abortRequested = true;
    });

    EXPECT_TRUE(WalkReturns([&] { gate.Open(); }));

    abort.join();
    EXPECT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
    EXPECT_TRUE(Reports::Instance().Take().empty());
    gate.Open();
    EXPECT_TRUE(PollUntil([&] { return hung.tree->Live(fixture::kTreeSystem) == 0; }, 60));
}

// A producer that claims 2^32 - 1 interfaces, devices or streams (each of which it answers for) is
// refused at that count, at once; the other producer's device is listed.
TEST_F(WalkBounds, ACountBeyondAnyBoardIsRefusedAndTheOthersListed)
{
    struct Case {
        const char* name;
        uint32_t fixture::Tree::*count;
        const char* message;
        const char* source;
        const char* details;
    };
    const Case cases[] = {
        {"interfaces", &fixture::Tree::claimedInterfaces,
         "Error opening GenTL Producer and enumerating its Interfaces.", nullptr,
         "The producer reports 4294967295 interfaces; at most 1024 are read."},
        {"devices", &fixture::Tree::claimedDevices, "Error opening Interface and enumerating its Devices.",
         "Board IF0", "The producer reports 4294967295 devices; at most 1024 are read."},
        {"streams", &fixture::Tree::claimedStreams, "Error opening Device and enumerating its Data Streams.",
         "FG|Liar0", "The producer reports 4294967295 data streams; at most 1024 are read."},
    };
    FixtureCopy& liar = AddProducer("liar");
    AddGoodProducer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liar.tree->Reset();
        liar.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("Liar0")})};
            t.*c.count = 0xFFFFFFFFu;
        });
        std::atomic<bool>& abort = CSlowOperation::GetInstance()->m_abortRequested;

        ASSERT_TRUE(WalkReturns([&] { abort = true; })) << "the walk believed the count";

        EXPECT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
        const auto reports = Reports::Instance().Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].GetMessage(), c.message);
        EXPECT_EQ(reports[0].GetSource(), c.source ? c.source : liar.Path().string());
        EXPECT_NE(reports[0].GetDetails().find(c.details), std::string::npos) << reports[0].GetDetails();
        liar.ExpectAllClosedOnce(c.name);
    }
}

// One device or interface the producer cannot describe (its name refused, or too long to be a name)
// is reported and left out; its neighbours, before and after it, are listed.
TEST_F(WalkBounds, AnUnreadableDeviceOrInterfaceIsReportedAndItsNeighboursListed)
{
    struct Case {
        const char* name;
        std::function<void(fixture::Tree&)> breakOne;
        std::vector<std::string> listed;
        const char* message;
        const char* source; // null: the producer's path
        const char* details;
    };
    const Case cases[] = {
        {"second device's name",
         [](fixture::Tree& t) { t.interfaces[0].devices[1].nameFails = true; },
         {"D0", "D2", "E0"},
         "Error opening Device and enumerating its Data Streams.",
         "Board IF0",
         "Failed retrieving Device Display Name"},
        {"first device's name",
         [](fixture::Tree& t) { t.interfaces[0].devices[0].nameFails = true; },
         {"D1", "D2", "E0"},
         "Error opening Device and enumerating its Data Streams.",
         "Board IF0",
         "Failed retrieving Device Display Name"},
        {"device name too long",
         [](fixture::Tree& t) { t.interfaces[0].devices[1].name = std::string(100 * 1024, 'n'); },
         {"D0", "D2", "E0"},
         "Error opening Device and enumerating its Data Streams.",
         "Board IF0",
         "The producer reports a text of 102401 bytes; at most 65536 are read."},
        {"first interface's name",
         [](fixture::Tree& t) { t.interfaces[0].nameFails = true; },
         {"E0"},
         "Error opening Interface and enumerating its Devices.",
         nullptr,
         "Failed retrieving Interface Display Name"},
        {"second interface's name",
         [](fixture::Tree& t) { t.interfaces[1].nameFails = true; },
         {"D0", "D1", "D2"},
         "Error opening Interface and enumerating its Devices.",
         nullptr,
         "Failed retrieving Interface Display Name"},
    };
    FixtureCopy& copy = AddProducer("a");
    FixtureCopy& good = AddGoodProducer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy.tree->Reset();
        copy.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("D0"), MakeDevice("D1"), MakeDevice("D2")}),
                            MakeInterface("IF1", {MakeDevice("E0")})};
            c.breakOne(t);
        });

        CTLFactory::GetInstance()->UpdateDeviceList();

        std::vector<std::string> expected = c.listed;
        expected.push_back("Good0");
        EXPECT_EQ(ListedIds(), expected);
        const auto reports = Reports::Instance().Take();
        if (reports.size() != 1u) { // the next cases still run
            ADD_FAILURE() << reports.size() << " reports";
            continue;
        }
        EXPECT_EQ(reports[0].GetMessage(), c.message);
        EXPECT_EQ(reports[0].GetSource(), c.source ? c.source : copy.Path().string());
        EXPECT_NE(reports[0].GetDetails().find(c.details), std::string::npos) << reports[0].GetDetails();
        copy.ExpectAllClosedOnce(c.name);
        good.ExpectAllClosedOnce(c.name);
    }
}

// Who may walk: any thread, several at once, while others open listed devices. Two walks and an open
// of the good producer's device run at once while the other producer's device-list update answers at
// once, after a pause, or not at all; every caller returns, and the good device is listed and opened.
TEST_F(WalkBounds, WalksAndOpensOnSeveralThreadsReturnHoweverTheProducerAnswers)
{
    enum class Speed { AtOnce, Slowly, Never };
    const Speed speeds[] = {Speed::AtOnce, Speed::Slowly, Speed::Never};
    FixtureCopy& varying = AddProducer("varying");
    FixtureCopy& good = AddGoodProducer();
    auto factory = CTLFactory::GetInstance();
    for (const Speed speed : speeds) {
        SCOPED_TRACE(speed == Speed::AtOnce ? "at once" : speed == Speed::Slowly ? "slowly" : "never");
        AnswerGate gate;
        varying.tree->Reset();
        varying.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("V0")})};
            t.description = kPlainDescription;
            if (speed == Speed::Slowly)
                t.onUpdateDeviceList = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
            if (speed == Speed::Never)
                t.onUpdateDeviceList = gate.Hook();
        });
        good.Script([](fixture::Tree& t) { t.description = kPlainDescription; });
        // A slow answer is waited for; one that never comes is given up after a short while.
        factory->SetProducerAnswerDeadline(speed == Speed::Never ? std::chrono::milliseconds(300)
                                                                 : std::chrono::milliseconds(30000));
        std::string opened;
        std::thread open([&] {
            // The list may still hold an earlier row's devices until a walk of this one ends.
            const std::string goodPath = good.Path().string();
            auto isGood = [&](const DeviceLocation& l) {
                return l.devInfo.GetId() == "Good0" && l.tlInfo.GetDisplayName() == goodPath;
            };
            std::list<DeviceLocation> devices;
            PollUntil(
                [&] {
                    devices = factory->GetDeviceList();
                    return std::any_of(devices.begin(), devices.end(), isGood);
                },
                60);
            for (const DeviceLocation& location : devices)
                if (isGood(location)) {
                    try {
                        factory->OpenDevice(location, DEVICE_ACCESS_CONTROL);
                        opened = "opened";
                    } catch (const std::exception& e) {
                        opened = e.what();
                    }
                }
        });
        std::atomic<bool> secondReturned{false};
        std::thread second([&] {
            factory->UpdateDeviceList();
            secondReturned = true;
        });

        EXPECT_TRUE(WalkReturns([&] { gate.Open(); }));
        EXPECT_TRUE(PollUntil([&] { return secondReturned.load(); }, 60));
        gate.Open(); // a walk still waiting on it is let go: the row fails above, not here
        second.join();
        open.join();

        EXPECT_EQ(opened, "opened");
        const std::vector<std::string> ids = ListedIds();
        if (speed == Speed::Never) {
            // The good device is listed: a loaded machine may keep the good producer past the short
            // deadline in one walk, and the other's device comes back once its call has returned.
            EXPECT_TRUE(ids.empty() || ids == std::vector<std::string>{"Good0"});
            EXPECT_TRUE(PollUntil(
                [&] {
                    const std::vector<std::string> now = ListedIds();
                    if (std::count(now.begin(), now.end(), "Good0") == 1)
                        return true;
                    factory->UpdateDeviceList();
                    return false;
                },
                60));
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{"V0", "Good0"}));
        }
        Reports::Instance().Take();
        varying.Script([](fixture::Tree& t) { t.onUpdateDeviceList = nullptr; });
        EXPECT_TRUE(PollUntil([&] { return varying.tree->Live(fixture::kTreeSystem) == 0; }, 60));
        EXPECT_TRUE(PollUntil([&] { return good.tree->Live(fixture::kTreeSystem) == 0; }, 60));
        varying.ExpectAllClosedOnce("after the callers");
        good.ExpectAllClosedOnce("after the callers");
        // The given-up producer is asked again once its call returned.
        EXPECT_TRUE(PollUntil(
            [&] {
                factory->UpdateDeviceList();
                Reports::Instance().Take();
                return ListedIds() == std::vector<std::string>{"V0", "Good0"};
            },
            60));
    }
}
