// Values held elsewhere: strings over a pValue, values chosen by an index, and value copies.
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace GenApi;
using genicam_test::MemoryPort;

namespace {

// Registers (little-endian, port "Port"): 0x00 Selector, 0x04 Exposure[1], 0x08 Copy, 0x10 Gain (float),
// 0x40 SerialNumber (16 bytes, read-only), 0x60 UserName (16 bytes).
const char* kLinks = R"(<RegisterDescription>
  <IntReg Name="SelectorReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <IntReg Name="ExposureReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <IntReg Name="CopyReg"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <FloatReg Name="GainReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="Selector"><pValue>SelectorReg</pValue></Integer>
  <Integer Name="Exposure">
    <pIndex>Selector</pIndex>
    <ValueIndexed Index="0">20</ValueIndexed>
    <pValueIndexed Index="1">ExposureReg</pValueIndexed>
    <ValueDefault>100</ValueDefault>
  </Integer>
  <Integer Name="Level">
    <pIndex>Selector</pIndex>
    <ValueIndexed Index="0">5</ValueIndexed>
    <pValueDefault>ExposureReg</pValueDefault>
  </Integer>
  <Float Name="Gain">
    <pIndex>Selector</pIndex>
    <pValueIndexed Index="2">GainReg</pValueIndexed>
    <ValueDefault>1.5</ValueDefault>
  </Float>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pIndex>Selector</pIndex>
    <ValueIndexed Index="0">1</ValueIndexed>
    <ValueDefault>0</ValueDefault>
  </Enumeration>
  <Integer Name="Copied"><pValue>ExposureReg</pValue><pValueCopy>CopyReg</pValueCopy></Integer>
  <Integer Name="NoDefault"><pIndex>Selector</pIndex><ValueIndexed Index="0">1</ValueIndexed></Integer>
  <Integer Name="NoIndex"><ValueIndexed Index="0">1</ValueIndexed><ValueDefault>2</ValueDefault></Integer>
  <StringReg Name="SerialReg"><Address>0x40</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Port</pPort></StringReg>
  <StringReg Name="UserReg"><Address>0x60</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>
  <String Name="DeviceSerialNumber"><pValue>SerialReg</pValue></String>
  <String Name="DeviceUserID"><pValue>UserReg</pValue></String>
  <String Name="Plain"><Value>here</Value></String>
  <Port Name="Port"/>
</RegisterDescription>)";

// Each test gets its own device memory and its own map. The port is declared before the map that
// is connected to it, so it is destroyed after the map and outlives every use the map makes of it.
struct Links : ::testing::Test {
    MemoryPort port;
    CNodeMapRef map;
    void SetUp() override
    {
        // The device is filled before the map connects, so the first read of ExposureReg finds 77.
        // Exposure shows it at index 1, and Level at every index but 0.
        port.put32(0x4, 77);
        // Seven characters go in without a terminator; the raw comparison in the string test
        // relies on the byte after them being zero.
        std::memcpy(port.bytes.data() + 0x40, "SN-0042", 7);
        map._LoadXMLFromString(kLinks);
        // A fatal failure here keeps the test body from running on an unconnected map.
        ASSERT_TRUE(map._Connect(&port, "Port"));
    }
    // Goes through the node, not the port's bytes, so that the map knows the index changed and
    // does not answer from the old choice.
    void select(int64_t index) { *CIntegerPtr(map._GetNode("Selector")) = index; }
};

TEST_F(Links, StringsFollowTheirValueNode)
{
    CStringPtr serial = map._GetNode("DeviceSerialNumber");
    EXPECT_STREQ(serial->GetValue().c_str(), "SN-0042");
    EXPECT_EQ(serial->GetAccessMode(), RO);
    // The String node states no length; 16 is the Length of SerialReg beneath it.
    EXPECT_EQ(serial->GetMaxLength(), 16);
    EXPECT_THROW(serial->SetValue("forged"), GenICam::AccessException);
    // Read straight from device memory, past the map and its cache: the refused write must not
    // have reached the register.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(port.bytes.data() + 0x40)), "SN-0042");

    CStringPtr user = map._GetNode("DeviceUserID");
    EXPECT_EQ(user->GetAccessMode(), RW);
    user->SetValue("bench 3");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(port.bytes.data() + 0x60)), "bench 3");
    // Eight bytes are the seven letters and their terminator. They are put in behind the map's
    // back, so nothing tells the cache.
    std::memcpy(port.bytes.data() + 0x60, "changed", 8);
    EXPECT_STREQ(user->GetValue().c_str(), "bench 3"); // the register's cache
    // The second argument asks to ignore the cache, which forces a read of the device.
    EXPECT_STREQ(user->GetValue(false, true).c_str(), "changed");

    CStringPtr plain = map._GetNode("Plain");
    // Plain has a Value and no register, so the text is kept in the node itself.
    plain->SetValue("there");
    EXPECT_STREQ(plain->GetValue().c_str(), "there");
}

