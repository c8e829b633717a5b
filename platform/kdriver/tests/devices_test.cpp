// Devices of the virtual board: enumeration, child names, board order, claims,
// port information, service key and injected faults.
#include "kdriver_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace vhkd;
using kdtest::BoardSpec;

namespace {

// Devices are looked up by name, and the names come from the board configuration: device kind,
// board index, then channel. Tests that call neither configure nor reload see the default board,
// while the others change the registry keys first and have the board read them again. Requests go
// through a DriverPort, and vboard shows what the board made of them.
class Devices : public kdtest::VirtualBoardTest {
protected:
    // The name comes back in 16-bit units, of which the low byte is kept, enough for the plain
    // ASCII names used here. Copying ends at the terminator or after the bytes reported, so a
    // refused request that reports no bytes leaves the name empty.
    static NtStatus childName(DriverPort& port, uint32_t index, uint32_t type, std::string& name)
    {
        ChildRequest req{index, 0, type};
        uint16_t wide[129] = {};
        uint64_t bytes = 0;
        const NtStatus st = port.call(ioctl::EnumGetChildName, &req, sizeof req, wide, sizeof wide, &bytes);
        name.clear();
        for (size_t i = 0; i < bytes / 2 && wide[i]; ++i)
            name.push_back(static_cast<char>(wide[i]));
        return st;
    }
};

TEST_F(Devices, DefaultBoardHasOneCameraLinkChannel)
{
    EXPECT_EQ(vboard::boardCount(), 1u);
    auto enumPort = open("vhlenum0");
    ASSERT_TRUE(enumPort);
    std::string name;
    EXPECT_EQ(childName(*enumPort, 0, child::Dma, name), status::Success);
    EXPECT_EQ(name, "vhldma0_0");
    EXPECT_EQ(childName(*enumPort, 0, child::Serial, name), status::Success);
    // rfind with position 0 can match at the very start alone, so this is a test for the prefix.
    EXPECT_EQ(name.rfind("/dev/pts/", 0), 0u)
        << "the serial child is the camera line's pseudo-terminal: " << name;
    EXPECT_EQ(childName(*enumPort, 0, child::Cxp, name), status::NoSuchDevice);
    EXPECT_EQ(childName(*enumPort, 1, child::Dma, name), status::NoSuchDevice);
    EXPECT_EQ(childName(*enumPort, 0, child::Other, name), status::NoSuchDevice);

    std::unique_ptr<DriverPort> port;
    EXPECT_EQ(DriverPort::open("vhlenum1", port), status::ObjectNameNotFound);
    // The Windows device prefix in front of a name is accepted and leads to the same device.
    EXPECT_EQ(DriverPort::open("\\\\.\\vhldma0_0", port), status::Success);
}

TEST_F(Devices, KeyWithoutBoardsMeansNoBoard)
{
    // The key has to exist before reload reads it. An existing key with no board under it counts
    // as a configuration, so the default board does not appear.
    vhreg::Key::create(vhreg::Hive::LocalMachine, kVirtualBoardKey);
    vboard::reload();
    EXPECT_EQ(vboard::boardCount(), 0u);
    std::unique_ptr<DriverPort> port;
    EXPECT_EQ(DriverPort::open("vhlenum0", port), status::ObjectNameNotFound);
}

TEST_F(Devices, ServiceKeyIsCreatedWithItsValues)
{
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kServiceKey);
    ASSERT_TRUE(key);
    // The variables start with values other than those expected, so that a read which stores
    // nothing is noticed.
    uint32_t value = 1;
    EXPECT_EQ(key->getDword("LoggingEnabled", value), vhreg::Status::Ok);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(key->getDword("DebuggerAttached", value), vhreg::Status::Ok);
    std::string text = "x";
    EXPECT_EQ(key->getString("LogFileName", text), vhreg::Status::Ok);
    EXPECT_EQ(text, "");

