// Board properties: keys, technology, simulation and the channel list.
#include "ZNXBoardInfoParser.h"

#include <gtest/gtest.h>

using Varnholt::CZNXBoardInfoParser;
using Varnholt::ZnxBoardInfo;

namespace {

// Feeds property text, a board variant and a design name to the board information parser and
// compares its answers with fixed expectations. The helper builds a new parser for each call, so
// no state passes from one check to the next. The tests go from the technology read out of the
// model, through the splitting of key and value lines, to the channel list.
CZNXBoardInfoParser parse(const std::string& properties, uint32_t variant = 0, const std::string& design = "")
{
    ZnxBoardInfo info;
    info.properties = properties;
    info.boardVariant = variant;
    info.design = design;
    return CZNXBoardInfoParser(info);
}

TEST(BoardInfoParser, TechnologyAndConnectionsFromTheModel)
{
    // The lower-case a2xcxp row pins matching without regard to case, and the rows without a CXP
    // model expect 4 connections.
    struct Case {
        const char* properties;
        bool cl, cxp, simulation;
        uint32_t connections;
    } cases[] = {
        {"Model=X4XCXP-Y\n", false, true, false, 4},
        {"Model=XY-CL2\n", true, false, false, 4},
        {"Model=a2xcxp\nSimu=yes\n", false, true, true, 2},
        {"Model=1XCXP\nSimu=No\n", false, true, false, 1},
        {"", false, false, false, 4},
    };
    for (const Case& c : cases) {
        const auto p = parse(c.properties);
        // The properties are streamed into each check because EXPECT goes on after a failure and
        // the message must name the row.
        EXPECT_EQ(p.IsCameraLink(), c.cl) << c.properties;
        EXPECT_EQ(p.IsCoaXPress(), c.cxp) << c.properties;
        EXPECT_EQ(p.IsSimulation(), c.simulation) << c.properties;
        EXPECT_EQ(p.GetCxpConnectionCount(), c.connections) << c.properties;
    }
}

TEST(BoardInfoParser, KeysMatchExactlyAndTheLastLineWins)
{
    EXPECT_EQ(parse("Model = ABC\n").GetModel(0), "") << "the first piece ends in a blank";
    // The argument picks the form: 1 drops the leading blank and gives upper case, 2 drops it and
    // keeps the case.
    EXPECT_EQ(parse("Model= abc\n").GetModel(1), "ABC");
    EXPECT_EQ(parse("Model= abc\n").GetModel(2), "abc");
    EXPECT_EQ(parse("Name=A\n\n\nName=B\n").GetName(0), "B");
    EXPECT_EQ(parse("Name=A=B\n").GetName(0), "A") << "pieces after the second are ignored";
    EXPECT_EQ(parse("Name=A\r\n").GetName(0), "A\r") << "a carriage return stays";
    EXPECT_EQ(parse("Name=   \n").GetName(0), "   ") << "blanks only stay as they are";
}

TEST(BoardInfoParser, ChannelListFromTheDesignAndVariant)
{
    using V = std::vector<uint32_t>;
    // One design under three variants: the second channel is expected as 0xC0010020, as
    // 0xC0010021, or not at all.
    EXPECT_EQ(parse("", 0xC001500D, "2 Camera").GetChannels(), (V{0xC0010010, 0xC0010020}));
    EXPECT_EQ(parse("", 0xC001500A, "2 Camera").GetChannels(), (V{0xC0010010, 0xC0010021}));
    EXPECT_EQ(parse("", 0xC0015017, "2 Camera").GetChannels(), (V{0xC0010010}));
    // The count is found inside the text, just before the word Camera, not only at its start.
    EXPECT_EQ(parse("", 0xC0015017, "CL-1 Camera").GetChannels(), (V{0xC0010010}));
    const V four{0xC0010010, 0xC0010020, 0xC0010021, 0xC0010022};
    EXPECT_EQ(parse("", 0, "CL-2CH: Standard").GetChannels(), four) << "no camera count named";
    EXPECT_EQ(parse("", 0, "Camera").GetChannels(), four) << "\"Camera\" before position 2";
    EXPECT_EQ(CZNXBoardInfoParser().GetChannels(), four) << "a parser without a board";
    EXPECT_EQ(CZNXBoardInfoParser().GetModel(0), "");
}

} // namespace
