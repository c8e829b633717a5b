// A selector change refreshes what it selects, down to the registers, over a port that answers the
// selected element at one address (the way the producer serves its per-sensor and per-device values).
#include "fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace GenApi;

namespace {

// A register space where some addresses answer the element chosen by a selector register.
class MultiplexingPort : public genicam_test::MemoryPort {
public:
    MultiplexingPort() : MemoryPort(0x4000) {}
    // Reading `address` answers values[selector register's value].
    void multiplex(size_t address, size_t selectorAddress, std::map<uint32_t, uint32_t> values)
    {
        muxes_[address] = {selectorAddress, std::move(values)};
    }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto it = muxes_.find(static_cast<size_t>(address));
        if (it != muxes_.end() && length == 4)
            put32(it->first, it->second.second.at(get32(it->second.first)));
        MemoryPort::Read(buffer, address, length);
    }

private:
    std::map<size_t, std::pair<size_t, std::map<uint32_t, uint32_t>>> muxes_;
};

std::string producerDescription(const std::string& file)
{
    std::ifstream in(std::string(VH_PRODUCER_XML_DIR) + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A selector choosing a feature whose value lies two links below it, with the given caching.
std::string linkedDescription(const std::string& caching)
{
    return R"(<RegisterDescription>
      <Integer Name="Sel"><pValue>SelReg</pValue><Min>0</Min><Max>7</Max><pSelected>Feat</pSelected></Integer>
      <IntReg Name="SelReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Integer Name="Feat"><pValue>Middle</pValue></Integer>
      <Integer Name="Middle"><pValue>FeatReg</pValue></Integer>
      <IntReg Name="FeatReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort>
        <Cachable>)" +
           caching +
           R"(</Cachable></IntReg>
      <Port Name="Port"/>
    </RegisterDescription>)";
}

struct Row {
    const char* what;
    std::string xml;
    const char* port;
    size_t selectorAddress, valueAddress;
    std::vector<std::pair<size_t, uint32_t>> setup; // registers the description needs set
    const char* selector;
    const char* feature;
    std::map<uint32_t, uint32_t> values;      // the element per selector value
    std::map<uint32_t, const char*> expected; // as the feature reads it
};

} // namespace

TEST(SelectedRefresh, EverySelectorValueReadsItsOwnElement)
{
    const std::map<uint32_t, uint32_t> temps{{0, 40}, {3, 43}, {7, 47}};
    const std::map<uint32_t, const char*> tempTexts{{0, "40"}, {3, "43"}, {7, "47"}};
    std::vector<Row> rows{
        {"board temperature per sensor",
         producerDescription("VarnholtTLDevice.xml"),
         "DevicePort",
         0x1CDC,
         0x1CE0,
         {{0x524, 1}},
         "ZNX_FPGA_CORE_TEMP_SELECTOR",
         "ZNX_FPGA_CORE_TEMP",
         temps,
         tempTexts},
        {"access status per device",
         producerDescription("VarnholtTLInterface.xml"),
         "InterfacePort",
         0x484,
         0x62C,
         {{0x480, 3}},
         "DeviceSelector",
         "DeviceAccessStatus",
         {{0, 1}, {1, 3}, {2, 2}},
         {{0, "ReadWrite"}, {1, "NoAccess"}, {2, "ReadOnly"}}},
    };
    for (const char* caching : {"WriteThrough", "WriteAround", "NoCache"})
        rows.push_back(
            {caching, linkedDescription(caching), "Port", 0x0, 0x4, {}, "Sel", "Feat", temps, tempTexts});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.xml.empty());
        MultiplexingPort port;
        for (auto [address, value] : row.setup)
            port.put32(address, value);
        port.multiplex(row.valueAddress, row.selectorAddress, row.values);
        CNodeMapRef map;
        map._LoadXMLFromString(row.xml.c_str());
        ASSERT_TRUE(map._Connect(&port, row.port));
        CIntegerPtr selector = map._GetNode(row.selector);
        CValuePtr feature = map._GetNode(row.feature);
        ASSERT_TRUE(selector && feature);
        // Twice round, so that every value is read once from a cache filled under another.
        for (int round = 0; round < 2; ++round)
            for (const auto& [index, text] : row.expected) {
                *selector = index;
                EXPECT_STREQ(feature->ToString().c_str(), text) << "selector " << index;
            }
    }
}

