// The walk over the module tree into the device list, and opening listed devices.
#include "Device.h"
#include "Interface.h"
#include "TL.h"
#include "VHLExceptions.h"
#include "test_description.h"
#include "tree_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace consumer_test;
using namespace GenTL;

namespace {

std::vector<std::string> DeviceIds()
{
    std::vector<std::string> ids;
    for (const DeviceLocation& location : CTLFactory::GetInstance()->GetDeviceList())
        ids.push_back(location.devInfo.GetId());
    return ids;
}

class Walk : public TreeTest {
protected:
    // One producer with one device, "D0", whose modules serve a description; listed.
    FixtureCopy& ListOneDevice()
    {
        FixtureCopy& copy = AddProducer("a");
        copy.Script([](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})};
            t.description = kPlainDescription;
        });
        CTLFactory::GetInstance()->UpdateDeviceList();
        return copy;
    }
};

} // namespace

TEST_F(Walk, AProducerThatDoesNotOpenIsReportedAndTheOthersListed)
{
    FixtureCopy& broken = AddProducer("a");
    FixtureCopy& good = AddProducer("b");
    broken.control->SetStatus("TLOpen", GC_ERR_IO);
    good.Script([](fixture::Tree& t) {
        t.interfaces = {MakeInterface("IF0", {MakeDevice("D0", {"S0", "S1"})})};
    });

    CTLFactory::GetInstance()->UpdateDeviceList();

    const auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Error opening GenTL Producer and enumerating its Interfaces.");
    EXPECT_EQ(reports[0].GetSource(), broken.Path().string());
    const std::string path = broken.Path().string();
    // The producer's last error belongs to the thread that called it, the producer's walk thread
    // (a thread's own last error reaching the report is proven where the call check is tested).
    EXPECT_EQ(reports[0].GetDetails().rfind(
                  "Failed opening GenTL Transport Layer: " + path + " [" + path + "]\n", 0),
              0u)
        << reports[0].GetDetails();
    const auto devices = CTLFactory::GetInstance()->GetDeviceList();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().tlInfo.GetDisplayName(), good.Path().string());
    EXPECT_EQ(devices.front().intInfo.GetDisplayName(), "Board IF0");
    EXPECT_EQ(devices.front().devInfo.GetDisplayName(), "FG|D0");
    EXPECT_EQ(devices.front().streamIds, (std::vector<std::string>{"S0", "S1"}));
    // The walk keeps nothing open.
    good.ExpectAllClosedOnce("after the walk");
}

// A producer whose initialisation throws an exception of its own type is reported like one that
// refuses to open, and is unloaded; the producers after it are listed.
TEST_F(Walk, AProducerThrowingItsOwnExceptionFromInitialisationIsReportedAndTheOthersListed)
{
    FixtureCopy& throwing = AddProducer("a");
    FixtureCopy& good = AddProducer("b");
    good.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})}; });
    std::ofstream(throwing.Path().string() + ".throw") << "std";
    throwing.LetGo();

    CTLFactory::GetInstance()->UpdateDeviceList();

    const auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Error opening GenTL Producer and enumerating its Interfaces.");
    EXPECT_EQ(reports[0].GetSource(), throwing.Path().string());
    EXPECT_EQ(reports[0].GetDetails(), "fixture initialisation failed [" + throwing.Path().string() + "]");
    EXPECT_EQ(DeviceIds(), std::vector<std::string>{"D0"});
}

