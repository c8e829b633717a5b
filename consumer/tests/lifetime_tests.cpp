// Lifetimes of the module wrappers: every handle closed exactly once, also when a parent refuses
// or a wrapper cannot be built; reopening while a wrapper dies; version texts.
#include "Device.h"
#include "Interface.h"
#include "Stream.h"
#include "TL.h"
#include "VHLExceptions.h"
#include "test_description.h"
#include "tree_test_support.h"

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace consumer_test;
using namespace GenTL;

namespace {

// Builds on a scripted tree of producer, interface, device and stream that counts opens and
// closes. The tests drop wrappers in different ways and then compare those counts.
class Lifetime : public TreeTest {
protected:
    // One producer with one interface holding the devices given; the walk has listed them.
    FixtureCopy& OneInterface(std::vector<fixture::TreeDevice> devices)
    {
        FixtureCopy& copy = AddProducer("a");
        // The tree is scripted before the update below, because the walk reads what the producer
        // reports at that moment.
        copy.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", std::move(devices))};
            t.description = kPlainDescription;
        });
        CTLFactory::GetInstance()->UpdateDeviceList();
        return copy;
    }
};

// The text of the one line that standard error got while f ran.
template <class F> std::string StandardErrorOf(F&& f)
{
    ::testing::internal::CaptureStderr();
    // f must not let an exception out: the call after it ends the capture and would be skipped.
    // Callers with a failing step catch inside f.
    f();
    return ::testing::internal::GetCapturedStderr();
}

// Counts matches by searching on from one character after the last hit, so overlapping ones count
// too. An empty text gives 0.
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Lifetime, EveryHandleIsClosedOnceWhenTheWrappersGo)
{
    FixtureCopy& copy = OneInterface({MakeDevice("D0", {"S0", "S1"})});
    auto factory = CTLFactory::GetInstance();
    {
        // Declared before the streams and so destroyed after them. The device wrapper keeps its
        // interface and producer open, though the test holds neither.
        auto device = factory->OpenDevice(LocationOf(copy, "D0"), DEVICE_ACCESS_CONTROL);
        std::unique_ptr<CStream> s0 = device->GetDevice()->OpenStream(0);
        std::unique_ptr<CStream> s1 = device->GetDevice()->OpenStream(1);
        EXPECT_EQ(s1->GetId(), "S1");
        EXPECT_EQ(s1->GetParentDevice(), device->GetDevice().get());
        EXPECT_EQ(copy.tree->Live(fixture::kTreeStream), 2);
        // Events are left enabled on purpose: the stream has to go cleanly without a matching call
        // from its user.
        s0->EnableEvents();
    }
    copy.ExpectAllClosedOnce("after the wrappers went");
    // Makes the check above meaningful, since it would also hold if no stream had been opened.
    EXPECT_EQ(copy.tree->opened[fixture::kTreeStream], 2);
}

TEST_F(Lifetime, AProducerFileRemovedWhileOpenIsStillClosed)
{
    FixtureCopy& copy = OneInterface({MakeDevice("D0")});
    auto factory = CTLFactory::GetInstance();
    auto device = factory->OpenDevice(LocationOf(copy, "D0"), DEVICE_ACCESS_CONTROL);
    // On Linux a deleted file stays usable while it is mapped, so the producer's code can still
    // run for the closes below.
    std::filesystem::remove(copy.Path());
    factory->UpdateProducerList(); // forgets the open producer
    // Dropping the device releases its parents up to the producer, whose entry the factory has
    // already forgotten. The refusal is raised during destruction, so it can only be logged.
    const std::string text = StandardErrorOf([&] { device.reset(); });
    // The factory's refusal is the one line; the handle is closed all the same.
    EXPECT_NE(text.find("Unknown TLInfo."), std::string::npos) << text;
    // Each logged line names its source file, so counting this part counts the lines.
    EXPECT_EQ(Occurrences(text, ".cpp: "), 1) << text;
    copy.ExpectAllClosedOnce("after the device went");
}

