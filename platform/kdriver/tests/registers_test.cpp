// Register files and PCI configuration space through register lists.
#include "kdriver_fixture.h"

using namespace vhkd;

namespace {

// Sends lists of register operations to the DMA and enumeration devices and checks what comes back
// in the same list. Each operation is a command word, an offset and a value; the command's low
// byte is the access width and the byte above it selects write, read or PCI read. The run helper
// passes one buffer as both input and output, so read results replace the value fields. Some tests
// also go straight to the board's registers, to set a known state or confirm what a list really
// changed.
constexpr uint32_t kWrite4 = 0xCD010104;
constexpr uint32_t kWrite4Window = 0xCD010124;
constexpr uint32_t kRead4 = 0xCD010204;
constexpr uint32_t kPciRead1 = 0xCD010401;
constexpr uint32_t kPciRead2 = 0xCD010402;
constexpr uint32_t kPciRead4 = 0xCD010404;

class Registers : public kdtest::VirtualBoardTest {
protected:
    static NtStatus run(DriverPort& port, uint32_t code, std::vector<RegOp>& ops)
    {
        // On success the returned byte count must cover the whole list, writes included; after a
        // failure the count is not checked.
        const uint32_t size = static_cast<uint32_t>(ops.size() * sizeof(RegOp));
        uint64_t bytes = 0;
        const NtStatus st = port.call(code, ops.data(), size, ops.data(), size, &bytes);
        if (st == status::Success) {
            EXPECT_EQ(bytes, size);
        }
        return st;
    }
};

TEST_F(Registers, ListRunsInOrderAndWritesReadsBackInPlace)
{
    auto dma = open("vhldma0_0");
    // The 0x9999 values are placeholders that a read must overwrite. Byte lanes count from the low
    // end: writing 0xAB at 0x101 turns 0x11223344 into 0x1122AB44, and the two bytes at 0x102 then
    // read as 0x1122.
    std::vector<RegOp> ops = {
        {kRead4, 0x100, 0x9999},     {kWrite4, 0x100, 0x11223344}, {kRead4, 0x100, 0x9999},
        {0xCD010101, 0x101, 0xAB},   {kRead4, 0x100, 0},           {0xCD010202, 0x102, 0},
        {kWrite4Window, 0x104, 0x5}, {kRead4, 0x104, 0},
    };
    ASSERT_EQ(run(*dma, ioctl::ChildRegList, ops), status::Success);
    EXPECT_EQ(ops[0].value, 0u);
    EXPECT_EQ(ops[2].value, 0x11223344u);
    EXPECT_EQ(ops[4].value, 0x1122AB44u); // byte lane 1 replaced
    EXPECT_EQ(ops[5].value, 0x1122u);
    EXPECT_EQ(ops[7].value, 5u);
    uint32_t value = 0;
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Dma, 0, 0x100, value));
    EXPECT_EQ(value, 0x1122AB44u);
}

TEST_F(Registers, EnumerationDeviceServesIdentityAndLinkFromConfigurationSpace)
{
    auto enumPort = open("vhlenum0");
    std::vector<RegOp> ops = {
        {kPciRead2, 0, 0x9999},  {kPciRead2, 2, 0x9999}, {kPciRead1, 8, 0x9999}, {kPciRead2, 44, 0x9999},
        {kPciRead2, 46, 0x9999}, {kPciRead4, 0x6C, 0},   {kPciRead2, 0x72, 0},   {kRead4, 0x0004, 0},
    };
    ASSERT_EQ(run(*enumPort, ioctl::EnumRegList, ops), status::Success);
    EXPECT_EQ(ops[0].value, 0x10EEu);
    EXPECT_EQ(ops[1].value, 0x7024u);
    EXPECT_EQ(ops[2].value, 0u);
    EXPECT_EQ(ops[3].value, 0x5648u);
    EXPECT_EQ(ops[4].value, 0xD710u);
    EXPECT_EQ(ops[5].value & 0xF, 2u);      // 5 GT/s
    EXPECT_EQ(ops[5].value & 0x3F0, 0x40u); // x4
    // Link speed and width share this word: 0x42 is speed 2 in the low four bits and width 4 above
    // them.
    EXPECT_EQ(ops[6].value & 0x3FF, 0x42u);
    EXPECT_EQ(ops[7].value, 0x00022100u); // firmware revision: what the default board's library carries

    // The firmware revision is read-only.
    std::vector<RegOp> write = {{kWrite4, 0x0004, 0}, {kRead4, 0x0004, 0}};
    // The write is accepted with Success and has no effect, so just the read after it can show
    // that the value held.
    ASSERT_EQ(run(*enumPort, ioctl::EnumRegList, write), status::Success);
    EXPECT_EQ(write[1].value, 0x00022100u);
}

