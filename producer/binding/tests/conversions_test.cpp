// Value conversions of the board binding: register values, link configurations, board and
// channel numbers, error texts and version ordering.
#include "TLErrors.h"
#include "VersionTriple.h"
#include "ZnxError.h"
#include "ZnxUtility.h"
#include "znxhelper.h"

#include "tl_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace GenICam_GenTL::Client;

namespace {

using tltest::messageOf;

// The conversions run both ways over one table, and the two reverse functions differ: the status
// variant reads a different set of bitrate codes from the mode variant.
TEST(ZnxHelper, LinkConfigurationsBothWays)
{
    // Bitrate and discovery codes need not be unique. Links 0x11 and 0x101 share discovery
    // 0xC0091202 and differ in bitrate, 0xC0091002 against 0xC0091007, so the way back needs both
    // codes.
    struct Case {
        uint32_t link, bitrate, discovery;
    } cases[] = {
        {0, 0xC0091001, 0xC0091201},     {1, 0xC0091001, 0xC0091201},    {2, 0xC0091001, 0xC0091201},
        {0x124, 0xC0091008, 0xC0091204}, {0x11, 0xC0091002, 0xC0091202}, {0x62, 0xC0091006, 0xC0091203},
        {0x101, 0xC0091007, 0xC0091202},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CZNXHelper::ConvertCXPLinkConfigToZNXBitrateMode(c.link), c.bitrate) << c.link;
        EXPECT_EQ(CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(c.link), c.discovery) << c.link;
        // Links 0, 1 and 2 all give the pair 0xC0091001 and 0xC0091201, so that pair can't lead
        // back to each of them; the way back is checked for the other rows.
        if (c.link > 2) {
            EXPECT_EQ(CZNXHelper::ConvertZNXBitrateDiscoveryModesToCXPLinkConfig(c.discovery, c.bitrate),
                      c.link);
        }
    }
    EXPECT_EQ(messageOf([] { CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(0x13); }),
              "Unknown or unsupported CxpLinkConfiguration value 0x0013");
    // With discovery 0xC0091201 the bitrate isn't checked: even 0x1234 gives link 2 instead of an
    // exception.
    EXPECT_EQ(CZNXHelper::ConvertZNXBitrateDiscoveryModesToCXPLinkConfig(0xC0091201, 0x1234), 2u);
    // Two ways to a status of 0: discovery 0xC0090401 whatever the bitrate, here 0x1234, or
    // bitrate 0xC0090201 beside a discovery code that is otherwise valid.
    EXPECT_EQ(CZNXHelper::ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(0xC0090401, 0x1234), 0u);
    EXPECT_EQ(CZNXHelper::ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(0xC0091204, 0xC0090201), 0u);
    // 0xC0091001 is the bitrate mode given for links 0 to 2, yet the status conversion refuses it:
    // mode codes can't be passed where status codes are expected.
    EXPECT_EQ(messageOf([] {
                  CZNXHelper::ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(0xC0091204, 0xC0091001);
              }),
              "Unknown or unsupported ZNX_CXP_BITRATE value 0xC0091001");
}

TEST(ZnxHelper, DecimationAndScanType)
{
    // The factor doubles with each code: 0xC0020701 is 1 and 0xC0020704, three codes on, is 8.
    const uint32_t decimation[][2] = {{0xC0020701, 1}, {0xC0020702, 2}, {0xC0020703, 4}, {0xC0020704, 8}};
    for (const auto& d : decimation) {
        EXPECT_EQ(CZNXHelper::ConvertZnxDecimation2Int(d[0]), d[1]);
        EXPECT_EQ(CZNXHelper::ConvertInt2ZnxDecimation(d[1]), d[0]);
    }
    // A factor between two supported ones is refused, not rounded to 2 or 4.
    EXPECT_EQ(messageOf([] { CZNXHelper::ConvertInt2ZnxDecimation(3); }),
              "Unknown or unsupported decimation value 0x00000003");
    EXPECT_EQ(CZNXHelper::ConvertZnxScanType2GenICam(0xC0021903), 1u);
    EXPECT_EQ(CZNXHelper::ConvertGenICamScanType2Znx(0), 0xC0021901u);
    EXPECT_EQ(messageOf([] { CZNXHelper::ConvertGenICamScanType2Znx(2); }),
              "Unknown or unsupported scantype value 0x00000002");
}

