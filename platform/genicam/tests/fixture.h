// Test fixture: a description that exercises the node kinds, and a register port that counts accesses.
#pragma once

#include <GenApi/GenApi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace genicam_test {

// A register space in memory; counts reads so that tests can see the cache at work.
class MemoryPort : public GenApi::IPort {
public:
    // The space starts as zeros, so registers a test does not set read as 0. The default of 4096
    // bytes covers the description below, whose highest register is Label for selector 3: 0x200 +
    // 3 * 0x40 + 16 = 0x2D0. A description with higher addresses needs a larger size.
    explicit MemoryPort(size_t size = 0x1000) : bytes(size, 0) {}
    // Reports the public field at the time of the call, so a test can change the port's access
    // mode after it was connected.
    GenApi::EAccessMode GetAccessMode() const override { return mode; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        // The range check comes first: a refused read throws before it is counted and leaves the
        // caller's buffer untouched.
        check(address, length);
        // Counts calls, not bytes: a read of 4 bytes and one of 512 both add one. If the count
        // stands still while a node is read, the value came from the cache.
        ++reads;
        std::memcpy(buffer, bytes.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        // As in Read, a refused write is neither counted nor stored, so the bytes stay as they
        // were.
        check(address, length);
        ++writes;
        std::memcpy(bytes.data() + address, buffer, static_cast<size_t>(length));
    }
    // Changes a register as the device itself would, behind the node map's back: the write counter
    // does not move and no node is told, so a cached value may stay the old one. There is no range
    // check here, so the caller must keep address + 4 within the size of the space.
    void put32(size_t address, uint32_t v)
    {
        // Copies bytes instead of writing through a cast pointer, so the address needs no
        // alignment. put32(0x10, 300) stores 2C 01 00 00, the order the little-endian registers
        // expect.
        std::memcpy(bytes.data() + address, &v, 4); // little-endian host
    }
    // Reads the space directly, without touching the read counter, so a check on a register does
    // not disturb a test that counts accesses. As with put32, the caller keeps the four bytes
    // inside the space.
    uint32_t get32(size_t address) const
    {
        uint32_t v;
        // Takes the bytes in host order, the counterpart of put32: what one stores the other
        // returns unchanged.
        std::memcpy(&v, bytes.data() + address, 4);
        return v;
    }
    // Public so that a test can copy the whole space and compare it later, as the feature bag
    // tests do to show that a store left the device unchanged. Its size is the limit that check
    // enforces.
    std::vector<uint8_t> bytes;
    // Atomic, so the counts stay exact when several threads use the port. The bytes themselves
    // have no lock; threads that write to the same registers need their own order.
    std::atomic<int> reads{0}, writes{0};
    // Only reported through GetAccessMode. Read and Write do not look at it, so setting it to RO
    // does not stop a direct Write on the port.
    GenApi::EAccessMode mode = GenApi::RW;

private:
    // The common guard of Read and Write. It throws GenICam's AccessException, so an address a
    // description gets wrong surfaces as an access error instead of a read or write outside the
    // vector.
    void check(int64_t address, int64_t length) const
    {
        // The signs are tested before the sum, since address -4 with length 8 would otherwise add
        // up to a harmless-looking 4. With 0x1000 bytes, 4 bytes at 0xFFC end exactly at the limit
        // and pass, while the same length at 0xFFD reaches 0x1001 and throws.
        if (address < 0 || length < 0 || static_cast<size_t>(address + length) > bytes.size())
            throw GenICam::AccessException("outside the test register space", __FILE__, __LINE__);
    }
};

// Registers (little-endian, port "Port"): 0x00 Width, 0x04 Height, 0x08 Mode, 0x0C Selector,
// 0x10 + 4*Selector Gain[i], 0x20 Flags (bit fields), 0x24 Temperature (float), 0x28 Command,
// 0x2C Lock, 0x30 Name (16 bytes), 0x40 Counter (not cached), 0x44 Signed, 0x100 Blob (8 bytes),
// 0x200 + 0x40*Selector Label[i] (16 bytes, selected by Selector).
inline const char* kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>ImageFormat</pFeature>
    <pFeature>Control</pFeature>
    <pFeature>Missing</pFeature>
  </Category>
  <Category Name="ImageFormat">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>PixelMode</pFeature>
    <pFeature>PayloadSize</pFeature>
  </Category>
  <Category Name="Control">
    <pFeature>Selector</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>Label</pFeature>
    <pFeature>Temperature</pFeature>
    <pFeature>Start</pFeature>
    <pFeature>Enable</pFeature>
    <pFeature>DeviceName</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Standard">
    <ToolTip>Width of the image.</ToolTip>
    <Description>Width of the image in pixels. Must be a multiple of 4.</Description>
    <DisplayName>Image Width</DisplayName>
    <Visibility>Beginner</Visibility>
    <Streamable>Yes</Streamable>
    <pValue>WidthReg</pValue>
    <Min>16</Min>
    <pMax>WidthMax</pMax>
    <Inc>4</Inc>
    <Representation>Linear</Representation>
    <Unit>px</Unit>
  </Integer>
  <IntReg Name="WidthReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="WidthMax"><Value>4096</Value></Integer>
  <Integer Name="Height">
    <Visibility>Expert</Visibility>
    <Streamable>Yes</Streamable>
    <pValue>HeightReg</pValue>
    <Min>1</Min><Max>2048</Max>
    <pIsLocked>Lock</pIsLocked>
  </Integer>
  <IntReg Name="HeightReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <IntReg Name="Lock"><Address>0x2C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <Enumeration Name="PixelMode" NameSpace="Standard">
    <Streamable>Yes</Streamable>
    <EnumEntry Name="Mono8"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>2</Value><NumericValue>16.5</NumericValue></EnumEntry>
    <EnumEntry Name="RGB8"><pIsAvailable>ColorAvailable</pIsAvailable><Value>3</Value></EnumEntry>
    <EnumEntry Name="Hidden"><pIsImplemented>Zero</pIsImplemented><Value>4</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <Integer Name="ColorAvailable"><Value>0</Value></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <IntSwissKnife Name="PayloadSize">
    <pVariable Name="W">Width</pVariable>
    <pVariable Name="H">Height</pVariable>
    <pVariable Name="M">ModeReg</pVariable>
    <Formula>W * H * ((M = 2) ? 2 : ((M = 3) ? 3 : 1))</Formula>
  </IntSwissKnife>
  <Integer Name="Selector">
    <pValue>SelectorReg</pValue>
    <Min>0</Min><Max>3</Max>
    <pSelected>Gain</pSelected>
    <pSelected>Label</pSelected>
  </Integer>
  <IntReg Name="SelectorReg"><Address>0xC</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <Integer Name="Gain">
    <Streamable>Yes</Streamable>
    <pValue>GainReg</pValue>
    <Min>0</Min><Max>100</Max>
  </Integer>
  <IntReg Name="GainReg"><Address>0x10</Address><pIndex>SelectorReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <StringReg Name="Label"><Address>0x200</Address><pIndex Offset="0x40">SelectorReg</pIndex><Length>16</Length><AccessMode>RO</AccessMode><pPort>Port</pPort></StringReg>
  <Group Comment="bits">
    <StructReg Comment="Flags">
      <Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess>
      <StructEntry Name="FlagLow"><LSB>0</LSB><MSB>3</MSB></StructEntry>
      <StructEntry Name="FlagSigned"><LSB>4</LSB><MSB>7</MSB><Sign>Signed</Sign></StructEntry>
      <StructEntry Name="FlagBit"><Bit>31</Bit></StructEntry>
    </StructReg>
  </Group>
  <Float Name="Temperature">
    <pValue>TemperatureConverter</pValue>
    <Unit>C</Unit>
    <DisplayNotation>Fixed</DisplayNotation>
    <DisplayPrecision>2</DisplayPrecision>
  </Float>
  <Converter Name="TemperatureConverter">
    <pVariable Name="OFFSET">TemperatureOffset</pVariable>
    <FormulaTo>(FROM + OFFSET) * 10</FormulaTo>
    <FormulaFrom>TO / 10 - OFFSET</FormulaFrom>
    <pValue>TemperatureRaw</pValue>
  </Converter>
  <Integer Name="TemperatureOffset"><Value>40</Value></Integer>
  <Integer Name="TemperatureRaw"><pValue>TemperatureReg</pValue><Min>0</Min><Max>2000</Max></Integer>
  <IntReg Name="TemperatureReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <FloatReg Name="Exposure"><Address>0x48</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Command Name="Start">
    <pValue>CommandReg</pValue>
    <CommandValue>1</CommandValue>
    <ImposedAccessMode>WO</ImposedAccessMode>
  </Command>
  <IntReg Name="CommandReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable></IntReg>
  <Boolean Name="Enable"><Streamable>Yes</Streamable><pValue>FlagBit</pValue></Boolean>
  <StringReg Name="DeviceName"><Streamable>Yes</Streamable><Address>0x30</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>
  <IntReg Name="Counter"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable></IntReg>
  <IntReg Name="Signed"><Address>0x44</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Port</pPort><Sign>Signed</Sign><Representation>HexNumber</Representation></IntReg>
  <Register Name="Blob"><Address>0x100</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
  <Integer Name="Constant"><Value>7</Value><ImposedAccessMode>RO</ImposedAccessMode></Integer>
  <Integer Name="Unavailable"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
  <Integer Name="Unimplemented"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>
  <Integer Name="ReadOnlyReg"><pValue>Counter</pValue></Integer>
  <Integer Name="WriteOnly"><pValue>CommandReg</pValue><ImposedAccessMode>WO</ImposedAccessMode></Integer>
  <Integer Name="Invalidated"><pValue>InvalidatedReg</pValue></Integer>
  <IntReg Name="InvalidatedReg"><Address>0x4C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort><pInvalidator>Width</pInvalidator></IntReg>
  <Integer Name="Polled"><pValue>PolledReg</pValue></Integer>
  <IntReg Name="PolledReg"><Address>0x50</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort><PollingTime>100</PollingTime></IntReg>
  <Category Name="EventControl">
    <pFeature>EventFrameLostData</pFeature>
  </Category>
  <Category Name="EventFrameLostData"><pFeature>EventFrameLost</pFeature></Category>
  <Integer Name="EventFrameLost"><pValue>EventFrameLost_Reg</pValue><ImposedAccessMode>RO</ImposedAccessMode></Integer>
  <IntReg Name="EventFrameLost_Reg"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventFrameLostPort</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="EventFrameLostPort"><Visibility>Invisible</Visibility><EventID>8003</EventID></Port>
  <Port Name="Port"/>
</RegisterDescription>
)";

// How many times its usual number of seeds a random walk runs (VH_WALK_SEEDS), for a long search
// by hand.
inline unsigned WalkSeedFactor()
{
    // Null when the variable is not set, which is why the pointer is tested before atoi sees it.
    const char* text = std::getenv("VH_WALK_SEEDS");
    // The result is at least 1, so multiplying by it cannot reduce a walk to no seeds. atoi gives
    // 0 for text that does not start with a number, so an empty value, "abc", "0" and "-3" all
    // count as 1, while "10" gives ten times the seeds.
    return text && std::atoi(text) > 0 ? static_cast<unsigned>(std::atoi(text)) : 1;
}

// A whole description around the given node elements, with the port "Port" they may use.
inline std::string Describe(const std::string& nodes)
{
    // The XML declaration follows the opening parenthesis directly, because XML allows nothing
    // before it, not even a line break. The nodes go in as they are, without escaping, so a "<"
    // inside a formula must already be written as an entity. Registers refer to the port by name,
    // which lets its element stand after them; the nodes passed in must not define another "Port".
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Generated" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
  MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
)" + nodes +
           R"(
  <Port Name="Port"/>
</RegisterDescription>)";
}

} // namespace genicam_test
