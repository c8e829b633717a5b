// The device list beside producers that fail: one whose initialisation throws an exception of its own
// type and one whose device's data streams cannot be read are reported; the working producer's device
// is listed and created.
#include "device_test_fixture.h"
#include "kivo_test_support.h"

#include <vh_testing.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;
using consumer_test::FixtureCopy;

TEST(FactoryWalk, AFailingProducerOrDeviceLeavesTheWorkingOnesListed)
{
    vhtest::ScopedTempDir root{"kivowalk"};
    const auto folder = [&](const char* name) { return root.path() / name; };
    // Each copy is its own file in its own folder, so a script, a status or a marker file given to
    // one does not touch the other two.
    FixtureCopy good{folder("varnholt_a") / "producer.cti"};
    FixtureCopy brokenDevice{folder("varnholt_b") / "producer.cti"};
    FixtureCopy throwing{folder("varnholt_c") / "producer.cti"};
    ASSERT_TRUE(good.Loaded() && brokenDevice.Loaded() && throwing.Loaded());
    vhtest::ScopedEnv path{"GENICAM_GENTL64_PATH", folder("varnholt_a").string() + ":" +
                                                       folder("varnholt_b").string() + ":" +
                                                       folder("varnholt_c").string()};
    good.Script([](fixture::Tree& t) {
        t.description = consumer_test::kDescription;
        t.interfaces = {consumer_test::MakeInterface("IF0", {consumer_test::MakeDevice("DEV0")})};
    });
    brokenDevice.Script([](fixture::Tree& t) {
        t.interfaces = {consumer_test::MakeInterface("IF0", {consumer_test::MakeDevice("DEV1")})};
    });
    // The interface and DEV1 can still be found; only the count of the device's data streams
    // fails, so the error arises in the middle of the walk.
    brokenDevice.control->SetStatus("DevGetNumDataStreams", GenTL::GC_ERR_IO);
    std::ofstream(throwing.Path().string() + ".throw") << "plain";
    throwing.LetGo();

    IKivoDeviceFactory* factory = nullptr;
    KivoDeviceFactory_Get(&factory);
    // The list is shared by all users of the collector, so it is emptied before the handler is set
    // and the count of two covers this update alone.
    kivotest::g_reports.clear();
    KivoDeviceFactory_SetErrorHandler(&kivotest::CollectReport);
    ASSERT_NO_THROW(factory->UpdateDeviceList());
    KivoDeviceFactory_SetErrorHandler(nullptr);

    const std::vector<std::string> reports = kivotest::g_reports;
    ASSERT_EQ(reports.size(), 2u);
    // Both fragments must stand in the same report, which ties each message to its device or
    // producer path. The order of the two reports does not matter.
    const auto reported = [&](const std::string& a, const std::string& b) {
        return std::any_of(reports.begin(), reports.end(), [&](const std::string& text) {
            return text.find(a) != std::string::npos && text.find(b) != std::string::npos;
        });
    };
    EXPECT_TRUE(reported("Error opening Device and enumerating its Data Streams.", "FG|DEV1")) << reports[0];
    EXPECT_TRUE(reported("Error opening GenTL Producer and enumerating its Interfaces.",
                         "Unknown exception. [" + throwing.Path().string() + "]"))
        << reports[1];
    // DEV1 is left out although its interface was readable, so index 0 can only be DEV0. Opening
    // and closing it shows that the failures beside it did not harm the working producer.
    ASSERT_EQ(factory->GetNumDevices(), 1u);
    CKivoDevicePtr device(factory->CreateDevice(0));
    ASSERT_TRUE(device);
    device->Open(3, 0);
    device->Close();
}