TEST_F(Links, TheIndexChoosesTheValue)
{
    CIntegerPtr exposure = map._GetNode("Exposure");
    CIntegerPtr level = map._GetNode("Level");
    CFloatPtr gain = map._GetNode("Gain");
    CEnumerationPtr mode = map._GetNode("Mode");
    // One row per index, with what each node must then show. At index 2 Exposure has no entry and
    // falls to its default 100, Level's default leads to ExposureReg and gives 77, Gain reads the
    // still zero GainReg, and Mode's default 0 is the entry Off. Index 9 matches no entry, so all
    // four use their defaults.
    const struct {
        int64_t index;
        int64_t exposure, level;
        double gain;
        const char* mode;
    } cases[] = {
        {0, 20, 5, 1.5, "On"}, {1, 77, 77, 1.5, "Off"}, {2, 100, 77, 0.0, "Off"}, {9, 100, 77, 1.5, "Off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        select(c.index);
        EXPECT_EQ(exposure->GetValue(), c.exposure);
        EXPECT_EQ(level->GetValue(), c.level);
        EXPECT_DOUBLE_EQ(gain->GetValue(), c.gain);
        EXPECT_STREQ(mode->ToString().c_str(), c.mode);
    }

    // Writes go where the index points: to the register for index 1, to the stored value for index 0.
    select(1);
    *exposure = 300;
    EXPECT_EQ(port.get32(0x4), 300u);
    select(0);
    *exposure = 25;
    // 25 replaces the 20 that the description gave for index 0.
    EXPECT_EQ(exposure->GetValue(), 25);
    // The register still holds what was written at index 1: a write reaches only the value chosen
    // at that moment.
    EXPECT_EQ(port.get32(0x4), 300u);
    select(1);
    EXPECT_EQ(exposure->GetValue(), 300);
    select(2);
    *gain = 2.25;
    float stored;
    // GainReg is little-endian, so copying its bytes into a float assumes a little-endian host.
    // 2.25 is exact in binary, which allows the plain comparison below.
    std::memcpy(&stored, port.bytes.data() + 0x10, 4);
    EXPECT_EQ(stored, 2.25f);
}

TEST_F(Links, WritesReachTheValueCopies)
{
    *CIntegerPtr(map._GetNode("Copied")) = 1234;
    // The register started at 77, so 1234 can only come from this write.
    EXPECT_EQ(port.get32(0x4), 1234u);
    EXPECT_EQ(port.get32(0x8), 1234u);
}

TEST_F(Links, IndexedValuesWithoutAnAnswerAreRefusedByName)
{
    // NoDefault has an entry for index 0 alone, so index 3 leaves it neither a match nor a
    // default.
    select(3);
    CIntegerPtr noDefault = map._GetNode("NoDefault");
    try {
        noDefault->GetValue();
        // Reached only if the read returned; FAIL leaves the test at once and is not caught below.
        FAIL() << "read as a number";
    } catch (const GenICam::GenericException& e) {
        // The quotes are part of the search, so the message must give the whole node name.
        EXPECT_NE(std::string(e.GetDescription()).find("'NoDefault'"), std::string::npos)
            << e.GetDescription();
    }
    try {
        // Its default of 2 does not help: without a pIndex there is nothing to choose by, and the
        // read is refused at any selector value.
        CIntegerPtr(map._GetNode("NoIndex"))->GetValue();
        FAIL() << "read as a number";
    } catch (const GenICam::GenericException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("'NoIndex'"), std::string::npos) << e.GetDescription();
    }
}

// Values linked in a circle (a faulty description): every question about them is refused with the
// node's name, the cache state too, instead of following the circle until the stack ends.
TEST(LinkedCircles, AreRefusedNotFollowed)
{
    // The same circle is built from each kind of node: A takes its value from B, and B from A.
    for (const char* kind : {"Integer", "Float", "Boolean", "String"}) {
        SCOPED_TRACE(kind);
        const std::string xml = std::string("<RegisterDescription><") + kind +
                                " Name=\"A\"><pValue>B</pValue></" + kind + "><" + kind +
                                " Name=\"B\"><pValue>A</pValue></" + kind + "></RegisterDescription>";
        CNodeMapRef map;
        // Loading must succeed, since the circle is to be refused only when a node is asked
        // something. No port is connected because neither node has a register.
        map._LoadXMLFromString(xml.c_str());
        auto* a = dynamic_cast<IValue*>(map._GetNode("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_THROW(a->IsValueCacheValid(), GenICam::GenericException);
        EXPECT_THROW(a->ToString(), GenICam::GenericException);
        EXPECT_THROW(map._GetNode("A")->GetAccessMode(), GenICam::GenericException);
    }
}

} // namespace