TEST_F(Registers, ExtendedCapabilityChainHoldsVendorSpecificEntries)
{
    auto enumPort = open("vhlenum0");
    std::vector<uint32_t> ids;
    uint32_t offset = 0x100;
    // Follows the PCI Express chain from 0x100 until a next offset of 0; the guard ends the walk
    // after 16 entries should the chain loop.
    for (int guard = 0; offset != 0 && guard < 16; ++guard) {
        std::vector<RegOp> ops = {{kPciRead4, offset, 0}, {kPciRead4, offset + 4, 0}};
        ASSERT_EQ(run(*enumPort, ioctl::EnumRegList, ops), status::Success);
        if ((ops[0].value & 0xFFFF) == 0x000B)
            ids.push_back(ops[1].value & 0xFFFF);
        // The top 12 bits hold the next offset: a header of 0x1401000B has the vendor-specific ID
        // 0x000B and leads to 0x140.
        offset = ops[0].value >> 20;
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
}

TEST_F(Registers, MalformedListIsRefusedWholeAndPerformsNothing)
{
    auto enumPort = open("vhlenum0");
    auto dma = open("vhldma0_0");
    struct Case {
        const char* what;
        DriverPort* port;
        uint32_t code;
        RegOp bad;
    } cases[] = {
        {"wrong magic", dma.get(), ioctl::ChildRegList, {0xCD020104, 0x10, 1}},
        {"unknown class", dma.get(), ioctl::ChildRegList, {0xCD010804, 0x10, 1}},
        {"width 3", dma.get(), ioctl::ChildRegList, {0xCD010103, 0x10, 1}},
        {"misaligned", dma.get(), ioctl::ChildRegList, {kWrite4, 0x12, 1}},
        {"outside the file", dma.get(), ioctl::ChildRegList, {kWrite4, 0x00100000, 1}},
        {"PCI read on a child", dma.get(), ioctl::ChildRegList, {kPciRead4, 0, 0}},
        {"PCI read past 4 KiB", enumPort.get(), ioctl::EnumRegList, {kPciRead4, 0x1000, 0}},
    };
    for (const auto& c : cases) {
        const uint32_t before = 0xA5A5A5A5;
        vboard::registerWrite(0, vboard::Space::Dma, 0, 0x200, before);
        vboard::registerWrite(0, vboard::Space::Enum, 0, 0x200, before);
        // The valid write comes first, so a device that performed operations while still checking
        // the list would leave 1 at 0x200.
        std::vector<RegOp> ops = {{kWrite4, 0x200, 1}, c.bad};
        EXPECT_EQ(run(*c.port, c.code, ops), status::InvalidParameter) << c.what;
        uint32_t value = 0;
        vboard::registerRead(0, c.port == dma.get() ? vboard::Space::Dma : vboard::Space::Enum, 0, 0x200,
                             value);
        EXPECT_EQ(value, before) << c.what;
    }
    RegOp op{kRead4, 0, 0};
    // An operation takes 12 bytes: 8 bytes of input are a malformed list, while a full input with
    // 8 bytes of output is a buffer too small.
    EXPECT_EQ(dma->call(ioctl::ChildRegList, &op, 8, &op, 8), status::InvalidParameter);
    EXPECT_EQ(dma->call(ioctl::ChildRegList, &op, 12, &op, 8), status::BufferTooSmall);
}

} // namespace
