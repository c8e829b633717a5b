// The device description as the consumer library's node map reads it: GenApi loads it through the
// device port (GCReadPort) and its features read and write the live computed registers.
#include "device_fixture.h"
#include "genapi_port.h"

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

} // namespace
