// Test fixture of the feature model: a small description with one feature of each kind and the
// edge cases of the feature tree, over a register port that logs every access with its thread.
#pragma once

#include <GenApi/GenApi.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace featuretest {

// A register space in memory. Every access is logged (kind, address, length, thread).
class LoggingPort : public GenApi::IPort {
public:
    // The address is a byte offset into the register space. The thread is the one that called the
    // port, which lets a test tell reads of a refresh thread from its own.
    struct Access {
        char kind; // 'r' or 'w'
        int64_t address;
        int64_t length;
        std::thread::id thread;
    };

    // The registers start as zero. The default size of 0x400 bytes covers the registers listed
    // below, while the 0x10000 of "BrokenReg" lies outside it, which is what makes that feature
    // fail.
    explicit LoggingPort(size_t size = 0x400) : m_bytes(size, 0) {}
    // The port itself refuses neither direction, so read-only behaviour in the tests comes from
    // the nodes of the description.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // Checks, logs and copies under one lock, so the order of the log is the order in which
    // accesses from several threads took effect.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comes before the log entry: an access outside the space throws and leaves no trace in
        // the log.
        Check(address, length);
        m_log.push_back({'r', address, length, std::this_thread::get_id()});
        std::memcpy(buffer, m_bytes.data() + address, static_cast<size_t>(length));
    }
    // Mirrors Read. An entry is added even when the bytes do not change, so tests can count
    // repeated writes of the same value.
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must stay ahead of the copy, which relies on a range that is not negative and ends
        // inside m_bytes.
        Check(address, length);
        m_log.push_back({'w', address, length, std::this_thread::get_id()});
        std::memcpy(m_bytes.data() + address, buffer, static_cast<size_t>(length));
    }
    // Changes the register behind the node map's back: nothing is logged and no node is told. A
    // feature that was already read may go on showing its cached value until the caches are
    // dropped, as the refresh test does with ForceRefresh. There is no range check, so address + 4
    // must not exceed the size. The bytes are stored in host order, which matches the LittleEndian
    // registers on a little-endian host.
    void Put32(int64_t address, uint32_t value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_bytes.data() + address, &value, 4);
    }
    // Reads the register without a log entry, so a test can look at the device between two counts
    // without disturbing them. The range is the caller's duty, as in Put32.
    uint32_t Get32(int64_t address) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t value;
        // Copying bytes works for any address, whether or not it is aligned for a 32-bit integer.
        std::memcpy(&value, m_bytes.data() + address, 4);
        return value;
    }
    // Like Put32 it bypasses the log and the range check, but it stores the bytes exactly as
    // given, which suits string and raw registers such as Label at 0x30.
    void PutBytes(int64_t address, const void* data, size_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_bytes.data() + address, data, length);
    }
    // Returns a copy made under the lock, so later writes do not alter it. The caller keeps
    // address + length within the space; nothing is logged.
    std::vector<uint8_t> Bytes(int64_t address, size_t length) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<uint8_t>(m_bytes.begin() + address, m_bytes.begin() + address + length);
    }
    // Hands out a snapshot, so callers can walk it without the lock while other threads go on
    // adding entries.
    std::vector<Access> Log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    // The writes to one address, in order.
    std::vector<Access> WritesTo(int64_t address) const
    {
        // Takes no lock here: Log() does, and std::mutex is not recursive, so holding it across
        // that call would block the thread on itself. Only the start address is compared; a write
        // of 8 bytes at 0x30 is not found under 0x34.
        std::vector<Access> writes;
        for (const Access& a : Log())
            if (a.kind == 'w' && a.address == address)
                writes.push_back(a);
        return writes;
    }
    // Forgets the accesses but keeps the register contents. Tests call it right before the step
    // whose accesses they count.
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }

private:
    // Called by Read and Write with the mutex already held, so it must not lock. It throws a
    // GenICam exception, the kind of failure a node map expects from a device.
    void Check(int64_t address, int64_t length) const
    {
        // The sign tests are needed besides the sum: address -4 with length 8 ends at 4 and would
        // pass on the sum alone. With 0x400 bytes, 4 bytes at 0x3FC end exactly at the limit and
        // are accepted, while 4 bytes at 0x3FD are refused.
        if (address < 0 || length < 0 || static_cast<size_t>(address + length) > m_bytes.size())
            throw GenICam::AccessException("outside the test register space", __FILE__, __LINE__);
    }
    // Guards both the bytes and the log. It is mutable so that the const accessors can lock it,
    // and it makes the port impossible to copy or move.
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    std::vector<Access> m_log;
};

