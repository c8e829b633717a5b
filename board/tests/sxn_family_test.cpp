// Board-family rules: the PCI identity table, and the Camera Link input configuration with its
// bit budget and sibling claim on boards of the family.
#include "sxn_client_fixture.h"

#include "sxn_family.h"

using namespace sxntest;

namespace {

// Each row is one board identity with the expected results of three lookups: the bit budget, the
// sibling count and the channels per secondary FPGA. Device 0x7024 with subsystem 0xD712 shows
// that the revision counts too: revision 0 gives channel 1 80 bits, revision 1 gives it 48 bits
// and a sibling, and revision 2 is refused with 2.
TEST(FamilyIdentity, BitBudgetSiblingsAndSecondaryFpgas)
{
    struct Case {
        uint32_t channel, device, revision, subsystem;
        ZnxStatus status;
        uint32_t bits, siblings;
        ZnxStatus perFpgaStatus;
        uint32_t perFpga;
    } cases[] = {
        {1, 0x0300, 0, 0x00C0, 0, 0, 0, 0, 0},  {1, 0x0600, 0, 0xD701, 0, 80, 0, 0, 1},
        {1, 0x0600, 0, 0xD704, 0, 48, 1, 0, 2}, {2, 0x0600, 0, 0xD704, 0, 24, 1, 0, 2},
        {1, 0x0600, 0, 0xD714, 0, 0, 0, 0, 0},  {1, 0x0600, 0, 0xD710, 2, 0, 0, 2, 0},
        {1, 0x0600, 0, 0xD720, 2, 0, 0, 2, 0},  {1, 0x7024, 0, 0xD712, 0, 80, 0, 0, 0},
        {1, 0x7024, 1, 0xD712, 0, 48, 1, 0, 0}, {2, 0x7024, 1, 0xD712, 0, 24, 0, 0, 0},
        {1, 0x7024, 2, 0xD712, 2, 0, 0, 0, 0},  {1, 0x7024, 0, 0xD716, 2, 0, 0, 0, 0},
        {1, 0x1234, 0, 0xD710, 2, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // The lookups take six words in a fixed order. Only channel, device, revision and
        // subsystem vary here; the words at index 1 and 4 stay the same for each row.
        const uint32_t id[6] = {c.channel, 0x10EE, c.device, c.revision, 0x5648, c.subsystem};
        // 99 is no expected value in the table, so a lookup that returns 0 without writing its
        // output fails the comparison.
        uint32_t bits = 99, siblings = 99, perFpga = 99;
        EXPECT_EQ(SXN_PciIdToClMaxBitCount(id, &bits, nullptr), c.status)
            << std::hex << c.device << " " << c.subsystem;
        EXPECT_EQ(SXN_PciIdToSiblingCount(id, &siblings, nullptr), c.status);
        // This lookup has its own expected status because it can succeed where the other two
        // refuse: 0x7024 with 0xD716 gives 2 for them and 0 here.
        EXPECT_EQ(SXN_PciIdToBoardChannelsPerSpartan(id, &perFpga), c.perFpgaStatus);
        // Outputs are compared only after success; on a refused row their content is left open.
        if (c.status == 0) {
            EXPECT_EQ(bits, c.bits) << std::hex << c.device << " " << c.subsystem << " ch" << c.channel;
            EXPECT_EQ(siblings, c.siblings)
                << std::hex << c.device << " " << c.subsystem << " ch" << c.channel;
        }
        if (c.perFpgaStatus == 0) {
            EXPECT_EQ(perFpga, c.perFpga);
        }
    }
}

class Family : public ClientTest {
protected:
    // One board of the given variant with two Camera Link channels.
    void useVariant(uint32_t variant)
    {
        configure({Board{0, {"CameraLink", "CameraLink"}}});
        auto key =
            vhreg::Key::open(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        ASSERT_TRUE(key);
        key->setDword("Variant", variant);
        if (sizeof(void*) == 4) // no 32-bit library serves the device's default family, 05
            key->setString("Family", "Strixon-CL-Deca");
        // The reload comes last so that the virtual board is set up from the values just written
        // to the registry.
        vhkd::vboard::reload();
    }
    // Channels count from 0 here, so ZNX_CHANNEL_NUMBER_2 is clConfig(1). The tests read the
    // configuration from bits 0-1, colour from bit 4, the tap count from bits 8-12 and the depth
    // code from bits 16-18.
    static uint32_t clConfig(unsigned channel)
    {
        uint32_t value = 0;
        // A fatal ASSERT can't be used in a function that returns a value, so a failed read is
        // only recorded and the test goes on.
        EXPECT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, channel, 0x10000, value));
        return value;
    }
};

TEST_F(Family, EvenChannelOfASplitBoardHasTwentyFourBits)
{
    useVariant(0xC001500E); // device 0x0600, subsystem 0xD704
    const ZnxHandle h = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2);
    // Three taps of 8 bits make 24, exactly the budget of channel 2.
    ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM | ZNX_PARAM_FLAG_COMMIT, 3), 0) << lastReport();
    EXPECT_EQ(clConfig(1) & 3, 0u);
    EXPECT_EQ((clConfig(1) >> 8) & 0x1F, 3u);
    EXPECT_FALSE(vhkd::vboard::isClaimed(0, 0)) << "channel 1 stays free";
    // A fourth tap makes 4 x 8 = 32 bits, over the 24 available, and the commit returns 3.
    EXPECT_EQ(set32(h, ZNX_CAM_HTAP_NUM | ZNX_PARAM_FLAG_COMMIT, 4), 3);
    EXPECT_TRUE(reported("Requested Bit Count (32) Exceeds the Available Bit Count (24)"));
}

