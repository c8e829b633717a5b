// The auto-updaters over generated grabber and camera descriptions: the couplings, the features
// they need, installing once, and their removal while the camera changes on other threads.
#include "../reports.h"
#include "autoupdate_fixture.h"

#include "autoupdate/AutoUpdaterTapGeometryNodeCallback.h"
#include "autoupdate/AutoUpdaters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace featuretest;

namespace {

// Couples two generated node maps, one for a grabber and one for a camera, and checks that camera
// writes turn up as grabber writes. A test builds a Glue, if needed with altered feature lists,
// calls Install, then sets camera features and looks at grabber values, the grabber port's log and
// the collected reports. Member order matters: the updaters are declared last and so destroyed
// first, while both modules and the report collector still exist.
struct Glue {
    Reports reports;
    GlueModule grabber;
    GlueModule camera;
    CAutoUpdaters updaters;
    Glue(std::vector<GlueFeature> grabberFeatures = GrabberFeatures(),
         std::vector<GlueFeature> cameraFeatures = CameraFeatures())
        : grabber("Grabber", std::move(grabberFeatures)), camera("Camera", std::move(cameraFeatures))
    {
    }
    // "FG0" comes back as the source of an installation report about a grabber feature. The result
    // is dropped here; InstallOnceAndRemoveForGood calls the updaters directly to see that a
    // second installation returns false.
    void Install() { updaters.Install(grabber.map, camera.map, "FG0", "Cam0"); }
};

} // namespace

TEST(AutoUpdaters, NameMappings)
{
    EXPECT_EQ(ConvertPackedPixelFormatName("Mono12Packed").str(), "Mono12p");
    // Whatever follows "Packed" is dropped with it, so "Extra" does not survive behind the "p".
    EXPECT_EQ(ConvertPackedPixelFormatName("BayerRG10PackedExtra").str(), "BayerRG10p");
    EXPECT_EQ(ConvertPackedPixelFormatName("RGB8").str(), "RGB8");
    using Tap = CAutoUpdaterTapGeometryNodeCallback;
    EXPECT_EQ(Tap::NormaliseTapGeometryName("Geometry_1X2_1Y").str(), "Geometry_1X2_1Y");
    // A missing underscore after "Geometry" is inserted; the next case also loses the prefix in
    // front of it, and a name without "Geometry" comes back unchanged.
    EXPECT_EQ(Tap::NormaliseTapGeometryName("Geometry1X2_1Y").str(), "Geometry_1X2_1Y");
    EXPECT_EQ(Tap::NormaliseTapGeometryName("CLGeometry1X").str(), "Geometry_1X");
    EXPECT_EQ(Tap::NormaliseTapGeometryName("Taps2").str(), "Taps2");
}

TEST(AutoUpdaters, CameraChangesReachTheGrabber)
{
    struct Case {
        const char* cameraFeature;
        const char* value;
        std::vector<std::pair<const char*, const char*>> grabber;
    };
    // The cases run in this order on one Glue, so each starts from the state the previous ones
    // left. LineScan arrives while the camera height is 480, yet the grabber gets 32768 and 512,
    // the same pair that a camera height of 1 gives.
    const Case cases[] = {
        {"Height", "1", {{"IncomingHeight", "32768"}, {"Height", "512"}}},
        {"Height", "480", {{"IncomingHeight", "480"}, {"Height", "480"}}},
        {"Width", "1024", {{"IncomingWidth", "1024"}, {"Width", "1024"}}},
        {"PixelFormat", "Mono12Packed", {{"IncomingPixelFormat", "Mono12p"}, {"PixelFormat", "Mono12p"}}},
        {"PixelFormat", "RGB8", {{"IncomingPixelFormat", "RGB8"}, {"PixelFormat", "RGB8"}}},
        {"DeviceScanType",
         "LineScan",
         {{"DeviceScanType", "LineScan"}, {"IncomingHeight", "32768"}, {"Height", "512"}}},
        {"DeviceTapGeometry", "Geometry1X2_1Y", {{"DeviceTapGeometry", "Geometry_1X2_1Y"}}},
        {"DeviceTapGeometry", "Geometry_1X", {{"DeviceTapGeometry", "Geometry_1X"}}},
        {"AcquisitionMode", "Interlaced", {{"ZNX_CAM_FORMAT", "ZNX_CAM_INTERLACED"}}},
        {"AcquisitionMode", "Continuous", {{"ZNX_CAM_FORMAT", "ZNX_CAM_NON_INTERLACED"}}},
    };
    Glue g;
    g.Install();
    // Checked before the loop so that a report made by the installation is not mistaken for one
    // made by a camera change.
    EXPECT_TRUE(g.reports.All().empty());
    for (const Case& c : cases) {
        g.camera.Set(c.cameraFeature, c.value);
        for (const auto& [feature, expected] : c.grabber)
            EXPECT_EQ(g.grabber.Value(feature), expected)
                << c.cameraFeature << " = " << c.value << ": " << feature;
    }
    // Back to area scan: the grabber heights follow the camera's height again.
    g.camera.Set("Height", "300");
    // The table already left the camera in line scan, so this repeats the value. The grabber
    // height must be 512 although the camera height is now 300.
    g.camera.Set("DeviceScanType", "LineScan");
    EXPECT_EQ(g.grabber.Value("Height"), "512");
    g.camera.Set("DeviceScanType", "Areascan");
    EXPECT_EQ(g.grabber.Value("DeviceScanType"), "Areascan");
    EXPECT_EQ(g.grabber.Value("IncomingHeight"), "300");
    EXPECT_EQ(g.grabber.Value("Height"), "300");
    EXPECT_TRUE(g.reports.All().empty());
}