// A device whose data streams cannot be counted or named is reported and left out; the devices before
// and after it, of its own producer and of others, are listed.
TEST_F(Walk, ADeviceWhoseStreamsCannotBeReadIsReportedAndTheOthersListed)
{
    struct Case {
        const char* name;
        std::function<void(FixtureCopy&)> breakSecondDevice;
        const char* details;
    };
    const Case cases[] = {
        {"stream count",
         [](FixtureCopy& copy) {
             copy.Script([&copy](fixture::Tree& t) {
                 // The fixture calls a copy of the hook each time: the count is shared.
                 t.onStreamCount = [&copy, calls = std::make_shared<int>(0)] {
                     copy.control->SetStatus("DevGetNumDataStreams",
                                             ++*calls == 2 ? GC_ERR_IO : GC_ERR_SUCCESS);
                 };
             });
         },
         "Failed retrieving stream count"},
        // Every identifier query after the first device's fails: the third device has no stream to ask for.
        {"stream ID",
         [](FixtureCopy& copy) {
             copy.Script([](fixture::Tree& t) {
                 t.streamIdCallsLeft = 2; // a query of the size, then of the text
                 t.interfaces[1].devices[0].streams.clear();
             });
         },
         "Failed retrieving ID of stream #0"},
    };
    FixtureCopy& first = AddProducer("a");
    FixtureCopy& second = AddProducer("b");
    for (const Case& c : cases) {
        first.tree->Reset();
        first.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("A0")})}; });
        second.control->Reset();
        second.tree->Reset();
        second.Script([](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("B0"), MakeDevice("B1")}),
                            MakeInterface("IF1", {MakeDevice("B2")})};
        });
        c.breakSecondDevice(second);

        CTLFactory::GetInstance()->UpdateDeviceList();

        const auto reports = Reports::Instance().Take();
        ASSERT_EQ(reports.size(), 1u) << c.name << ": " << reports.back().GetMessage() << " "
                                      << reports.back().GetSource() << " " << reports.back().GetDetails();
        EXPECT_EQ(reports[0].GetMessage(), "Error opening Device and enumerating its Data Streams.")
            << c.name;
        EXPECT_EQ(reports[0].GetSource(), "FG|B1") << c.name;
        EXPECT_EQ(reports[0].GetDetails().rfind(c.details, 0), 0u)
            << c.name << ": " << reports[0].GetDetails();
        EXPECT_EQ(DeviceIds(), (std::vector<std::string>{"A0", "B0", "B2"})) << c.name;
        first.ExpectAllClosedOnce(c.name);
        second.ExpectAllClosedOnce(c.name);
        second.Script([](fixture::Tree& t) { t.onStreamCount = nullptr; });
    }
}

TEST_F(Walk, DevicesAreListedByTheAccessTheyAllow)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script([](fixture::Tree& t) {
        fixture::TreeDevice readOnly = MakeDevice("ReadOnly", {"S0"});
        readOnly.refuseControl = true;
        fixture::TreeDevice held = MakeDevice("Held");
        held.refuseControl = held.refuseReadOnly = true;
        fixture::TreeDevice noCustom = MakeDevice("NoStreams", {});
        noCustom.answersCustom = false;
        fixture::TreeDevice plain = MakeDevice("Plain", {"S0", "S1", "S2"});
        plain.custom = 7;
        t.interfaces = {MakeInterface("IF0", {readOnly, held, noCustom}), MakeInterface("IF1", {plain})};
        t.interfaces[1].custom = 3;
    });

    CTLFactory::GetInstance()->UpdateDeviceList();

    EXPECT_TRUE(Reports::Instance().Take().empty());
    const auto devices = CTLFactory::GetInstance()->GetDeviceList();
    ASSERT_EQ(devices.size(), 3u);
    auto it = devices.begin();
    EXPECT_EQ(it->devInfo.GetId(), "ReadOnly");
    EXPECT_EQ(it->streamIds, std::vector<std::string>{"S0"});
    ++it;
    EXPECT_EQ(it->devInfo.GetId(), "NoStreams");
    EXPECT_TRUE(it->streamIds.empty());
    EXPECT_EQ(it->devInfo.GetCustomInfo(), 0); // no answer to information 1000
    ++it;
    EXPECT_EQ(it->devInfo.GetId(), "Plain");
    EXPECT_EQ(it->devInfo.GetCustomInfo(), 7);
    EXPECT_EQ(it->intInfo.GetCustomInfo(), 3);
    EXPECT_EQ(it->streamIds.size(), 3u);
    // Control first, then read-only; the held device is tried both ways and left out silently.
    EXPECT_EQ(copy.tree->openFlags, (std::vector<int32_t>{3, 2, 3, 2, 3, 3}));
    EXPECT_EQ(CTLFactory::GetInstance()->GetNumDevices(), 3u);
    copy.ExpectAllClosedOnce("after the walk");
}