// A selector selecting another selector: changing the outer one refreshes what the inner one selects.
TEST(SelectedRefresh, NestedSelectionReachesTheInnerFeatures)
{
    const char* xml = R"(<RegisterDescription>
      <Integer Name="Outer"><pValue>OuterReg</pValue><Min>0</Min><Max>3</Max><pSelected>Inner</pSelected></Integer>
      <IntReg Name="OuterReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Integer Name="Inner"><pValue>InnerReg</pValue><Min>0</Min><Max>3</Max><pSelected>Feat</pSelected></Integer>
      <IntReg Name="InnerReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Integer Name="Feat"><pValue>FeatReg</pValue></Integer>
      <IntReg Name="FeatReg"><Address>0x8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort></IntReg>
      <Port Name="Port"/>
    </RegisterDescription>)";
    MultiplexingPort port;
    port.multiplex(0x8, 0x0, {{0, 10}, {1, 11}, {2, 12}});
    CNodeMapRef map;
    map._LoadXMLFromString(xml);
    ASSERT_TRUE(map._Connect(&port, "Port"));
    CIntegerPtr outer = map._GetNode("Outer"), feature = map._GetNode("Feat");
    for (int64_t v : {0, 1, 2, 0}) {
        *outer = v;
        EXPECT_EQ(feature->GetValue(), 10 + v);
    }
    // The selector's own register keeps its cache: a write is not read back from the device.
    const int reads = port.reads;
    EXPECT_EQ(outer->GetValue(), 0);
    EXPECT_EQ(port.reads, reads);
}

// Nodes that are not selected but read a register below a selected feature see the selector's
// change too: their access modes are computed again and their callbacks are told.
TEST(SelectedRefresh, ReadersOfTheSelectedRegistersHearTheChange)
{
    const char* xml = R"(<RegisterDescription>
      <Integer Name="Sel"><pValue>SelReg</pValue><Min>0</Min><Max>3</Max><pSelected>Feat</pSelected></Integer>
      <IntReg Name="SelReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Integer Name="Feat"><pValue>FeatReg</pValue></Integer>
      <IntReg Name="FeatReg"><Address>0x4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort></IntReg>
      <Integer Name="Reader"><pValue>FeatReg</pValue></Integer>
      <Integer Name="Gated"><pIsAvailable>FeatReg</pIsAvailable><Value>5</Value></Integer>
      <Port Name="Port"/>
    </RegisterDescription>)";
    MultiplexingPort port;
    port.multiplex(0x4, 0x0, {{0, 1}, {1, 0}, {2, 1}, {3, 0}});
    CNodeMapRef map;
    map._LoadXMLFromString(xml);
    ASSERT_TRUE(map._Connect(&port, "Port"));
    CIntegerPtr selector = map._GetNode("Sel"), reader = map._GetNode("Reader");
    INode* gated = map._GetNode("Gated");
    int readerCalls = 0, gatedCalls = 0;
    Register(map._GetNode("Reader"), [&](INode*) { ++readerCalls; });
    Register(gated, [&](INode*) { ++gatedCalls; });
    for (int64_t v : {0, 1, 2, 3, 0}) {
        SCOPED_TRACE(v);
        const int readerBefore = readerCalls, gatedBefore = gatedCalls;
        *selector = v;
        EXPECT_EQ(reader->GetValue(), v % 2 == 0 ? 1 : 0);
        EXPECT_EQ(IsAvailable(gated), v % 2 == 0);
        EXPECT_GT(readerCalls, readerBefore);
        EXPECT_GT(gatedCalls, gatedBefore);
    }
}