TEST_F(Lifetime, AWrapperThatCannotBeBuiltClosesItsHandle)
{
    struct Case {
        const char* name;
        std::function<void(fixture::Tree&)> script;
        std::function<void(CTL&, const DeviceLocation&)> open;
        const char* text;
        int nullCloses;
    };
    // The three openers go one level deeper each. The parents are temporaries, so a throw at the
    // last step also releases the wrappers already built above it.
    auto openInterface = [](CTL& tl, const DeviceLocation& l) { tl.OpenInterface(l.intInfo); };
    auto openDevice = [](CTL& tl, const DeviceLocation& l) {
        tl.OpenInterface(l.intInfo)->OpenDevice(l.devInfo, DEVICE_ACCESS_CONTROL);
    };
    auto openStream = [](CTL& tl, const DeviceLocation& l) {
        tl.OpenInterface(l.intInfo)->OpenDevice(l.devInfo, DEVICE_ACCESS_CONTROL)->OpenStream(0);
    };
    // A null handle reported as success is still handed to the close function once, hence the 1.
    // In the last case the stream's handle is real, so its close is an ordinary one.
    const Case cases[] = {
        {"interface with a null handle", [](fixture::Tree& t) { t.interfaces[0].nullHandle = true; },
         openInterface, "Null Interface handle.", 1},
        {"device with a null handle", [](fixture::Tree& t) { t.interfaces[0].nullDevice = true; }, openDevice,
         "Null Device handle.", 1},
        {"stream with a null handle", [](fixture::Tree& t) { t.interfaces[0].devices[0].nullStream = true; },
         openStream, "Null DataStream handle.", 1},
        // The stream's own query of its identifier fails after the device's succeeded.
        {"stream whose identifier query fails", [](fixture::Tree& t) { t.streamIdCallsLeft = 2; }, openStream,
         "Failed retrieving ID of stream #0", 0},
    };
    FixtureCopy& copy = OneInterface({MakeDevice("D0")});
    const DeviceLocation location = LocationOf(copy, "D0");
    for (const Case& c : cases) {
        // Clears the counts and the script of the case before, so that each case starts with a
        // fresh interface and device.
        copy.tree->Reset();
        copy.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})};
            c.script(t);
        });
        std::string what;
        // The producer is opened and released inside the captured function, so messages from the
        // closing of parents are captured as well.
        const std::string text = StandardErrorOf([&] {
            auto tl = CTLFactory::GetInstance()->OpenTL(location.tlInfo);
            try {
                c.open(*tl, location);
            } catch (const Varnholt::CVHLException& e) {
                what = e.what();
            }
        });
        // If nothing was thrown, what is empty and the prefix test fails, so a wrapper built by
        // mistake is noticed too.
        EXPECT_EQ(what.rfind(c.text, 0), 0u) << c.name << ": " << what;
        EXPECT_EQ(copy.tree->nullCloses, c.nullCloses) << c.name;
        // A null handle's close fails, and that failure is only written to standard error.
        EXPECT_EQ(Occurrences(text, "Failed closing"), c.nullCloses) << c.name << ": " << text;
        copy.ExpectAllClosedOnce(c.name);
    }
}

