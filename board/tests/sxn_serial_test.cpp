// The camera's serial line through the core library: the virtual camera's commands over the
// pseudo-terminal, time-outs, line settings and read-only parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sxn_client_fixture.h"
#include "vh_own_process.h"
#include "vh_virtual_serial.h"

namespace {

using sxntest::Board;
using sxntest::ClientTest;

// Sends one command ended by a carriage return and gathers the answer up to and including its CR
// LF. If a read fails or brings nothing, the part gathered so far is returned, so the caller's
// comparison fails and shows it. The checks here are EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::string ask(ZnxHandle h, const std::string& command)
{
    std::string line = command + "\r";
    uint32_t count = static_cast<uint32_t>(line.size());
    EXPECT_EQ(ZNX_CommsTransmit(h, reinterpret_cast<uint8_t*>(line.data()), &count, 1000), 0);
    EXPECT_EQ(count, line.size());
    std::string answer;
    // Read until the answer's line end; each read waits at most 2 s.
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r\n") != 0) {
        uint8_t buffer[64];
        // One byte per call: a receive that gets fewer bytes than it asked for ends as a time-out,
        // so asking for all 64 would turn a short answer such as "OK" into a failure after 2 s. It
        // also stops the loop exactly at the line end. The count is overwritten by the call, so it
        // is set again on each pass.
        uint32_t n = 1;
        if (ZNX_CommsReceive(h, buffer, &n, 2000) != 0 || n == 0)
            break;
        answer.append(reinterpret_cast<char*>(buffer), n);
    }
    return answer;
}

TEST_F(ClientTest, CameraAnswersOverTheSerialLine)
{
    ZnxHandle h = open();
    EXPECT_EQ(ask(h, "ID?"), "VARNHOLT VCL-0-0\r\n");
    EXPECT_EQ(ask(h, "REG WIDTH 1024"), "OK\r\n");
    EXPECT_EQ(ask(h, "REG? WIDTH"), "1024\r\n");
    EXPECT_EQ(ask(h, "BOGUS"), "ERR\r\n");
    // The control read and write of the serial source reach the same line.
    std::string line = "ECHO hello\r";
    uint32_t count = static_cast<uint32_t>(line.size());
    uint32_t address = 0;
    ASSERT_EQ(ZNX_ControlWrite(h, ZNX_CONTROL_SERIAL, &address, reinterpret_cast<uint8_t*>(line.data()),
                               &count, 1000),
              0);
    // Exactly the length of the answer, 5 letters plus CR LF, so the read is complete with the
    // last byte and does not run into its time-out.
    uint8_t reply[7] = {};
    count = sizeof reply;
    ASSERT_EQ(ZNX_ControlRead(h, ZNX_CONTROL_SERIAL, &address, reply, &count, 2000), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), count), "hello\r\n");
}

TEST_F(ClientTest, ReceiveWithNothingToReadEndsAtTheTimeOutWithNoBytes)
{
    ZnxHandle h = open();
    uint8_t buffer[16];
    uint32_t count = sizeof buffer;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZNX_CommsReceive(h, buffer, &count, 50), ZNX_STATUS_TIMEOUT) << "a short read is a time-out";
    EXPECT_EQ(count, 0u);
    // 5 ms less than the time-out asked for, so a wait measured slightly short still passes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    count = 0;
    // A null buffer is refused even when no bytes are asked for and no wait is allowed.
    EXPECT_EQ(ZNX_CommsReceive(h, nullptr, &count, 0), ZNX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(get32(h, ZNX_COMMS_INCOMING), 0u);
}