    // Values already there are kept.
    key->setDword("LoggingEnabled", 1);
    vboard::reload();
    EXPECT_EQ(key->getDword("LoggingEnabled", value), vhreg::Status::Ok);
    EXPECT_EQ(value, 1u);
}

TEST_F(Devices, ConfiguredBoardsAnswerTheirOrderAndChildren)
{
    // The first two numbers are the board's index and its order. The indexes leave a gap at 1,
    // which shows that names follow the configured index and not the position in the list: the
    // second board is vhlenum2.
    configure({BoardSpec{0, 7, 0, {"CameraLink"}}, BoardSpec{2, 3, 0xC001500E, {"CameraLink", "CoaXPress"}}});
    EXPECT_EQ(vboard::boardIndexes(), (std::vector<unsigned>{0, 2}));
    std::unique_ptr<DriverPort> port;
    EXPECT_EQ(DriverPort::open("vhlenum1", port), status::ObjectNameNotFound);

    uint32_t order = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(open("vhlenum0")->call(ioctl::BoardOrder, nullptr, 0, &order, sizeof order, &bytes),
              status::Success);
    EXPECT_EQ(order, 7u);
    EXPECT_EQ(bytes, 4u);
    auto board2 = open("vhlenum2");
    EXPECT_EQ(board2->call(ioctl::BoardOrder, nullptr, 0, &order, sizeof order, &bytes), status::Success);
    EXPECT_EQ(order, 3u);

    std::string name;
    EXPECT_EQ(childName(*board2, 1, child::Cxp, name), status::Success);
    EXPECT_EQ(name, "vhlcxp2_1");
    EXPECT_EQ(childName(*board2, 1, child::Dma, name), status::Success);
    EXPECT_EQ(name, "vhldma2_1");
    // Channel 1 is the CoaXPress one, which has no serial child here. Its UART is named by the
    // channel's own port below.
    EXPECT_EQ(childName(*board2, 1, child::Serial, name), status::NoSuchDevice);

    // The CoaXPress channel names its UART child.
    auto cxp = open("vhlcxp2_1");
    uint32_t sub = 0;
    uint16_t wide[129] = {};
    EXPECT_EQ(cxp->call(ioctl::CxpGetChildName, &sub, sizeof sub, wide, sizeof wide, &bytes),
              status::Success);
    // The count covers the terminator, in 16-bit units: 13 characters and the terminator make 28
    // bytes.
    EXPECT_EQ(bytes, 2 * (std::strlen("vhlcxpuart2_1") + 1));
    EXPECT_EQ(DriverPort::open("vhlcxpuart2_1", port), status::Success);
}

// A claim belongs to the port, not to the process: the same port may claim again, while a second
// port of the same process is busy until the first one closes.
TEST_F(Devices, ClaimIsExclusiveUntilTheClaimingPortCloses)
{
    auto first = open("vhldma0_0");
    auto second = open("vhldma0_0");
    EXPECT_EQ(first->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::Success);
    EXPECT_EQ(first->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::Success);
    EXPECT_EQ(second->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::DeviceBusy);
    EXPECT_TRUE(vboard::isClaimed(0, 0));
    first.reset();
    EXPECT_FALSE(vboard::isClaimed(0, 0));
    EXPECT_EQ(second->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::Success);
}