TEST_F(Walk, AnAbortDuringTheSecondProducerKeepsThePreviousList)
{
    FixtureCopy& first = AddProducer("a");
    FixtureCopy& second = AddProducer("b");
    first.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("A0")})}; });
    second.Script([](fixture::Tree& t) {
        t.interfaces = {MakeInterface("IF0", {MakeDevice("B0"), MakeDevice("B1")})};
    });
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    ASSERT_EQ(DeviceIds(), (std::vector<std::string>{"A0", "B0", "B1"}));

    // The program asks slow operations to end while the second producer's first device opens, once
    // the first producer (walked beside it) has been walked and let go.
    first.Script([](fixture::Tree& t) {
        t.interfaces[0].devices.push_back(MakeDevice("A1"));
        t.devicesChanged = true;
    });
    fixture::Tree* const firstTree = first.tree;
    second.Script([firstTree](fixture::Tree& t) {
        t.onOpenDevice = [firstTree] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Its system module closed a second time: this refresh's walk of it is done.
            auto firstWalked = [firstTree] {
                std::lock_guard<std::mutex> lock(firstTree->mutex);
                return firstTree->closed[fixture::kTreeSystem] >= 2;
            };
            while (!firstWalked() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            CSlowOperation::GetInstance()->m_abortRequested = true;
        };
    });
    factory->UpdateDeviceList();
    EXPECT_EQ(DeviceIds(), (std::vector<std::string>{"A0", "B0", "B1"}));
    EXPECT_EQ(factory->GetNumDevices(), 3u);
    // The names met until then stay in the table.
    ModuleNameTable* names = g_moduleNameTable;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->FindModuleKind("at FG|A1"), ModuleNameTable::Device);
    EXPECT_EQ(names->FindModuleKind("at FG|B0"), ModuleNameTable::Device);
    EXPECT_EQ(names->FindModuleKind("at FG|B1"), ModuleNameTable::None);
    first.ExpectAllClosedOnce("first producer");
    // The abort returns at once; the producer's own thread lets its modules go.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (second.tree->Live(fixture::kTreeSystem) > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    second.ExpectAllClosedOnce("second producer");

    // With no producer left, the list and the table are empty.
    CSlowOperation::GetInstance()->m_abortRequested = false;
    setenv("GENICAM_GENTL64_PATH", "", 1);
    factory->UpdateDeviceList();
    EXPECT_EQ(factory->GetNumDevices(), 0u);
    EXPECT_EQ(names->FindModuleKind(first.Path().string()), ModuleNameTable::None);
}

TEST_F(Walk, TheModuleNameTableKnowsEveryKindMet)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script(
        [](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("D0", {"Stream #7"})})}; });
    CTLFactory::GetInstance()->UpdateDeviceList();
    ModuleNameTable* names = g_moduleNameTable;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->FindModuleKind("error in " + copy.Path().string()), ModuleNameTable::Producer);
    EXPECT_EQ(names->FindModuleKind("error in Board IF0"), ModuleNameTable::Interface);
    EXPECT_EQ(names->FindModuleKind("error in FG|D0"), ModuleNameTable::Device);
    EXPECT_EQ(names->FindModuleKind("error in Stream #7"), ModuleNameTable::Stream);
}

TEST_F(Walk, OpeningADeviceOfAVanishedProducerIsRefused)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})}; });
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    const DeviceLocation location = LocationOf(copy, "D0");
    std::filesystem::remove(copy.Path());
    factory->UpdateProducerList();
    try {
        factory->OpenDevice(location, DEVICE_ACCESS_CONTROL);
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Requested TL is not known.");
    }
}

