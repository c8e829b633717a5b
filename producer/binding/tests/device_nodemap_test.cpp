// The device description as the consumer library's node map reads it: GenApi loads it through the
// device port (GCReadPort) and its features read and write the live computed registers.
#include "device_fixture.h"

#include <GenApi/GenApi.h>

using tltest::DeviceFixture;

namespace {

// The device port as GenApi's port: every access through the exported port functions.
class DevicePort : public GenApi::IPort {
public:
    explicit DevicePort(void* device) : device_(device) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        if (GenTL::GCReadPort(device_, static_cast<uint64_t>(address), buffer, &size) !=
            GenTL::GC_ERR_SUCCESS)
            throw GenICam::AccessException("GCReadPort failed", __FILE__, __LINE__);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        if (GenTL::GCWritePort(device_, static_cast<uint64_t>(address), buffer, &size) !=
            GenTL::GC_ERR_SUCCESS)
            throw GenICam::AccessException("GCWritePort failed", __FILE__, __LINE__);
    }

private:
    void* device_;
};

using DeviceNodeMap = DeviceFixture;

TEST_F(DeviceNodeMap, FeaturesOverTheDevicePort)
{
    open(GenTL::DEVICE_ACCESS_CONTROL);
    char url[512];
    size_t size = sizeof url;
    ASSERT_EQ(GenTL::GCGetPortURL(dev_, url, &size), GenTL::GC_ERR_SUCCESS);
    const std::string u = url;
    const size_t length = std::stoul(u.substr(u.rfind(';') + 1), nullptr, 16);
    std::string xml(length, '\0');
    ASSERT_EQ(read(0x2904, xml.data(), length), GenTL::GC_ERR_SUCCESS);
    xml.resize(xml.find('\0'));

    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str() + 3); // past the byte-order mark
    DevicePort port(dev_);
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