TEST_F(ClientTest, TransmitThatCannotFinishInTimeFailsAfterTheTimeOut)
{
    ZnxHandle h = open();
    // The hold has to be in place before the transmit: it keeps 1 MiB from going out within the
    // 100 ms.
    vhkd::vboard::serialHold(0, 0, true);
    std::string big(1 << 20, 'x');
    uint32_t count = static_cast<uint32_t>(big.size());
    clearReports();
    EXPECT_EQ(ZNX_CommsTransmit(h, reinterpret_cast<uint8_t*>(big.data()), &count, 100),
              ZNX_STATUS_OPEN_FAILED);
    // The count comes back as the number of bytes that went, here less than the 1048576 asked for.
    EXPECT_LT(count, big.size());
    EXPECT_TRUE(reported("Failed to Send to Serial Port")) << lastReport();
    EXPECT_TRUE(reported("Failed to transmit serial characters"));
    // Released before the next command, which sends only a carriage return: that ends the run of x
    // already on the line, and the camera answers it as one unknown command.
    vhkd::vboard::serialHold(0, 0, false);
    // The camera's line is left as the next test finds it: the part that went ends, and its answer
    // is read.
    EXPECT_EQ(ask(h, ""), "ERR\r\n");
    uint8_t rest[16];
    uint32_t count2 = sizeof rest;
    EXPECT_EQ(ZNX_CommsReceive(h, rest, &count2, 50), ZNX_STATUS_TIMEOUT) << "nothing more waits";
}

// A channel opened without its serial port: each routine reports the failure under its own name.
TEST_F(ClientTest, ChannelWithoutSerialPortReportsEachRoutineByItsName)
{
    ZnxHandle h = open(ZNX_BOARD_ANY, ZNX_CHANNEL_ANY, ZNX_CONFIG_ACQ_ONLY);
    // Joins the function names of all reports, each closed by a semicolon, so that a search for a
    // name with its semicolon cannot match a longer name that merely starts the same way.
    auto functions = [] {
        std::string all;
        for (const sxntest::Report& r : reports())
            all += r.function + ";";
        return all;
    };
    uint8_t byte = 'x';
    uint32_t count = 1;
    clearReports();
    EXPECT_NE(ZNX_CommsTransmit(h, &byte, &count, 10), 0);
    EXPECT_NE(functions().find("SXN_DRV_CommsTransmit;"), std::string::npos) << functions();
    EXPECT_EQ(functions().find("Receive"), std::string::npos) << functions();
    count = 1;
    // Without this the transmit's reports would still be in the list when the receive's are
    // searched.
    clearReports();
    EXPECT_NE(ZNX_CommsReceive(h, &byte, &count, 10), 0);
    EXPECT_NE(functions().find("SXN_DRV_CommsReceive;"), std::string::npos) << functions();
}

TEST_F(ClientTest, SerialSettingsReachThePortAtTheCommit)
{
    vhtest::inOwnProcess([&] {
        ZnxHandle h = open();
        EXPECT_EQ(get32(h, ZNX_COMMS_SPEED), 9600u);
        EXPECT_EQ(get32(h, ZNX_COMMS_STANDARD), ZNX_COMMS_STANDARD_RS232)
            << "a pseudo-terminal has no modem status";
        // A set without the commit is read back from the port, which still runs the old speed.
        ASSERT_EQ(set32(h, ZNX_COMMS_SPEED, 115200), 0);
        EXPECT_EQ(get32(h, ZNX_COMMS_SPEED), 9600u);
        ASSERT_EQ(set32(h, ZNX_COMMS_SPEED | ZNX_PARAM_FLAG_COMMIT, 115200), 0) << lastReport();
        EXPECT_EQ(get32(h, ZNX_COMMS_SPEED), 115200u);
        ASSERT_EQ(set32(h, ZNX_COMMS_FLOW | ZNX_PARAM_FLAG_COMMIT, ZNX_COMMS_FLOW_SW), 0);
        EXPECT_EQ(get32(h, ZNX_COMMS_FLOW), ZNX_COMMS_FLOW_SW);
        ASSERT_EQ(set32(h, ZNX_COMMS_FLOW | ZNX_PARAM_FLAG_COMMIT, ZNX_COMMS_FLOW_NONE), 0);
        EXPECT_EQ(ask(h, "ID?"), "VARNHOLT VCL-0-0\r\n") << "the line still works";

        clearReports();
        // Refused at the set itself, with no commit asked for.
        EXPECT_EQ(set32(h, ZNX_COMMS_STANDARD, ZNX_COMMS_STANDARD_LVDS), ZNX_STATUS_READ_ONLY);
        EXPECT_TRUE(reported("Cannot Write a Read Only Parameter"));
    });
}