TEST_F(Devices, ClaimHeldByAnotherProcessIsRefusedUntilItEnds)
{
    // The pipes keep the two processes in step: the child reports on toParent once it has tried
    // its claim, then holds it until a byte arrives on toChild.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a port of its own after the fork, so that the claim is held by its
        // process.
        std::unique_ptr<DriverPort> port;
        char answer = DriverPort::open("vhldma0_0", port) == status::Success &&
                              port->call(ioctl::Claim, nullptr, 0, nullptr, 0) == status::Success
                          ? 'y'
                          : 'n';
        char go = 0;
        if (write(toParent[1], &answer, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(2);
        // _exit skips the destructors and exit handlers inherited from the parent, which would
        // otherwise run a second time in the copy.
        _exit(0); // the claim ends with the process
    }
    char answer = 0;
    // Waiting for the answer first makes sure that the claim below meets one already held.
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    auto port = open("vhldma0_0");
    EXPECT_EQ(port->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::DeviceBusy);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int childStatus = 0;
    // The child must have ended before the next claim, because the end of its process is what
    // releases the channel.
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    EXPECT_EQ(port->call(ioctl::Claim, nullptr, 0, nullptr, 0), status::Success);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(Devices, MalformedRequestsAreRefused)
{
    auto enumPort = open("vhlenum0");
    auto dma = open("vhldma0_0");
    uint8_t small[2] = {};
    uint32_t word = 0;
    // An input that is too short gives InvalidParameter, an output that is too short gives
    // BufferTooSmall, and a code the port does not serve gives InvalidDeviceRequest, even when
    // another kind of port knows it.
    struct Case {
        DriverPort* port;
        uint32_t code;
        const void* in;
        uint32_t inSize;
        void* out;
        uint32_t outSize;
        NtStatus expected;
    } cases[] = {
        {enumPort.get(), ioctl::PortInfo, nullptr, 0, small, sizeof small, status::BufferTooSmall},
        {enumPort.get(), ioctl::BoardOrder, nullptr, 0, nullptr, 0, status::BufferTooSmall},
        {enumPort.get(), ioctl::EnumGetChildName, small, sizeof small, &word, 4, status::InvalidParameter},
        {enumPort.get(), ioctl::EnumManageChildDevices, small, sizeof small, nullptr, 0,
         status::InvalidParameter},
        {enumPort.get(), ioctl::DvaEvent, nullptr, 0, &word, 4, status::InvalidDeviceRequest},
        {dma.get(), ioctl::EnumRegList, &word, 4, &word, 4, status::InvalidDeviceRequest},
        {dma.get(), ioctl::DmaInfo, nullptr, 0, &word, 4, status::BufferTooSmall},
        {dma.get(), 0x12345678, nullptr, 0, nullptr, 0, status::InvalidDeviceRequest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.port->call(c.code, c.in, c.inSize, c.out, c.outSize), c.expected) << std::hex << c.code;

    // The same code with a full four bytes is accepted, so the refusal in the table was about the
    // size.
    uint32_t value = 5;
    EXPECT_EQ(enumPort->call(ioctl::EnumManageChildDevices, &value, sizeof value, nullptr, 0),
              status::Success);
    EXPECT_EQ(vboard::manageChildDevicesValue(0), 5u);
}

TEST_F(Devices, InjectedFaultsFailOrStretchTheAnswer)
{
    auto enumPort = open("vhlenum0");
    uint32_t order = 0;
    uint64_t bytes = 0;
    // The last field is the number of answers affected: with 2, the third request gets the real
    // answer again.
    vboard::injectFault({"vhlenum0", ioctl::BoardOrder, status::DeviceNotReady, -1, 2});
    EXPECT_EQ(enumPort->call(ioctl::BoardOrder, nullptr, 0, &order, 4, &bytes), status::DeviceNotReady);
    EXPECT_EQ(enumPort->call(ioctl::BoardOrder, nullptr, 0, &order, 4, &bytes), status::DeviceNotReady);
    EXPECT_EQ(enumPort->call(ioctl::BoardOrder, nullptr, 0, &order, 4, &bytes), status::Success);

    // A fault may also carry Success and change the byte count alone: 60 bytes are reported
    // although the output has room for 4.
    vboard::injectFault({"vhlenum0", ioctl::PortInfo, status::Success, 60, 1});
    EXPECT_EQ(enumPort->call(ioctl::PortInfo, nullptr, 0, &order, 4, &bytes), status::Success);
    EXPECT_EQ(bytes, 60u);
    // Requests answered by a fault count too: two failed and one served make 3.
    EXPECT_EQ(vboard::requestCount("vhlenum0", ioctl::BoardOrder), 3u);
}

} // namespace