// Registers (little-endian): 0x00 Snapped, 0x04 Snapped95, 0x08 HexValue, 0x0C Plain, 0x10 Ratio
// (double), 0x18 Level (double), 0x20 Mode, 0x24 Enabled, 0x28 Bare, 0x30 Label (4 bytes), 0x40
// Text (16 bytes), 0x50 Small (4 bytes), 0x60 Big (32 bytes), 0x80 Go, 0x84 Counter, 0x88 Escaped.
// "Broken" reads outside the register space; "Loop" contains itself.
inline const char* kFeatureDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FeatureTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Numbers</pFeature>
    <pFeature>Choices</pFeature>
    <pFeature>Texts</pFeature>
    <pFeature>Commands</pFeature>
    <pFeature>Edges</pFeature>
    <pFeature>Loop</pFeature>
    <pFeature>Port</pFeature>
  </Category>
  <Category Name="Numbers">
    <ToolTip>Numbers of the test.</ToolTip>
    <pFeature>Snapped</pFeature>
    <pFeature>Snapped95</pFeature>
    <pFeature>HexValue</pFeature>
    <pFeature>Plain</pFeature>
    <pFeature>Ratio</pFeature>
    <pFeature>Level</pFeature>
  </Category>
  <Category Name="Choices">
    <pFeature>Mode</pFeature>
    <pFeature>Bare</pFeature>
    <pFeature>Enabled</pFeature>
  </Category>
  <Category Name="Texts">
    <pFeature>Label</pFeature>
    <pFeature>Text</pFeature>
    <pFeature>Small</pFeature>
    <pFeature>Big</pFeature>
  </Category>
  <Category Name="Commands">
    <pFeature>Go</pFeature>
    <pFeature>GoReadOnly</pFeature>
    <pFeature>GoUnavailable</pFeature>
    <pFeature>GoBroken</pFeature>
  </Category>
  <Category Name="Edges">
    <pFeature>Unimplemented</pFeature>
    <pFeature>Unavailable</pFeature>
    <pFeature>Escaped</pFeature>
    <pFeature>Counter</pFeature>
    <pFeature>Broken</pFeature>
  </Category>
  <Category Name="Loop">
    <pFeature>Counter</pFeature>
    <pFeature>Loop</pFeature>
  </Category>
  <Integer Name="Snapped">
    <ToolTip>A stepped value.</ToolTip>
    <Description>Steps of ten. Between 0 and 100.</Description>
    <DisplayName>Snapped Value</DisplayName>
    <pValue>SnappedReg</pValue><Min>0</Min><Max>100</Max><Inc>10</Inc>
  </Integer>
  <IntReg Name="SnappedReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Snapped95">
    <pValue>Snapped95Reg</pValue><Min>0</Min><Max>95</Max><Inc>10</Inc>
  </Integer>
  <IntReg Name="Snapped95Reg"><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="HexValue">
    <pValue>HexValueReg</pValue><Min>0</Min><Max>65535</Max>
    <Representation>HexNumber</Representation><Unit>mm</Unit>
  </Integer>
  <IntReg Name="HexValueReg"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Plain">
    <pValue>PlainReg</pValue><Min>0</Min><Max>65535</Max>
  </Integer>
  <IntReg Name="PlainReg"><Address>0x0C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Ratio">
    <pValue>RatioReg</pValue><Min>0</Min><Max>1</Max><Inc>0.25</Inc><Unit>V</Unit><DisplayPrecision>3</DisplayPrecision>
  </Float>
  <FloatReg Name="RatioReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Level">
    <pValue>LevelReg</pValue><Min>0</Min><Max>1</Max>
  </Float>
  <FloatReg Name="LevelReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Enumeration Name="Mode">
    <DisplayName>Operating Mode</DisplayName>
    <EnumEntry Name="Off"><Description>Nothing runs.</Description><DisplayName>Switched Off</DisplayName><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><DisplayName>Switched On</DisplayName><Value>31</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Bare">
    <EnumEntry Name="A"><DisplayName>A</DisplayName><Value>1</Value></EnumEntry>
    <EnumEntry Name="B"><DisplayName>B</DisplayName><Value>31</Value></EnumEntry>
    <pValue>BareReg</pValue>
  </Enumeration>
  <IntReg Name="BareReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Boolean Name="Enabled"><pValue>EnabledReg</pValue></Boolean>
  <IntReg Name="EnabledReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Label"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>
  <StringReg Name="Text"><Address>0x40</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>
  <Register Name="Small"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
  <Register Name="Big"><Address>0x60</Address><Length>32</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
  <Command Name="Go"><DisplayName>Go Now</DisplayName><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="GoReg"><Address>0x80</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess><Cachable>NoCache</Cachable></IntReg>
  <Command Name="GoReadOnly"><pValue>GoReg</pValue><CommandValue>2</CommandValue><ImposedAccessMode>RO</ImposedAccessMode></Command>
  <Command Name="GoUnavailable"><pValue>GoReg</pValue><CommandValue>3</CommandValue><pIsAvailable>Zero</pIsAvailable></Command>
  <Command Name="GoBroken"><DisplayName>Go Broken</DisplayName><pValue>BrokenReg</pValue><CommandValue>1</CommandValue></Command>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="Unimplemented"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>
  <Integer Name="Unavailable"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
  <Integer Name="Escaped">
    <Description>Counts a &lt; b &amp; c. Then &lt;b&gt;more&lt;/b&gt;.</Description>
    <pValue>EscapedReg</pValue>
  </Integer>
  <IntReg Name="EscapedReg"><Address>0x88</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Counter"><pValue>CounterReg</pValue><ImposedAccessMode>RO</ImposedAccessMode></Integer>
  <IntReg Name="CounterReg"><Address>0x84</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Broken"><pValue>BrokenReg</pValue></Integer>
  <IntReg Name="BrokenReg"><Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>
)";

// A node map over the description, connected to its own logging port.
struct FeatureMap {
    // Declared before the map, so it is destroyed after it: the map is connected through a plain
    // pointer to this member. As the port cannot be copied or moved, neither can a FeatureMap, and
    // that pointer stays valid for the map's whole life.
    LoggingPort port;
    GenApi::CNodeMapRef map{"FeatureTest"};
    // Another description can be passed in place of the default one; it has to declare a port node
    // named "Port", because that is the name connected below.
    explicit FeatureMap(const char* description = kFeatureDescription)
    {
        // Loading comes first, since the port node that _Connect looks up by name exists only once
        // the description has been read.
        map._LoadXMLFromString(description);
        map._Connect(&port, "Port");
    }
};

} // namespace featuretest