TEST_F(Family, OddChannelClaimsItsSiblingForMediumConfiguration)
{
    useVariant(0xC001500E);
    const ZnxHandle h = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_1);
    // Depth and format go in without the commit flag; the tap count carries it, so the three
    // settings are judged together. 4 x 10 = 40 bits fit the 48 of channel 1 but not the 24 of a
    // base configuration.
    ASSERT_EQ(set32(h, ZNX_CAM_SRC_DEPTH, 10), 0);
    ASSERT_EQ(set32(h, ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO16), 0);
    ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM | ZNX_PARAM_FLAG_COMMIT, 4), 0) << lastReport();
    EXPECT_EQ(clConfig(0) & 3, 1u);
    EXPECT_EQ((clConfig(0) >> 16) & 7, 1u) << "10-bit depth code";
    EXPECT_TRUE(vhkd::vboard::isClaimed(0, 1)) << "channel 2 serves as the sibling";
    // Back to base configuration: the sibling is given back.
    ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM | ZNX_PARAM_FLAG_COMMIT, 2), 0) << lastReport();
    // Two taps of 10 bits need only 20, which fit in base configuration again.
    EXPECT_FALSE(vhkd::vboard::isClaimed(0, 1));
}

TEST_F(Family, SiblingAlreadyOpenedRefusesTheMediumConfiguration)
{
    useVariant(0xC001500E);
    const ZnxHandle h = open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_1);
    // Channel 2 must be open before the commit below, so that the claim finds it taken.
    open(ZNX_BOARD_ANY, ZNX_CHANNEL_NUMBER_2);
    ASSERT_EQ(set32(h, ZNX_CAM_SRC_DEPTH, 10), 0);
    ASSERT_EQ(set32(h, ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO16), 0);
    // The same 40-bit request as in the previous test, now refused with 8 because the sibling
    // can't be had.
    EXPECT_EQ(set32(h, ZNX_CAM_HTAP_NUM | ZNX_PARAM_FLAG_COMMIT, 4), 8);
    EXPECT_TRUE(reported("Channel 2 Already Opened in Base Mode; Resources Unavailable")) << lastReport();
}

TEST_F(Family, RgbCameraIntoThirtyTwoBitPixelsUsesFourTaps)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_CAM_SRC_COL, 3), 0);
    ASSERT_EQ(set32(h, ZNX_BUS_FORMAT | ZNX_PARAM_FLAG_COMMIT, ZNX_BUS_FORMAT_RGB8), 0) << lastReport();
    EXPECT_EQ((clConfig(0) >> 8) & 0x1F, 3u);
    EXPECT_EQ(clConfig(0) & 0x10, 0x10u) << "colour";
    // Only the destination format changes. The camera still delivers three colours, yet the tap
    // count goes from 3 to 4 to match the four-byte pixel.
    ASSERT_EQ(set32(h, ZNX_BUS_FORMAT | ZNX_PARAM_FLAG_COMMIT, ZNX_BUS_FORMAT_RGBX8), 0) << lastReport();
    EXPECT_EQ((clConfig(0) >> 8) & 0x1F, 4u);
    EXPECT_EQ(set32(h, ZNX_BUS_FORMAT | ZNX_PARAM_FLAG_COMMIT, ZNX_BUS_FORMAT_BGR565), 10);
    EXPECT_TRUE(reported("Destination Format Currently Unimplemented [0xc0022606]"));
}

} // namespace