TEST(AutoUpdaters, InstallingAppliesEveryCouplingOnceInOrder)
{
    std::vector<GlueFeature> camera = CameraFeatures();
    // The camera gets these values before anything is coupled, so they can reach the grabber only
    // through the first application during Install, not through a later change.
    for (GlueFeature& f : camera) {
        if (f.name == "Width")
            f.initial = 800;
        if (f.name == "PixelFormat")
            f.initial = 1; // Mono12Packed
        if (f.name == "AcquisitionMode")
            f.initial = 1; // Interlaced
    }
    Glue g(GrabberFeatures(), camera);
    // Drops whatever was logged before the installation, because the order check below expects
    // exactly the installation's writes.
    g.grabber.port.ClearLog();
    g.Install();
    EXPECT_EQ(g.grabber.Value("Width"), "800");
    EXPECT_EQ(g.grabber.Value("PixelFormat"), "Mono12p");
    EXPECT_EQ(g.grabber.Value("ZNX_CAM_FORMAT"), "ZNX_CAM_INTERLACED");
    // Order of the first application: scan type, pixel format, width, height, tap geometry, interlacing.
    std::vector<std::string> order;
    // The registers are four bytes apart in feature order, so address / 4 is the index of the
    // feature: a write to address 8 belongs to features[2].
    for (const LoggingPort::Access& a : g.grabber.port.Log())
        if (a.kind == 'w')
            order.push_back(g.grabber.features[a.address / 4].name);
    // Eleven writes come from six couplings. The height pair appears twice, first from the scan
    // type coupling and then from the height coupling, and each "Incoming" feature is written
    // before its counterpart.
    EXPECT_EQ(order,
              (std::vector<std::string>{"DeviceScanType", "IncomingHeight", "Height", "IncomingPixelFormat",
                                        "PixelFormat", "IncomingWidth", "Width", "IncomingHeight", "Height",
                                        "DeviceTapGeometry", "ZNX_CAM_FORMAT"}));
}

