// A write reaches every cache and kept access mode built on the bytes it writes, whatever the
// register's own cache holds at that moment: after its length grew, after an InvalidateNode.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GenApi;
using namespace genicam_test;

namespace {

struct Map {
    MemoryPort port;
    CNodeMapRef map;
    explicit Map(const std::string& nodes)
    {
        map._LoadXMLFromString(Describe(nodes).c_str());
        map._Connect(&port, "Port");
    }
};

} // namespace

// A register whose length grows reads more bytes into its cache; a write inside the new span,
// to another register, reaches that cache.
TEST(CacheReach, AWriteInsideALongerSpanReachesTheGrownRegister)
{
    Map t(R"(
  <Register Name="Big"><Address>0x100</Address><pLength>BigLength</pLength><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
  <Integer Name="BigLength"><Value>4</Value></Integer>
  <IntReg Name="Inside"><Address>0x120</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
)");
    CRegisterPtr big = t.map._GetNode("Big");
    uint8_t bytes[64] = {};
    big->Get(bytes, 4);
    CIntegerPtr(t.map._GetNode("BigLength"))->SetValue(64);
    big->Get(bytes, 64);
    CIntegerPtr(t.map._GetNode("Inside"))->SetValue(0x11223344);
    const int readsBefore = t.port.reads;
    big->Get(bytes, 64);
    uint32_t inside = 0;
    std::memcpy(&inside, bytes + 0x20, 4);
    EXPECT_EQ(inside, 0x11223344u);
    EXPECT_EQ(t.port.reads, readsBefore + 1); // read afresh, not from the stale cache
}

// Gain is locked by a bit of the word at 0x20. Another reader of that bit drops its register's
// cache (InvalidateNode); a write of the whole word, with the bit set, still reaches Gain's kept
// access mode.
TEST(CacheReach, AnOverlappingWriteReachesAKeptAccessModeAfterInvalidateNode)
{
    const char* const invalidated[] = {"LockView", "LockBit", "Gain"};
    for (const char* name : invalidated) {
        SCOPED_TRACE(std::string("InvalidateNode of ") + name);
        Map t(R"(
  <Integer Name="Gain"><pValue>GainReg</pValue><pIsLocked>LockBit</pIsLocked></Integer>
  <IntReg Name="GainReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <StructReg Comment="Locks">
    <Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort>
    <StructEntry Name="LockBit"><Bit>3</Bit></StructEntry>
  </StructReg>
  <Integer Name="LockView"><pValue>LockBit</pValue></Integer>
  <IntReg Name="Word"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
)");
        INode* gain = t.map._GetNode("Gain");
        EXPECT_EQ(gain->GetAccessMode(), RW);
        EXPECT_EQ(CIntegerPtr(t.map._GetNode("LockView"))->GetValue(), 0);
        t.map._GetNode(name)->InvalidateNode();
        if (std::string(name) == "Gain") {
            EXPECT_EQ(gain->GetAccessMode(), RW);
        }
        CIntegerPtr(t.map._GetNode("Word"))->SetValue(0x8);
        EXPECT_EQ(gain->GetAccessMode(), RO);
        EXPECT_THROW(CIntegerPtr(gain)->SetValue(7), GenICam::AccessException);
        EXPECT_EQ(t.port.get32(0x10), 0u);
    }
}
