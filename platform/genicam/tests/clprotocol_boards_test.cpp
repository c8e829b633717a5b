// The CLProtocol stand-in over two virtual boards, the second with a serial number that looks like
// a path: its text reaches identifiers, never a file name.
#include "clprotocol_fixture.h"

#include "CLProtocol/CLProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace CLProtocol;
using GenICam::gcstring_vector;

namespace {

class TwoBoards : public ::testing::Test {
protected:
    // UseBoards acts on its first call in the process only, so these two boards appear only if no
    // earlier suite set up others. The empty serial leaves board 0 without a SerialNumber value.
    static void SetUpTestSuite() { clptest::UseBoards({{0, ""}, {1, "../up/../x"}}); }
};

TEST_F(TwoBoards, PortsOfBothBoards)
{
    gcstring_vector ports;
    CCLPort::GetPortIDs(ports);
    EXPECT_EQ(ports, (gcstring_vector{"Varnholt#ZNX001.1.1", "Varnholt#ZNX002.2.1"}));
    EXPECT_EQ(CCLPort::ProbeDevice("Varnholt#ZNX001.1.1", clptest::kTemplate, clptest::kFoundMs),
              std::string(clptest::kDriver) + "#Varnholt#VirtualCL#VCL-1#1.0.0#VB0000-1");
}

TEST_F(TwoBoards, ACameraAnswerNeverReachesAPath)
{
    const std::string id =
        CCLPort::ProbeDevice("Varnholt#ZNX002.2.1", clptest::kTemplate, clptest::kFoundMs).str();
    // The serial arrives unaltered as the start of the last field, with "-1" after it.
    EXPECT_EQ(id, std::string(clptest::kDriver) + "#Varnholt#VirtualCL#VCL-1#1.0.0#../up/../x-1");
    CCLPort port;
    port.Connect("Varnholt#ZNX002.2.1", id.c_str());
    gcstring_vector ids;
    port.GetXMLIDs(ids);
    ASSERT_EQ(ids.size(), 1u);
    port.GetXML(ids[0], true);
    const std::string folder = clptest::CacheHome() + "/varnholt/clprotocol";
    EXPECT_EQ(port.MakeURLfromXMLID(ids[0]).str().find("file://" + folder + "/"), 0u);
    // The iterator throws if the cache directory does not exist, so this walk relies on it having
    // been created by now.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(clptest::CacheHome()))
        if (entry.is_regular_file()) {
            // Comparing the direct parent also rejects files in subfolders of the cache folder.
            EXPECT_EQ(entry.path().parent_path(), folder);
            EXPECT_TRUE(clptest::IsCacheName("/" + entry.path().filename().string())) << entry.path();
        }
    // Joined to the cache folder, the serial's leading "../up" would resolve to varnholt/up, one
    // level above clprotocol.
    EXPECT_FALSE(std::filesystem::exists(clptest::CacheHome() + "/varnholt/up"));
}

} // namespace