TEST(ZnxUtility, BoardAndChannelNumbers)
{
    // Numbers start at 1 and end at 7 for boards and channels alike; each must survive the trip to
    // its code and back.
    for (uint32_t i = 1; i <= 7; ++i) {
        EXPECT_EQ(CZnxUtility::ZnxBoardEnumValueToInt(CZnxUtility::ZnxBoardIntToEnumValue(i)), i);
        EXPECT_EQ(CZnxUtility::ZnxChannelEnumValueToInt(CZnxUtility::ZnxChannelIntToEnumValue(i)), i);
    }
    // Channel codes have a gap after the first: channel 1 is 0xC0010010, channel 2 jumps to
    // 0xC0010020, and from there they run on, so channel 7 is 0xC0010020 + 5.
    EXPECT_EQ(CZnxUtility::ZnxChannelIntToEnumValue(1), 0xC0010010u);
    EXPECT_EQ(CZnxUtility::ZnxChannelIntToEnumValue(2), 0xC0010020u);
    EXPECT_EQ(CZnxUtility::ZnxChannelIntToEnumValue(7), 0xC0010025u);
    EXPECT_EQ(messageOf([] { CZnxUtility::ZnxBoardIntToEnumValue(8); }), "Unknown board index: 8");
    EXPECT_EQ(messageOf([] { CZnxUtility::ZnxBoardEnumValueToInt(0xC0010008); }),
              "Unknown ZNX board ID: c0010008");
    // The code right after channel 1's lies in that gap, so it must not be taken for channel 2.
    EXPECT_EQ(messageOf([] { CZnxUtility::ZnxChannelEnumValueToInt(0xC0010011); }),
              "Unknown channel number: c0010011");
}

TEST(ZnxError, TextsAndThreads)
{
    EXPECT_EQ(ZnxErrorText("ZNX_Open", 0x8009, nullptr),
              "No description of error provided by ZNX library. (ZNX_Open returned error code 0x8009)");
    EXPECT_EQ(ZnxErrorText(nullptr, 5, "Bad"), "Bad");
    // A recorded error belongs to the thread that recorded it: this thread reads it back, the one
    // started below doesn't.
    ZnxErrorRecord("ZNX_Open", 5, "Failed");
    EXPECT_EQ(CZnxError::ForCurrentThread().Text(), "Failed (ZNX_Open returned error code 0x5)");
    std::string other = "unset";
    // Joining before the comparison makes the read of the string well ordered, and the start value
    // "unset" shows that the thread really replaced it.
    std::thread([&] { other = CZnxError::ForCurrentThread().Text(); }).join();
    EXPECT_EQ(other, "") << "a new thread starts without text";
}

TEST(VersionTriple, OrdersMajorFirst)
{
    struct Case {
        VersionTriple a, b;
        bool greater;
    } cases[] = {
        {{7, 4, 20}, {7, 5, 17}, false}, {{7, 5, 17}, {7, 4, 20}, true}, {{0, 1, 0}, {1, 0, 0}, false},
        {{1, 0, 1}, {1, 0, 0}, true},    {{2, 0, 0}, {1, 9, 9}, true},   {{1, 0, 0}, {1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a > c.b, c.greater);
        // The expected result of >= is built from the table and ==, so a row with equal versions
        // must pass it while failing the plain >.
        EXPECT_EQ(c.a >= c.b, c.greater || c.a == c.b);
    }
    // Equal versions again, this time without leaning on == for the expected value.
    EXPECT_TRUE((VersionTriple{1, 0, 0} >= VersionTriple{1, 0, 0}));
}

} // namespace
