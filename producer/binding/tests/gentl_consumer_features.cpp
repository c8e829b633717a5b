// Every feature of every module's description read as a GenApi consumer reads it, through a port
// that takes an answer only of the size it asked (as rc_genicam_api does): each readable feature
// reads on the Camera Link board of the virtual board.
#include "gentl_consumer_genapi.h"

#include <string>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::StandardConsumer;
using gentltest::StrictPort;

TEST_F(StandardConsumer, EveryReadableFeatureOfEveryModuleReadsThroughItsPort)
{
    const struct {
        const char* module;
        void* handle;
        const char* port;
    } modules[] = {{"System", tl_, "TLPort"},
                   {"Interface", if_, "InterfacePort"},
                   {"Device", dev_, "DevicePort"},
                   {"Stream", ds_, "StreamPort"}};
    std::vector<std::string> failures;
    size_t read = 0;
    for (const auto& m : modules) {
        const std::string xml = gentltest::PortDescription(gc, m.handle);
        ASSERT_FALSE(xml.empty()) << m.module << ": " << lastError();
        GenApi::CNodeMapRef map;
        map._LoadXMLFromString(xml.c_str());
        StrictPort port(gc, m.handle);
        ASSERT_TRUE(map._Connect(&port, m.port)) << m.module;
        GenApi::NodeList_t nodes;
        map._GetNodes(nodes);
        for (GenApi::INode* node : nodes) {
            GenApi::CValuePtr value(node);
            if (!value || node->GetPrincipalInterfaceType() == GenApi::intfIPort)
                continue; // a port holds no value of its own
            const std::string name = std::string(m.module) + "." + node->GetName().c_str();
            try {
                if (!GenApi::IsReadable(value))
                    continue;
                value->ToString();
                ++read;
            } catch (const GenICam::GenericException& e) {
                failures.push_back(name + ": " + e.GetDescription());
            }
        }
    }
    EXPECT_GT(read, 500u);
    std::string text;
    for (const std::string& f : failures)
        text += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " readable features did not read:\n" << text;
}

// The device's text registers answer the size asked: the text, its terminator and zeros; a read
// shorter than the text gets the text's first bytes.
TEST_F(StandardConsumer, TextRegistersAnswerTheSizeAsked)
{
    const struct {
        const char* name;
        uint64_t address;
        size_t length;
    } registers[] = {{"ZNX_BOARD_PROPERTIES", 0x1004, 1024},
                     {"ZNX_STR_DESIGN_FLASH", 0x1CB8, 32},
                     {"ZNX_SERIAL_NUMBER", 0x1CD8, 32}};
    for (const auto& r : registers) {
        SCOPED_TRACE(r.name);
        std::string whole(r.length, '\xA5');
        size_t size = whole.size();
        ASSERT_EQ(gc.GCReadPort(dev_, r.address, whole.data(), &size), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(size, r.length);
        const size_t end = whole.find('\0');
        ASSERT_NE(end, std::string::npos) << "no terminator";
        EXPECT_GT(end, 0u) << "no text";
        EXPECT_EQ(whole.find_first_not_of('\0', end), std::string::npos) << "not zero after the text";

        char part[4] = {'\x5A', '\x5A', '\x5A', '\x5A'};
        size = sizeof part;
        ASSERT_EQ(gc.GCReadPort(dev_, r.address, part, &size), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(size, sizeof part);
        EXPECT_EQ(std::string(part, sizeof part), whole.substr(0, sizeof part));
    }
}

} // namespace