TEST(AutoUpdaters, MissingAndUnusableFeatures)
{
    {
        // A camera width beyond the grabber's range: one Warning, nothing written.
        Glue g;
        g.Install();
        g.camera.Set("Width", "8000");
        EXPECT_EQ(g.reports.Count("Failed synchronising Remote Device feature 'Width'"), 1u);
        EXPECT_EQ(g.reports.All().at(0).GetSeverity(), ErrorSeverity::Warning);
        // A failed synchronisation carries no source, unlike the installation report further down,
        // which names "FG0".
        EXPECT_EQ(g.reports.All().at(0).GetSource(), "");
        // Both widths keep the 640 from the installation: a refused value must not leave the pair
        // half updated.
        EXPECT_EQ(g.grabber.Value("IncomingWidth"), "640");
        EXPECT_EQ(g.grabber.Value("Width"), "640");
    }
    {
        // Only ClTapGeometry on the camera: it is watched, and no report.
        Glue g(GrabberFeatures(), Renamed(CameraFeatures(), "DeviceTapGeometry", "ClTapGeometry"));
        g.Install();
        EXPECT_TRUE(g.reports.All().empty());
        g.camera.Set("ClTapGeometry", "Geometry1X2_1Y");
        EXPECT_EQ(g.grabber.Value("DeviceTapGeometry"), "Geometry_1X2_1Y");
    }
    {
        // Neither: no tap-geometry coupling, no report.
        Glue g(GrabberFeatures(), Without(CameraFeatures(), "DeviceTapGeometry"));
        g.Install();
        EXPECT_TRUE(g.reports.All().empty());
        // Six couplings exist when nothing is missing, so five remain without tap geometry.
        EXPECT_EQ(g.updaters.Count(), 5u);
    }
    {
        // A grabber tap geometry not read-write at installation: no coupling at all.
        Glue g(WithAccess(GrabberFeatures(), "DeviceTapGeometry", "WO"));
        g.Install();
        // From here the log shows only what the camera change causes; writes made during Install
        // no longer count.
        g.grabber.port.ClearLog();
        g.camera.Set("DeviceTapGeometry", "Geometry1X2_1Y");
        EXPECT_EQ(g.grabber.Writes("DeviceTapGeometry"), 0u);
        EXPECT_EQ(g.updaters.Count(), 5u);
    }
    {
        // A read-only grabber "ZNX_CAM_FORMAT" is left alone.
        Glue g(WithAccess(GrabberFeatures(), "ZNX_CAM_FORMAT", "RO"));
        g.Install();
        g.camera.Set("AcquisitionMode", "Interlaced");
        EXPECT_EQ(g.grabber.Value("ZNX_CAM_FORMAT"), "ZNX_CAM_NON_INTERLACED");
        // This block clears no log, so zero writes covers the installation as well as the change
        // to "Interlaced".
        EXPECT_EQ(g.grabber.Writes("ZNX_CAM_FORMAT"), 0u);
    }
    {
        // A grabber without "IncomingHeight": one Information report, no height coupling; the
        // scan-type coupling still runs and skips the missing feature.
        Glue g(Without(GrabberFeatures(), "IncomingHeight"));
        g.Install();
        // Fatal on a mismatch, since the next statement indexes the first report.
        ASSERT_EQ(g.reports.All().size(), 1u);
        const CQualifiedError report = g.reports.All()[0];
        EXPECT_EQ(report.GetMessage(),
                  "Glue logic couldn't be initialised for feature 'IncomingHeight' in nodemap 'Grabber'");
        EXPECT_EQ(report.GetDetails(), "Feature 'IncomingHeight' could not be found in nodemap 'Grabber'");
        EXPECT_EQ(report.GetSeverity(), ErrorSeverity::Information);
        EXPECT_EQ(report.GetSource(), "FG0");
        g.camera.Set("DeviceScanType", "LineScan");
        EXPECT_EQ(g.grabber.Value("DeviceScanType"), "LineScan");
        EXPECT_EQ(g.grabber.Value("Height"), "512");
        g.camera.Set("Height", "100");
        EXPECT_EQ(g.grabber.Value("Height"), "512"); // no height coupling
    }
}

TEST(AutoUpdaters, InstallOnceAndRemoveForGood)
{
    Glue g;
    g.Install();
    EXPECT_FALSE(g.updaters.Install(g.grabber.map, g.camera.map, "FG0", "Cam0"));
    g.grabber.port.ClearLog();
    g.camera.Set("Width", "700");
    // Exactly one write for one camera change: had the refused second installation coupled the
    // maps again, there would be two.
    EXPECT_EQ(g.grabber.Writes("Width"), 1u);
    EXPECT_EQ(g.grabber.Writes("IncomingWidth"), 1u);

    // The set holds the grabber's map: the test's own reference can go first.
    g.grabber.map._Destroy();
    g.camera.Set("Width", "720");
    EXPECT_EQ(g.grabber.Value("Width"), "720");
    g.updaters.Remove();
    g.grabber.port.ClearLog();
    g.camera.Set("Width", "740");
    // The log holds reads as well as writes, so after removal a camera change must not touch the
    // grabber port at all.
    EXPECT_TRUE(g.grabber.port.Log().empty());
}

TEST(AutoUpdaters, RemovedWhileTheCameraChangesOnOtherThreads)
{
    Glue g;
    g.Install();
    std::atomic<bool> removed{false}, stop{false};
    std::atomic<int> writesAfterRemoval{0};
    std::vector<std::thread> writers;
    // Three threads write the same camera node, each through its own pointer. The values run from
    // 100 to 296 in steps of 4, and t shifts the sequence: at i = 49 thread 0 writes 296 while
    // thread 1 has wrapped round to 100.
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            GenApi::CIntegerPtr width(g.camera.map._GetNode("Width"));
            for (int i = 0; !stop; ++i) {
                *width = 100 + 4 * ((i + t) % 50);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Called while the writers are still running. Remove must not return with a coupling still in
    // progress, because an access logged after the ClearLog below fails the test.
    g.updaters.Remove();
    removed = true;
    g.grabber.port.ClearLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sampled while the writers are still changing the camera. It counts every logged access,
    // reads included.
    writesAfterRemoval = static_cast<int>(g.grabber.port.Log().size());
    stop = true;
    // The threads use the fixture by reference and a joinable std::thread ends the program when
    // destroyed, so they are joined before the checks and before the fixture goes.
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(writesAfterRemoval, 0);
    EXPECT_TRUE(g.reports.All().empty());
}
