// Port identifiers, the camera map file and the export guard's clause for CLProtocol's exception.
#include "ClPortId.h"
#include "ClProtocolMap.h"
#include "ExportGuard.h"

#include "vh_testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace GenICam_GenTL::Client;

namespace {

// Checks how a port identifier is split into board, channel and name, how the camera map file is
// read into a lookup table, and how the export guard turns a CLProtocol exception into a status
// and an error text. The tests are independent of one another; the map test writes its own input
// files into a temporary directory.
TEST(ClPortId, PartsOfTheIdentifier)
{
    struct Case {
        const char* id;
        uint32_t board;
        uint32_t channel;
        const char* name;
    };
    // The name is what follows the first number sign, and is empty without one. Digits count up to
    // the first other character, so 3x gives channel 3. A board number too large for 32 bits is
    // expected as 0xFFFFFFFF and leaves the channel readable.
    const Case cases[] = {
        {"Varnholt#ZNX001.1.1", 1, 1, "ZNX001.1.1"},
        {"Varnholt#ZNX012.7.3x", 7, 3, "ZNX012.7.3x"},
        {"Varnholt#ZNX001.2", 0, 0, "ZNX001.2"}, // one full stop: neither number
        {"Varnholt#ZNX001.x.y", 0, 0, "ZNX001.x.y"},
        {"Other.3.4", 3, 4, ""},
        {"A#B#C.99999999999.2", 0xFFFFFFFFu, 2, "B#C.99999999999.2"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        const CClPortId port(c.id);
        EXPECT_EQ(port.GetBoardNumber(), c.board) << c.id;
        EXPECT_EQ(port.GetChannelNumber(), c.channel) << c.id;
        EXPECT_EQ(port.GetPortName(), c.name) << c.id;
        EXPECT_EQ(port.GetId(), c.id);
    }
}

TEST(ClProtocolMap, LinesCommentsAndRepeats)
{
    vhtest::ScopedTempDir dir;
    const std::string path = dir.str() + "/CLProtocolMap.txt";
    // Binary mode keeps the mixed line ends exactly as written. The unnamed stream is destroyed at
    // the end of this statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary) << "!Varnholt#ZNX001.1.1:commented\r\n"
                                          << "no colon here\r\n"
                                          << "Varnholt#ZNX001.1.1:first\r\n"
                                          << "Varnholt#ZNX002.1.2:a:b:c\n"
                                          << "\r\n"
                                          << "Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\r\n"
                                          << "Varnholt#ZNX003.2.1:last line without end";
    const ClProtocolMap map = ReadClProtocolMap(path);
    // Seven lines leave three entries: the commented, colonless and empty lines add none, and the
    // repeated key counts once.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(LookupClProtocolMap(map, "Varnholt#ZNX001.1.1"), "Varnholt#VirtualCL#VCL-1##")
        << "the later line wins and the carriage return is no part of the value";
    // Only the first colon separates key from value; later ones belong to the value.
    EXPECT_EQ(LookupClProtocolMap(map, "Varnholt#ZNX002.1.2"), "a:b:c");
    EXPECT_EQ(LookupClProtocolMap(map, "Varnholt#ZNX003.2.1"), "last line without end");
    EXPECT_EQ(LookupClProtocolMap(map, "!Varnholt#ZNX001.1.1"), std::nullopt);
    EXPECT_TRUE(ReadClProtocolMap("").empty());
    EXPECT_TRUE(ReadClProtocolMap(dir.str() + "/missing.txt").empty());
    const std::string pipe = dir.str() + "/pipe";
    // An ASSERT, because without the pipe the next check would pass merely as a missing file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(ReadClProtocolMap(pipe).empty()) << "a pipe with no writer is not waited for";
}

TEST(ExportGuard, CLProtocolExceptionsAreTheirOwnClause)
{
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    const GC_ERROR status = Guard("IFUpdateDeviceList",
                                  []() -> GC_ERROR { throw CLProtocol::CLErrException("Port X is in use"); });
    EXPECT_EQ(status, GC_ERR_ERROR);
    GC_ERROR code = 0;
    char text[256];
    size_t size = sizeof text;
    // The guard records the error per thread, so it is read back on the thread that made the call.
    CTLIError::ForCurrentThread()->GetErrTxt(&code, text, &size);
    EXPECT_EQ(code, GC_ERR_ERROR);
    EXPECT_STREQ(text, "Port X is in use [IFUpdateDeviceList]");
}

} // namespace