// A producer file that goes and comes back while one of its devices is held: the walk after it shares
// the producer still open (a second open would be refused) and lists its devices, and the device's
// release closes the producer without a word.
TEST_F(Walk, AProducerFileThatComesBackWhileItsDeviceIsHeldListsItsDevices)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script([](fixture::Tree& t) {
        t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})};
        t.description = kPlainDescription;
    });
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    auto device = factory->OpenDevice(LocationOf(copy, "D0"), DEVICE_ACCESS_CONTROL);
    const int opens = copy.tree->tlOpens;
    const std::filesystem::path away = copy.Path().string() + ".away";
    std::filesystem::rename(copy.Path(), away);
    factory->UpdateDeviceList();
    EXPECT_TRUE(DeviceIds().empty());
    std::filesystem::rename(away, copy.Path());

    factory->UpdateDeviceList();

    EXPECT_TRUE(Reports::Instance().Take().empty());
    EXPECT_EQ(DeviceIds(), std::vector<std::string>{"D0"});
    EXPECT_EQ(copy.tree->tlOpens, opens) << "the producer still open was opened again";
    ::testing::internal::CaptureStderr();
    device.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    copy.ExpectAllClosedOnce("after the device went");
}

// An enumeration holds a device that refuses control read-only while the program opens it for
// control: the read-only module is not handed out for control.
TEST_F(Walk, AnOpenDeviceIsSharedOnlyWithOpensThatAskForNoMoreAccess)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script([](fixture::Tree& t) {
        fixture::TreeDevice readOnly = MakeDevice("ReadOnly");
        readOnly.refuseControl = true;
        t.interfaces = {MakeInterface("IF0", {readOnly})};
        t.description = kPlainDescription;
    });
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    const DeviceLocation location = LocationOf(copy, "ReadOnly");
    {
        std::unique_ptr<CDeviceW> held = factory->OpenDevice(location, DEVICE_ACCESS_READONLY);
        try {
            factory->OpenDevice(location, DEVICE_ACCESS_CONTROL);
            ADD_FAILURE() << "the read-only module was handed out for control";
        } catch (const Varnholt::AccessDeniedException& e) {
            EXPECT_STREQ(e.what(), "Device FG|ReadOnly is already open with less access than asked for.");
        }
        std::unique_ptr<CDeviceW> again = factory->OpenDevice(location, DEVICE_ACCESS_READONLY);
        EXPECT_EQ(held->GetDevice(), again->GetDevice());
    }
    copy.ExpectAllClosedOnce("after the devices went");
}

// GenTL ranks read-only, control and exclusive; a producer-specific access (from 1000 up) means what
// the producer makes of it and is ranked against none of them: an open device is shared with an open
// that asks for one, and one opened with one is shared with an open of any standard access.
TEST_F(Walk, OnlyTheStandardAccessesAreRankedAgainstEachOther)
{
    FixtureCopy& copy = ListOneDevice();
    auto factory = CTLFactory::GetInstance();
    const DeviceLocation location = LocationOf(copy, "D0");
    struct Case {
        int32_t held;
        int32_t asked;
        bool shared;
    };
    const Case cases[] = {
        {DEVICE_ACCESS_READONLY, DEVICE_ACCESS_CONTROL, false},
        {DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_EXCLUSIVE, false},
        {DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_READONLY, true},
        {DEVICE_ACCESS_CONTROL, 1001, true},
        {DEVICE_ACCESS_READONLY, 1001, true},
        {1001, DEVICE_ACCESS_EXCLUSIVE, true},
        {1001, DEVICE_ACCESS_CONTROL, true},
        {1001, 1002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.held) + ", asked " + std::to_string(c.asked));
        std::unique_ptr<CDeviceW> held = factory->OpenDevice(location, static_cast<uint32_t>(c.held));
        try {
            std::unique_ptr<CDeviceW> asked = factory->OpenDevice(location, static_cast<uint32_t>(c.asked));
            EXPECT_TRUE(c.shared) << "shared though it asks for more";
            EXPECT_EQ(asked->GetDevice(), held->GetDevice());
        } catch (const Varnholt::AccessDeniedException& e) {
            EXPECT_FALSE(c.shared) << e.what();
        }
        EXPECT_EQ(copy.tree->openFlags.back(), c.held) << "the producer was asked once, by the first";
    }
    copy.ExpectAllClosedOnce("after the devices went");
}

