// The serial library over the core library, the board library and one virtual board with one
// Camera Link camera: ports, identifiers, commands and answers, time-outs, flushing, baud rates.
#include "clser_board_fixture.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace clsertest {
namespace {

// Drives the serial library against one virtual board whose camera answers text commands, so a
// byte sent here passes through the real libraries and a pseudo-terminal. The suite sets up the
// board once, and the tests share that board and its camera. Most tests open the port through the
// fixture, which closes it after the test. The baud rate tests compare three views of the speed:
// the rates written to the line, the rate the core reports and, where it can be read, the rate
// stty sees.
class OneBoard : public BoardTest {
protected:
    static void SetUpTestSuite() { useBoards({Board{}}); }
};

// Waits until `count` bytes wait on the port (generous limit; polling, not a fixed delay).
bool waitForBytes(hSerRef port, uint32_t count)
{
    // A steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t waiting = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failing call ends the wait at once instead of using up the 20 seconds.
        if (clGetNumBytesAvail(port, &waiting) != CL_ERR_NO_ERR)
            return false;
        if (waiting >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(OneBoard, ListsItsOnePort)
{
    uint32_t count = 0;
    ASSERT_EQ(clGetNumSerialPorts(&count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(portIdentifier(0), "ZNX001.1.1");
    // Index 1 is the first one past the end. The helper turns the returned code into this text,
    // while opening the same index below reports a port in use.
    EXPECT_EQ(portIdentifier(1), "error -10005");
    hSerRef port = nullptr;
    EXPECT_EQ(clSerialInit(1, &port), CL_ERR_PORT_IN_USE);
}

TEST_F(OneBoard, CommandReachesTheCameraAndItsAnswerComesBack)
{
    hSerRef port = open(0);
    // The tests share one camera, so bytes left from an earlier test would otherwise head the
    // first answer.
    ASSERT_EQ(clFlushPort(port), CL_ERR_NO_ERR);
    EXPECT_EQ(ask(port, "ID?"), "VARNHOLT VCL-0-0\r\n");
    EXPECT_EQ(ask(port, "REG GAIN 7"), "OK\r\n");
    EXPECT_EQ(ask(port, "REG? GAIN"), "7\r\n");
    EXPECT_EQ(ask(port, "REG? NOSUCH"), "ERR\r\n");

    // A whole answer in one read of its exact length.
    std::string command = "ECHO 0123456789\r";
    uint32_t count = static_cast<uint32_t>(command.size());
    ASSERT_EQ(clSerialWrite(port, command.data(), &count, 2000), CL_ERR_NO_ERR);
    // Ten digits, a carriage return and a line feed make 12 bytes. The array has no room for a
    // terminator, so the string below is built from the count.
    char answer[12] = {};
    count = sizeof answer;
    ASSERT_EQ(clSerialRead(port, answer, &count, 10000), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(std::string(answer, count), "0123456789\r\n");
}

TEST_F(OneBoard, ReadTimesOutOnSilenceAndKeepsWhatCame)
{
    hSerRef port = open(0);
    ASSERT_EQ(clFlushPort(port), CL_ERR_NO_ERR);
    char buffer[32] = {};
    uint32_t count = 4;
    EXPECT_EQ(clSerialRead(port, buffer, &count, 100), CL_ERR_TIMEOUT);
    EXPECT_EQ(count, 0u);

    // Four bytes answer; ten were asked for.
    std::string command = "ECHO ab\r";
    count = static_cast<uint32_t>(command.size());
    ASSERT_EQ(clSerialWrite(port, command.data(), &count, 2000), CL_ERR_NO_ERR);
    // With all four bytes present before the read, the 100 ms run out on the six that are missing
    // and not on a slow camera.
    ASSERT_TRUE(waitForBytes(port, 4));
    count = 10;
    EXPECT_EQ(clSerialRead(port, buffer, &count, 100), CL_ERR_TIMEOUT);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, count), "ab\r\n");
}

TEST_F(OneBoard, FlushDropsWaitingBytes)
{
    hSerRef port = open(0);
    std::string command = "ID?\r";
    uint32_t count = static_cast<uint32_t>(command.size());
    ASSERT_EQ(clSerialWrite(port, command.data(), &count, 2000), CL_ERR_NO_ERR);
    // The 16 characters of the name and the two line-end bytes make 18. Flushing earlier could let
    // the rest of the answer arrive after the flush.
    ASSERT_TRUE(waitForBytes(port, 18)) << "VARNHOLT VCL-0-0\\r\\n";
    ASSERT_EQ(clFlushPort(port), CL_ERR_NO_ERR);
    // Starts at a value other than 0, so that the check below proves the call wrote its result.
    uint32_t waiting = 99;
    ASSERT_EQ(clGetNumBytesAvail(port, &waiting), CL_ERR_NO_ERR);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(ask(port, "ECHO next"), "next\r\n") << "the line works on after a flush";
}

TEST_F(OneBoard, BaudRateIsSetOnTheLine)
{
    hSerRef port = open(0);
    // Drops rates logged before this point, so the list below holds what clSetBaudRate wrote.
    clearRatesSet();
    ASSERT_EQ(clSetBaudRate(port, CL_BAUDRATE_57600), CL_ERR_NO_ERR);
    EXPECT_EQ(coreSpeed(port), 57600u);
    EXPECT_EQ(ratesSet(), std::vector<uint32_t>{57600});
    EXPECT_EQ(ask(port, "ECHO fast"), "fast\r\n");
    const std::string judged = sttySpeed(port);
    // The comparison is left out, not failed, where stty cannot open the terminal.
    if (!judged.empty()) {
        EXPECT_EQ(judged, "57600") << "the speed stty reads on the pseudo-terminal";
    }

    clearRatesSet();
    EXPECT_EQ(clSetBaudRate(port, 3), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
    EXPECT_TRUE(ratesSet().empty()) << "a code outside the table leaves the line alone";
    EXPECT_EQ(coreSpeed(port), 57600u);
}

TEST_F(OneBoard, BaudRateIsRefusedWhenTheLineRunsElsewhere)
{
    hSerRef port = open(0);
    // The line reads back the neighbouring rate: 19200 for 9600 is far outside 3 %.
    setReadBack([](uint32_t rate) { return rate == 9600 ? 19200 : rate; });
    EXPECT_EQ(clSetBaudRate(port, CL_BAUDRATE_9600), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
    // The hook hands 38400 back unchanged, so the refusal above depends on the rate read and not
    // on the hook being present.
    EXPECT_EQ(clSetBaudRate(port, CL_BAUDRATE_38400), CL_ERR_NO_ERR);
    setReadBack(nullptr);
    // The rate refused before is accepted once the line reports honestly, so a refusal does not
    // leave the port unusable.
    EXPECT_EQ(clSetBaudRate(port, CL_BAUDRATE_9600), CL_ERR_NO_ERR);
}

TEST_F(OneBoard, SupportedBaudRatesOfTheDefaultBoardStopAt460800)
{
    // The default virtual board is of variant 0xC0015017 (PCI 0x7024, subsystem 0xD710).
    hSerRef port = open(0);
    ASSERT_EQ(clSetBaudRate(port, CL_BAUDRATE_38400), CL_ERR_NO_ERR);
    clearRatesSet();
    uint32_t mask = 0;
    ASSERT_EQ(clGetSupportedBaudRates(port, &mask), CL_ERR_NO_ERR);
    // One bit stands for one rate, lowest first: the seven bits of 0x7F run from 9600 to 460800.
    EXPECT_EQ(mask, 0x7Fu);
    // The last entry is no trial but the return to the rate set before the query.
    EXPECT_EQ(ratesSet(), (std::vector<uint32_t>{9600, 19200, 38400, 57600, 115200, 230400, 460800, 38400}));
    EXPECT_EQ(coreSpeed(port), 38400u) << "back at the rate it had";

    // A line that cannot go faster than 115200.
    setReadBack([](uint32_t rate) { return rate > 115200 ? 115200 : rate; });
    ASSERT_EQ(clGetSupportedBaudRates(port, &mask), CL_ERR_NO_ERR);
    // 230400 and 460800 both read back as 115200, far outside the tolerance, so their two bits
    // drop out of 0x7F and leave 0x1F.
    EXPECT_EQ(mask, 0x1Fu);
    setReadBack(nullptr);
    EXPECT_EQ(coreSpeed(port), 38400u);
}

TEST_F(OneBoard, PortOpensAgainAfterClose)
{
    // Opened without the fixture's list because the test closes this port itself; a listed port
    // would be closed a second time in TearDown.
    hSerRef port = openPort(0);
    EXPECT_EQ(ask(port, "ID?"), "VARNHOLT VCL-0-0\r\n");
    hSerRef second = nullptr;
    EXPECT_EQ(clSerialInit(0, &second), CL_ERR_PORT_IN_USE) << "a port in use is not handed out twice";
    clSerialClose(port);
    EXPECT_EQ(portIdentifier(0), "ZNX001.1.1");
    uint32_t count = 0;
    ASSERT_EQ(clGetNumSerialPorts(&count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 1u);
    port = open(0);
    EXPECT_EQ(ask(port, "ID?"), "VARNHOLT VCL-0-0\r\n");
}

// What a Camera Link loader does: open the library by name and bind every function by name.
TEST_F(OneBoard, LoaderFindsEveryFunctionAndTheLibraryHasNoTexts)
{
    // Loads by file name and takes the addresses from this handle, so a function that is not
    // exported under its plain C name fails here even if linked calls work.
    void* library = ::dlopen("libclservhl.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* name :
         {"clSerialInit", "clSerialRead", "clSerialWrite", "clSerialClose", "clFlushPort", "clGetErrorText",
          "clGetManufacturerInfo", "clGetNumBytesAvail", "clGetNumSerialPorts", "clGetSerialPortIdentifier",
          "clGetSupportedBaudRates", "clSetBaudRate", "gdwZnxClDebug"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;

    using ErrorText = CLINT32 (*)(CLINT32, CLINT8*, CLUINT32*);
    auto errorText = reinterpret_cast<ErrorText>(::dlsym(library, "clGetErrorText"));
    ASSERT_NE(errorText, nullptr);
    for (CLINT32 code = -10012; code <= 0; ++code) {
        // The buffer is filled beforehand so that a text written despite the error code would
        // show.
        char text[128] = "untouched";
        uint32_t size = sizeof text;
        ASSERT_EQ(errorText(code, text, &size), CL_ERR_ERROR_NOT_FOUND) << code;
        ASSERT_STREQ(text, "untouched");
    }

    using Manufacturer = CLINT32 (*)(CLINT8*, CLUINT32*, CLUINT32*);
    auto manufacturer = reinterpret_cast<Manufacturer>(::dlsym(library, "clGetManufacturerInfo"));
    ASSERT_NE(manufacturer, nullptr);
    char name[32] = {};
    uint32_t size = sizeof name;
    uint32_t version = 0;
    EXPECT_EQ(manufacturer(name, &size, &version), CL_ERR_NO_ERR);
    EXPECT_STREQ(name, "Varnholt");
    EXPECT_EQ(version, 3u);
    ::dlclose(library);
}

} // namespace
} // namespace clsertest
