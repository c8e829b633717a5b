// The device description as the consumer library's node map reads it: GenApi loads it through the
// device port (GCReadPort) and its features read and write the live computed registers.
#include "device_fixture.h"
#include "genapi_port.h"

#include <sstream>

using tltest::DeviceFixture;
using tltest::GenTLPort;

namespace {

using DeviceNodeMap = DeviceFixture;

TEST_F(DeviceNodeMap, FeaturesOverTheDevicePort)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    const std::string xml = tltest::PortDescription(dev_);
    ASSERT_FALSE(xml.empty());

    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    GenTLPort port(dev_);
    ASSERT_TRUE(map._Connect(&port, "DevicePort"));

    GenApi::CIntegerPtr decimation = map._GetNode("DecimationHorizontal");
    GenApi::CIntegerPtr width = map._GetNode("Width");
    GenApi::CIntegerPtr widthMax = map._GetNode("WidthMax");
    GenApi::CIntegerPtr incoming = map._GetNode("IncomingWidth");
    ASSERT_TRUE(decimation && width && widthMax && incoming);
    ASSERT_EQ(write32(0x0624, 2), GenTL::GC_ERR_SUCCESS);
    width->SetValue(300);
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 600u);
    EXPECT_EQ(width->GetValue(), 300);
    EXPECT_EQ(widthMax->GetValue(), incoming->GetValue() / 2);

    GenApi::CEnumerationPtr pixelFormat = map._GetNode("PixelFormat");
    ASSERT_TRUE(pixelFormat);
    pixelFormat->FromString("BayerGB14");
    EXPECT_EQ(core(ZNX_BUS_FORMAT), ZNX_BUS_FORMAT_BAYER_GB14);
    GenApi::CEnumerationPtr bus = map._GetNode("ZNX_BUS_FORMAT");
    EXPECT_EQ(std::string(bus->ToString().c_str()), "ZNX_BUS_FORMAT_BAYER_GB14");

    GenApi::CIntegerPtr isCl = map._GetNode("DeviceIsCl");
    EXPECT_EQ(isCl->GetValue(), 1);
    GenApi::CStringPtr streamId = map._GetNode("StreamID");
    EXPECT_EQ(std::string(streamId->GetValue().c_str()), "Stream #1");
}

// A feature browser refreshes the bus format every second: whatever format the grabber holds, set
// through PixelFormat (a packed format sets its destination layout, the Bayer ones the core
// library's Bayer destination formats) or straight through the core library, it reads back as an
// entry, named as the core library names the value.
TEST_F(DeviceNodeMap, EveryBusFormatTheGrabberHoldsReadsBackAsAnEntry)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(tltest::PortDescription(dev_).c_str());
    GenTLPort port(dev_);
    ASSERT_TRUE(map._Connect(&port, "DevicePort"));
    GenApi::CEnumerationPtr pixelFormat = map._GetNode("PixelFormat");
    ASSERT_TRUE(pixelFormat);
    const auto expectEntries = [&](const std::string& after) {
        for (const char* feature : {"ZNX_BUS_FORMAT", "ZNX_USR_FORMAT"}) {
            GenApi::CEnumerationPtr format = map._GetNode(feature);
            ASSERT_TRUE(format) << feature;
            try {
                EXPECT_NE(format->GetCurrentEntry(), nullptr) << feature << " after " << after;
                EXPECT_FALSE(format->ToString().empty()) << feature << " after " << after;
            } catch (const GenICam::GenericException& e) {
                ADD_FAILURE() << feature << " after " << after << ": " << e.GetDescription();
            }
        }
    };

    GenApi::NodeList_t entries;
    pixelFormat->GetEntries(entries);
    ASSERT_FALSE(entries.empty());
    for (GenApi::INode* node : entries) {
        const std::string name = GenApi::CEnumEntryPtr(node)->GetSymbolic().c_str();
        pixelFormat->FromString(name.c_str());
        expectEntries("PixelFormat " + name);
    }
    pixelFormat->FromString("BayerRG12p");
    EXPECT_EQ(core(ZNX_BUS_FORMAT), ZNX_DST_FORMAT_BAY12);
    GenApi::CEnumerationPtr bus = map._GetNode("ZNX_BUS_FORMAT");
    EXPECT_EQ(std::string(bus->ToString().c_str()), "ZNX_DST_FORMAT_BAY12");

    // Every format the core library names (the group's codes up to the packed Bayer ones, but for
    // 0xC0022604, which it leaves unnamed), set straight through the core library.
    for (uint32_t code = 0xC0022601u; code <= 0xC002264Cu; ++code) {
        if (code == 0xC0022604u)
            continue;
        setCore(ZNX_BUS_FORMAT, code);
        ASSERT_EQ(core(ZNX_BUS_FORMAT), code);
        std::ostringstream what;
        what << "the core library's bus format 0x" << std::hex << code;
        expectEntries(what.str());
        EXPECT_EQ(bus->GetIntValue(), int64_t{code}) << what.str();
    }
}

} // namespace