// A refresh opens each device itself while it reads the device's streams. An application's open with
// other flags meanwhile is not refused, nor handed the refresh's module: it waits for the refresh to
// let go and opens the device with its own flags. The refresh stops inside its hold until the open
// has begun; the open succeeds however the two then meet.
TEST_F(Walk, AnOpenDuringARefreshsHoldOfTheDeviceWaitsForItAndOpensWithItsOwnFlags)
{
    FixtureCopy& copy = ListOneDevice();
    auto factory = CTLFactory::GetInstance();
    const DeviceLocation location = LocationOf(copy, "D0");
    for (const int32_t flags : std::vector<int32_t>{DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_READONLY, 1001}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        std::mutex mutex;
        std::condition_variable changed;
        bool inHold = false, letGo = false;
        copy.Script([&](fixture::Tree& t) {
            t.onStreamCount = [&] {
                std::unique_lock<std::mutex> lock(mutex);
                inHold = true;
                changed.notify_all();
                changed.wait(lock, [&] { return letGo; });
            };
        });
        std::thread refresh([&] { factory->UpdateDeviceList(); });
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return inHold; }));
        }
        copy.Script([](fixture::Tree& t) { t.onStreamCount = nullptr; });
        std::atomic<bool> opening{false};
        std::string outcome;
        std::thread open([&] {
            opening = true;
            try {
                std::unique_ptr<CDeviceW> opened =
                    factory->OpenDevice(location, static_cast<uint32_t>(flags));
                outcome = "opened";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        });
        while (!opening)
            std::this_thread::yield();
        // Time for the open to reach the held device; without it the open may come after the hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> lock(mutex);
            letGo = true;
        }
        changed.notify_all();
        refresh.join();
        open.join();
        EXPECT_EQ(outcome, "opened");
        std::lock_guard<std::mutex> lock(copy.tree->mutex);
        EXPECT_EQ(copy.tree->openFlags.back(), flags) << "the open reached the producer with its flags";
    }
    EXPECT_EQ(LocationOf(copy, "D0").streamIds, std::vector<std::string>{"Stream0"});
    EXPECT_TRUE(Reports::Instance().Take().empty());
    copy.ExpectAllClosedOnce("after the devices went");
}

TEST_F(Walk, TwoOpenedDevicesShareTheSystemModuleAndStartItsEvents)
{
    FixtureCopy& copy = AddProducer("a");
    copy.Script([](fixture::Tree& t) {
        t.interfaces = {MakeInterface("IF0", {MakeDevice("D0"), MakeDevice("D1")})};
        t.description = kPlainDescription;
    });
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    const int opensByTheWalk = copy.tree->tlOpens;
    {
        std::unique_ptr<CDeviceW> first = factory->OpenDevice(LocationOf(copy, "D0"), DEVICE_ACCESS_CONTROL);
        std::unique_ptr<CDeviceW> second = factory->OpenDevice(LocationOf(copy, "D1"), DEVICE_ACCESS_CONTROL);
        std::unique_ptr<CDeviceW> again = factory->OpenDevice(LocationOf(copy, "D0"), DEVICE_ACCESS_READONLY);
        EXPECT_EQ(first->GetTL(), second->GetTL());
        EXPECT_EQ(first->GetInterface(), second->GetInterface());
        EXPECT_EQ(first->GetDevice(), again->GetDevice()); // the interface hands out the open device
        EXPECT_NE(first->GetDevice(), second->GetDevice());
        EXPECT_EQ(copy.tree->tlOpens, opensByTheWalk + 1);
        // Error and module events of the three modules.
        for (void* handle : {static_cast<void*>(first->GetTL()->GetHandle()),
                             static_cast<void*>(first->GetInterface()->GetHandle()),
                             static_cast<void*>(first->GetDevice()->GetHandle())}) {
            EXPECT_TRUE(copy.modules->IsRegistered(static_cast<fixture::Module*>(handle), EVENT_ERROR));
            EXPECT_TRUE(copy.modules->IsRegistered(static_cast<fixture::Module*>(handle), 1001));
        }
        EXPECT_NO_THROW(first->GetDeviceNodemap()._GetNode("Value64"));
        EXPECT_EQ(copy.tree->Live(fixture::kTreeSystem), 1);
        EXPECT_EQ(copy.tree->Live(fixture::kTreeDevice), 2);
    }
    copy.ExpectAllClosedOnce("after the devices went");
}