TEST_F(ClientTest, UnsupportedLineSettingsFailTheCommit)
{
    ZnxHandle h = open();
    struct Case {
        uint32_t param;
        uint32_t value;
        const char* text;
    } cases[] = {
        {ZNX_COMMS_STOP, ZNX_COMMS_STOP_1_5, "Stop bits setting not recognised"},
        {ZNX_COMMS_PARITY, 0xC0022009u, "Parity setting not recognised"},
        {ZNX_COMMS_FLOW, 7, "Flow control setting not recognised"},
        {ZNX_COMMS_DATA, 0xC0021C05u, "Data bits setting not recognised"},
    };
    for (const Case& c : cases) {
        // Kept so that the row can put the working value back: each row then starts from settings
        // the port accepts, and its failure comes from its own value.
        const uint32_t before = get32(h, c.param);
        clearReports();
        EXPECT_NE(set32(h, c.param | ZNX_PARAM_FLAG_COMMIT, c.value), 0) << c.text;
        EXPECT_TRUE(reported(c.text)) << lastReport();
        ASSERT_EQ(set32(h, c.param | ZNX_PARAM_FLAG_COMMIT, before), 0) << lastReport();
    }
}

TEST_F(ClientTest, SerialPortIsExclusive)
{
    open(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, ZNX_CONFIG_COMMS_ONLY);
    // Only created here, so that the refusal is seen as the status of the open below.
    ZnxHandle second = create(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, ZNX_CONFIG_COMMS_ONLY);
    clearReports();
    EXPECT_EQ(ZNX_Open(second), ZNX_STATUS_OPEN_FAILED);
    EXPECT_TRUE(reported("Failed to open serial port")) << lastReport();
}

TEST_F(ClientTest, CoreListsTheSerialPortsOfAllBoards)
{
    vhtest::inOwnProcess([&] {
        configure(
            {Board{0, {"CameraLink", "CameraLink"}}, Board{1, {"CoaXPress"}}, Board{2, {"CameraLink"}}});
        // Port 0 stands for the whole list when asking for the count; the ports themselves are
        // numbered from 1.
        uint32_t count = 0;
        ASSERT_EQ(ZNX_ComParameterGet(0, ZNX_COM_PORT_COUNT, &count), 0);
        ASSERT_EQ(count, 3u) << "the CoaXPress channel has no Camera Link serial port";
        // Board number in the upper 16 bits, channel number in the lower 16, both counted from 1.
        // Port 3 is board 3, channel 1, or 0x30001: the CoaXPress board keeps its board number but
        // takes no port number.
        const uint32_t expected[3] = {(1u << 16) | 1, (1u << 16) | 2, (3u << 16) | 1};
        for (uint32_t port = 1; port <= count; ++port) {
            uint32_t where = 0;
            ASSERT_EQ(ZNX_ComParameterGet(port, ZNX_COM_PORT_BOARD_CHANNEL, &where), 0);
            EXPECT_EQ(where, expected[port - 1]) << port;
            uint32_t handle = 0;
            ASSERT_EQ(ZNX_ComParameterGet(port, ZNX_COM_PORT_HANDLE, &handle), 0);
            // The port's handle is used as it comes, without an open. The camera's name counts
            // board and channel from 0, so for port 3 the value 0x30001 gives board 2 and channel
            // 0, "VCL-2-0". The choice between 0 and 2 covers only the boards in this list, 1 and
            // 3.
            EXPECT_EQ(ask(handle, "ID?"), "VARNHOLT VCL-" +
                                              std::to_string(expected[port - 1] >> 16 == 1 ? 0 : 2) + "-" +
                                              std::to_string((expected[port - 1] & 0xFFFF) - 1) + "\r\n");
        }
        uint32_t v = 0;
        // One past the last port is a bad argument, while an unknown parameter on a port that
        // exists is a bad parameter.
        EXPECT_EQ(ZNX_ComParameterGet(4, ZNX_COM_PORT_HANDLE, &v), ZNX_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(ZNX_ComParameterGet(1, 0xC0060009u, &v), ZNX_STATUS_BAD_PARAMETER);
        EXPECT_EQ(ZNX_ComParameterGet(0, ZNX_COM_PORT_COUNT, nullptr), ZNX_STATUS_NULL_POINTER);
    });
}

} // namespace
