// The settings reader over registry contents: defaults, the order of reading and where it ends.
#include "ProducerSettings.h"

#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

using namespace GenICam_GenTL::Client;

namespace {

// Stores values under the producer's registry key, runs ReadProducerRegistry into a
// ProducerSettings and compares the fields. key() creates the key, so a test that does not call it
// reads without one. The fields start with their defaults and keep them where the reader finds no
// value or stops early. gtest builds a new fixture, and so a new ScopedRegistry, for each test.
class SettingsTest : public ::testing::Test {
protected:
    vhreg::Key key() { return *vhreg::Key::create(vhreg::Hive::LocalMachine, kProducerSettingsKey); }
    vhtest::ScopedRegistry registry;
};

TEST_F(SettingsTest, WithoutTheKeyTheDefaultsStay)
{
    ProducerSettings s;
    ReadProducerRegistry(s);
    EXPECT_EQ(s.timeOut, 800u);
    EXPECT_FALSE(s.cxpv11Enable);
    EXPECT_FALSE(s.enableDebugCameraURL);
    EXPECT_TRUE(s.clProtocolMap.empty());
}

TEST_F(SettingsTest, ATextTimeOutEndsTheReadingThere)
{
    auto k = key();
    k.setString("DebugInfoOutputDir", "/tmp/dbg");
    k.setDword("DebugOutputEnable", 1);
    // Stored as text where a number is expected. The reader stops here: the two debug values are
    // already taken, while Cxpv11Enable and CLProtocolMap keep their defaults although they are
    // stored correctly.
    k.setString("TimeOut", "1000");
    k.setDword("Cxpv11Enable", 1);
    k.setString("CLProtocolMap", "/etc/cl.map");
    ProducerSettings s;
    ReadProducerRegistry(s);
    EXPECT_EQ(s.debugInfoOutputDir, "/tmp/dbg");
    EXPECT_TRUE(s.debugOutputEnable);
    EXPECT_EQ(s.timeOut, 800u);
    EXPECT_FALSE(s.cxpv11Enable);
    EXPECT_TRUE(s.clProtocolMap.empty());
}

TEST_F(SettingsTest, NumbersAndNamesMatchedWithoutCase)
{
    auto k = key();
    k.setDword("TimeOut", 1500);
    // Spelt with a capital V here and a small one in the test above; both name the same value.
    k.setDword("CxpV11Enable", 1);
    k.setDword("Cxpv11WidthAddress", 0x3000);
    k.setString("CLProtocolMap", "/etc/cl.map");
    ProducerSettings s;
    ReadProducerRegistry(s);
    EXPECT_EQ(s.timeOut, 1500u);
    EXPECT_TRUE(s.cxpv11Enable);
    EXPECT_EQ(s.cxpv11WidthAddress, 0x3000u);
    EXPECT_EQ(s.clProtocolMap, "/etc/cl.map");
    // An empty map path later leaves the path as it was.
    k.setString("CLProtocolMap", "");
    ReadProducerRegistry(s);
    EXPECT_EQ(s.clProtocolMap, "/etc/cl.map");
}

TEST_F(SettingsTest, DebugCameraURLForms)
{
    struct Case {
        const char* value;
        int enable; // -1: value missing
        std::string url;
        bool enabled;
    } cases[] = {
        {"C:\\cams\\cam.xml", -1, "file:///C:\\cams\\cam.xml", true},
        {"C:\\cams\\cam.xml", 0, "file:///C:\\cams\\cam.xml", false},
        {"/opt/cams/cam.xml", -1, "file:///opt/cams/cam.xml", true},
    };
    for (const Case& c : cases) {
        // Without this the 0 stored by the second case would still be there for the third, which
        // expects the URL to be enabled because the value is missing.
        vhreg::Key::remove(vhreg::Hive::LocalMachine, kProducerSettingsKey);
        auto k = key();
        k.setString("DebugCameraURL", c.value);
        if (c.enable >= 0)
            k.setDword("EnableDebugCameraURL", static_cast<uint32_t>(c.enable));
        ProducerSettings s;
        ReadProducerRegistry(s);
        EXPECT_EQ(s.debugCameraURL, c.url) << c.value;
        EXPECT_EQ(s.enableDebugCameraURL, c.enabled) << c.value;
    }
}

TEST_F(SettingsTest, SecondNamesAreReadOnlyWhenTheFirstIsMissing)
{
    auto k = key();
    k.setString("DebugOutputXML", "/tmp/xml");
    k.setDword("DebugOutputDebugString", 1);
    ProducerSettings s;
    ReadProducerRegistry(s);
    EXPECT_EQ(s.debugInfoOutputDir, "/tmp/xml");
    EXPECT_TRUE(s.debugOutputEnable);
    k.setString("DebugInfoOutputDir", "/tmp/first");
    // Being present decides, not being nonzero: this 0 wins over the 1 still stored under
    // DebugOutputDebugString.
    k.setDword("DebugOutputEnable", 0);
    ReadProducerRegistry(s);
    EXPECT_EQ(s.debugInfoOutputDir, "/tmp/first");
    EXPECT_FALSE(s.debugOutputEnable);
}

} // namespace