// Four threads open and drop the same interface and device 150 times each. One may ask for a
// wrapper just as another releases its last reference; the parent must then supply a live one, not
// an expired pointer.
TEST_F(Lifetime, ThreadsOpeningAndDroppingTheSameModulesMeetNoEmptyPointer)
{
    FixtureCopy& copy = OneInterface({MakeDevice("D0")});
    const DeviceLocation location = LocationOf(copy, "D0");
    {
        // Held over the whole run, so the race concerns the interface and device and not the
        // producer.
        std::shared_ptr<CTL> tl = CTLFactory::GetInstance()->OpenTL(location.tlInfo);
        std::atomic<int> empty{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 150; ++i) {
                    std::shared_ptr<CInterface> iface = tl->OpenInterface(location.intInfo);
                    if (!iface) {
                        // Counted instead of asserted, and the round is left before the pointer is
                        // used.
                        ++empty;
                        continue;
                    }
                    std::shared_ptr<CDevice> device =
                        iface->OpenDevice(location.devInfo, DEVICE_ACCESS_CONTROL);
                    if (!device)
                        ++empty;
                    else
                        device->GetDevInfo();
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(empty, 0);
    }
    // Stands outside the block because the producer's own handle is closed only when tl goes.
    copy.ExpectAllClosedOnce("after the threads");
}

TEST_F(Lifetime, VersionTextsPackIntoFourBytes)
{
    FixtureCopy& copy = OneInterface({});
    std::shared_ptr<CTL> tl = CTLFactory::GetInstance()->OpenTL(TLInfo(copy.WidePath()));
    struct Case {
        const char* text;
        uint32_t expected;
        const char* throws; // the standard exception's kind, or nullptr
    };
    const Case cases[] = {
        {"1.3.2.0", 0x01030200u, nullptr},
        {"1.10.0.0", 0x01100000u, nullptr},
        {"1.2.3", 0u, nullptr},
        {"1.2.3.4.5", 0u, nullptr},
        {"1.100.0.0", 0x02000000u, nullptr},
        {"1..2.3.4", 0x01020304u, nullptr},
        {"", 0u, nullptr},
        {"1.x.0.0", 0u, "invalid_argument"},
        {"1.80000000.0.0", 0u, "out_of_range"},
    };
    for (const Case& c : cases) {
        // The version is changed under the open wrapper, which works because both getters ask the
        // producer on each call.
        copy.Script([&](fixture::Tree& t) { t.version = c.text; });
        EXPECT_EQ(tl->GetStringTLVersion(), c.text);
        if (!c.throws) {
            EXPECT_EQ(tl->GetTLVersion(), c.expected) << c.text;
        } else if (std::string(c.throws) == "invalid_argument") {
            EXPECT_THROW(tl->GetTLVersion(), std::invalid_argument) << c.text;
        } else {
            EXPECT_THROW(tl->GetTLVersion(), std::out_of_range) << c.text;
        }
    }
    EXPECT_EQ(tl->GetTLVendor(), "Varnholt");
}

TEST_F(Lifetime, TheInterfaceListIsRebuiltOnlyOnAChange)
{
    FixtureCopy& copy = OneInterface({});
    std::shared_ptr<CTL> tl = CTLFactory::GetInstance()->OpenTL(TLInfo(copy.WidePath()));
    tl->UpdateInterfaceList();
    ASSERT_EQ(tl->GetNumInterfaces(), 1u);
    // The producer has a second interface now but does not report a change, so the next update
    // must keep the old list of one.
    copy.Script([](fixture::Tree& t) { t.interfaces.push_back(MakeInterface("IF1", {})); });
    tl->UpdateInterfaceList();
    EXPECT_EQ(tl->GetNumInterfaces(), 1u);
    // With the change reported, the same call rebuilds the list. The new interface gets index 1,
    // which makes 2 the first index out of range.
    copy.Script([](fixture::Tree& t) { t.interfacesChanged = true; });
    tl->UpdateInterfaceList();
    EXPECT_EQ(tl->GetNumInterfaces(), 2u);
    EXPECT_EQ(tl->GetInterfaceInfo(1).GetId(), "IF1");
    try {
        tl->GetInterfaceInfo(2);
        FAIL() << "no exception";
    } catch (const Varnholt::OutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Requested IntInfo does not exist.");
    }
    try {
        // A close notice for an interface that was not opened through this object is refused with
        // an exception, not silently ignored.
        tl->InterfaceClosed(IntInfo("never", "opened", 0));
        FAIL() << "no exception";
    } catch (const Varnholt::OutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Unknown InfInfo.");
    }
}
