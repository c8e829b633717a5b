// The feature bag behind selectors: nested (a look-up table's selector, index and value),
// combined (a feature two selectors choose), selecting each other, and beyond what a store can
// walk. A round trip brings every value back into another device, or the bag says what it lost.
#include "fixture.h"
#include "selector_maze.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace GenApi;
using genicam_test::Describe;
using genicam_test::MemoryPort;

namespace {

// A 4-byte register of the port; `more` adds elements (pIndex, Sign ...).
std::string reg(const std::string& name, int address, const std::string& more = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) + "</Address>" + more +
           "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>\n";
}

// An integer feature over a register, with a range; `more` adds elements (pSelected ...).
std::string integer(const std::string& name, const std::string& regName, int max,
                    const std::string& more = "")
{
    return "<Integer Name=\"" + name + "\"><Streamable>Yes</Streamable><pValue>" + regName +
           "</pValue><Min>0</Min><Max>" + std::to_string(max) + "</Max>" + more + "</Integer>\n";
}

std::string selects(std::initializer_list<const char*> names)
{
    std::string text;
    for (const char* n : names)
        text += std::string("<pSelected>") + n + "</pSelected>";
    return text;
}

// Look-up table: LUTSelector (Red, Green, Blue; register 0x00) selects LUTEnable, LUTIndex and
// LUTValue; LUTIndex (0..3, one register per colour at 0x10) selects LUTValue (0x100 + 0x40 per
// colour + 4 per index). LUTEnable at 0x30, one per colour.
const std::string kLookUpTable =
    Describe("<Enumeration Name=\"LUTSelector\"><Streamable>Yes</Streamable>"
             "<EnumEntry Name=\"Red\"><Value>0</Value></EnumEntry><EnumEntry "
             "Name=\"Green\"><Value>1</Value></EnumEntry>"
             "<EnumEntry Name=\"Blue\"><Value>2</Value></EnumEntry><pValue>LUTSelectorReg</pValue>" +
             selects({"LUTEnable", "LUTIndex", "LUTValue"}) + "</Enumeration>\n" + reg("LUTSelectorReg", 0) +
             integer("LUTEnable", "LUTEnableReg", 1) +
             reg("LUTEnableReg", 0x30, "<pIndex Offset=\"4\">LUTSelectorReg</pIndex>") +
             integer("LUTIndex", "LUTIndexReg", 3, selects({"LUTValue"})) +
             reg("LUTIndexReg", 0x10, "<pIndex Offset=\"4\">LUTSelectorReg</pIndex>") +
             integer("LUTValue", "LUTValueReg", 1000000) +
             reg("LUTValueReg", 0x100,
                 "<pIndex Offset=\"64\">LUTSelectorReg</pIndex><pIndex Offset=\"4\">LUTIndexReg</pIndex>"));

// Gain is chosen by GainSelector (0..1, register 0x00) and by ChannelSelector (0..2, 0x04), which
// are independent of each other: Gain at 0x100 + 4 * gain selector + 8 * channel.
const std::string kCombined = Describe(
    integer("GainSelector", "GainSelectorReg", 1, selects({"Gain"})) + reg("GainSelectorReg", 0) +
    integer("ChannelSelector", "ChannelSelectorReg", 2, selects({"Gain"})) + reg("ChannelSelectorReg", 4) +
    integer("Gain", "GainReg", 1000000) +
    reg("GainReg", 0x100,
        "<pIndex Offset=\"4\">GainSelectorReg</pIndex><pIndex Offset=\"8\">ChannelSelectorReg</pIndex>"));

// A (0..2, register 0x00) and B (0..2, 0x04) select each other and Mix (0x100 + 4 * A + 12 * B);
// their own values depend on neither.
const std::string kMutual = Describe(
    integer("A", "AReg", 2, selects({"B", "Mix"})) + reg("AReg", 0) +
    integer("B", "BReg", 2, selects({"A", "Mix"})) + reg("BReg", 4) + integer("Mix", "MixReg", 1000000) +
    reg("MixReg", 0x100, "<pIndex Offset=\"4\">AReg</pIndex><pIndex Offset=\"12\">BReg</pIndex>"));

// As kMutual, but A truly depends on B: A's register is one per value of B (0x00 + 4 * B).
const std::string kMutualDependent = Describe(
    integer("A", "AReg", 2, selects({"B", "Mix"})) + reg("AReg", 0x20, "<pIndex Offset=\"4\">BReg</pIndex>") +
    integer("B", "BReg", 2, selects({"A", "Mix"})) + reg("BReg", 4) + integer("Mix", "MixReg", 1000000) +
    reg("MixReg", 0x100, "<pIndex Offset=\"4\">AReg</pIndex><pIndex Offset=\"12\">BReg</pIndex>"));

// A (0..1, register 0x00) selects B (0..1, one register per value of A at 0x10), which is
// available only while A is 1; B selects Feat (0x100 + 4 * A + 8 * B).
const std::string kGated = Describe(
    integer("A", "AReg", 1, selects({"B", "Feat"})) + reg("AReg", 0) +
    integer("B", "BReg", 1, selects({"Feat"}) + "<pIsAvailable>BAvailable</pIsAvailable>") +
    reg("BReg", 0x10, "<pIndex Offset=\"4\">AReg</pIndex>") +
    "<IntSwissKnife Name=\"BAvailable\"><pVariable Name=\"X\">AReg</pVariable><Formula>X = 1</Formula>"
    "</IntSwissKnife>\n" +
    integer("Feat", "FeatReg", 1000000) +
    reg("FeatReg", 0x100, "<pIndex Offset=\"4\">AReg</pIndex><pIndex Offset=\"8\">BReg</pIndex>"));

// V takes the values 0, 2 and 4 only and selects G (0x100 + 4 * V).
const std::string kValidSet = Describe(
    integer("V", "VReg", 4, selects({"G"}) + "<ValidValueSet>0;2;4</ValidValueSet>") + reg("VReg", 0) +
    integer("G", "GReg", 1000000) + reg("GReg", 0x100, "<pIndex Offset=\"4\">VReg</pIndex>"));

struct Device {
    explicit Device(const std::string& xml)
    {
        map._LoadXMLFromString(xml.c_str());
        map._Connect(&port, "Port");
    }
    MemoryPort port;
    CNodeMapRef map;
};

// Stores `from`, passes the bag through its text form, loads it into `to`.
CFeatureBag roundTrip(Device& from, Device& to, bool validate, gcstring_vector& errors, bool& loaded)
{
    CFeatureBag stored;
    stored.StoreToBag(from.map._Ptr);
    std::stringstream text;
    text << stored;
    CFeatureBag read;
    text >> read;
    EXPECT_EQ(read.GetEntries(), stored.GetEntries());
    EXPECT_EQ(read.GetLosses(), stored.GetLosses());
    loaded = read.LoadFromBag(to.map._Ptr, validate, &errors);
    return read;
}

// The addresses of `count` registers of 4 bytes from `first` on.
std::vector<size_t> words(size_t first, size_t count)
{
    std::vector<size_t> addresses;
    for (size_t i = 0; i < count; ++i)
        addresses.push_back(first + 4 * i);
    return addresses;
}

std::string joined(const gcstring_vector& texts)
{
    std::string all;
    for (const gcstring& t : texts)
        all += t.str() + "\n";
    return all;
}

} // namespace

// Every value behind nested, combined and mutually selecting selectors reaches the other device,
// at the same place, and the stored device is left exactly as it was; with validation or without.
TEST(FeatureBagSelectors, EveryValueBehindTheSelectorsComesBack)
{
    struct Case {
        const char* what;
        const std::string& xml;
        std::vector<size_t> values;                            // where the features live
        std::vector<std::pair<size_t, uint32_t>> selectorsNow; // address, value: the selectors' state
    };
    const Case cases[] = {
        {"look-up table",
         kLookUpTable,
         {0x100, 0x104, 0x108, 0x10C, 0x140, 0x144, 0x148, 0x14C, 0x180, 0x184, 0x188, 0x18C},
         {{0, 1}, {0x10, 2}, {0x14, 3}, {0x18, 1}, {0x30, 1}, {0x34, 0}, {0x38, 1}}},
        {"combined selectors", kCombined, words(0x100, 6), {{0, 1}, {4, 2}}},
        {"selectors selecting each other", kMutual, words(0x100, 9), {{0, 2}, {4, 1}}},
        // B's register under A = 0 is the device's own (B cannot be set there): both devices hold 0.
        {"an inner selector unavailable now", kGated, {0x100, 0x104, 0x10C}, {{0, 0}, {0x14, 1}}},
        {"an inner selector unavailable under another value",
         kGated,
         {0x100, 0x104, 0x10C},
         {{0, 1}, {0x14, 1}}},
        {"a selector with a set of valid values", kValidSet, {0x100, 0x108, 0x110}, {{0, 2}}},
    };
    for (bool validate : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (validate ? ", validated" : ""));
            Device a(c.xml), b(c.xml);
            // Distinct values wherever the features live; other values in the other device.
            for (size_t address : c.values) {
                a.port.put32(address, static_cast<uint32_t>(address * 7 + 1));
                b.port.put32(address, 999);
            }
            for (const auto& [address, value] : c.selectorsNow)
                a.port.put32(address, value);
            const std::vector<uint8_t> before = a.port.bytes;
            gcstring_vector errors;
            bool loaded = false;
            CFeatureBag bag = roundTrip(a, b, validate, errors, loaded);
            EXPECT_TRUE(loaded) << joined(errors);
            EXPECT_TRUE(bag.GetLosses().empty()) << joined(bag.GetLosses());
            EXPECT_TRUE(a.port.bytes == before) << "the store left the device changed";
            for (size_t address : c.values)
                EXPECT_EQ(b.port.get32(address), a.port.get32(address)) << "at 0x" << std::hex << address;
            for (const auto& [address, value] : c.selectorsNow)
                EXPECT_EQ(b.port.get32(address), value) << "selector at 0x" << std::hex << address;
        }
    }
}

// The look-up table's bag: for each colour its index and the values under each index, the
// index put back, and the colour selector last (a loader of the lines in order restores all).
TEST(FeatureBagSelectors, NestedSelectorsAreWalkedInsideEachOther)
{
    Device a(kLookUpTable);
    a.port.put32(0, 2);    // Blue now
    a.port.put32(0x18, 3); // Blue's index
    CFeatureBag bag;
    bag.StoreToBag(a.map._Ptr);
    const auto& e = bag.GetEntries();
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e.front(), std::make_pair(gcstring("LUTSelector"), gcstring("Blue")));
    EXPECT_EQ(e.back(), std::make_pair(gcstring("LUTSelector"), gcstring("Blue")));
    // Red: enable, index (own value), the four values, the index put back.
    const std::vector<std::pair<gcstring, gcstring>> red(e.begin() + 1, e.begin() + 14);
    const std::vector<std::pair<gcstring, gcstring>> expected{
        {"LUTSelector", "Red"},  {"LUTEnable", "0"}, {"LUTIndex", "0"}, {"LUTIndex", "0"},
        {"LUTValue", "0"},       {"LUTIndex", "1"},  {"LUTValue", "0"}, {"LUTIndex", "2"},
        {"LUTValue", "0"},       {"LUTIndex", "3"},  {"LUTValue", "0"}, {"LUTIndex", "0"},
        {"LUTSelector", "Green"}};
    EXPECT_EQ(red, expected);
    EXPECT_EQ(e.size(), 1 + 3 * 12 + 1u);
}

// What a store cannot keep is said: in the bag, in its text, and by the load, which fails.
TEST(FeatureBagSelectors, WhatCannotBeKeptIsReported)
{
    struct Case {
        const char* what;
        std::string xml;
        const char* loss; // part of the first loss reported
    };
    const Case cases[] = {
        {"a selector too wide to walk",
         Describe(integer("Wide", "WideReg", 100000, selects({"Picked"})) + reg("WideReg", 0) +
                  integer("Picked", "PickedReg", 1000) +
                  reg("PickedReg", 0x100, "<pIndex Offset=\"4\">WideReg</pIndex>")),
         "are stored for its value '0' only: its range [0, 100000] holds more than 65536 values"},
        {"selectors that depend on each other", kMutualDependent,
         "'A' is stored for the current value of 'B' only (they select each other): for '1' it reads '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device a(c.xml), b(c.xml);
        a.port.put32(0x20, 2); // A's register for B = 0 (where B is now)
        a.port.put32(0x24, 1); // ... for B = 1
        gcstring_vector errors;
        bool loaded = true;
        CFeatureBag bag = roundTrip(a, b, false, errors, loaded);
        EXPECT_FALSE(loaded);
        ASSERT_FALSE(bag.GetLosses().empty());
        EXPECT_NE(bag.GetLosses()[0].find(c.loss), std::string::npos) << bag.GetLosses()[0];
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "Not stored: " + bag.GetLosses()[0].str());
        std::ostringstream text;
        text << bag;
        EXPECT_NE(text.str().find("\n# Not stored: "), std::string::npos) << text.str();
    }
}

// Generated mazes beyond the fuzzer's reach: hundreds of selectors side by side, selectors nested
// eight deep, a feature chosen by eight selectors at once, a chain of forty (deeper than a store
// walks: reported), and seeded random mazes of every shape.
TEST(FeatureBagSelectors, GeneratedMazesKeepEveryValueOrSayWhatTheyLost)
{
    using genicam_test::CheckMaze;
    using genicam_test::MazeDescription;
    using genicam_test::MazeFeature;
    using genicam_test::MazeSelector;
    struct Case {
        std::string what;
        std::vector<MazeSelector> selectors;
        std::vector<MazeFeature> features;
        bool losses;
    };
    std::vector<Case> cases(4);
    cases[0].what = "200 selectors side by side";
    for (int i = 0; i < 200; ++i) {
        cases[0].selectors.push_back({i % 2 == 0, 3, {}, true, false, false, false});
        cases[0].features.push_back({{i}, true});
        cases[0].features.push_back({{i}, i % 3 != 0});
    }
    cases[1].what = "eight nested selectors";
    cases[2].what = "a feature chosen by eight selectors";
    cases[3].what = "a chain of forty selectors";
    cases[3].losses = true;
    for (int i = 0; i < 8; ++i)
        cases[1].selectors.push_back(
            {i % 2 == 1, 3, i ? std::vector<int>{i - 1} : std::vector<int>{}, true, false, false, false});
    cases[1].features.push_back({{0, 1, 2, 3, 4, 5, 6, 7}, true});
    for (int i = 0; i < 8; ++i)
        cases[2].selectors.push_back({i % 2 == 0, 2, {}, true, false, false, false});
    cases[2].features.push_back({{0, 1, 2, 3, 4, 5, 6, 7}, true});
    for (int i = 0; i < 40; ++i)
        cases[3].selectors.push_back(
            {false, 2, i ? std::vector<int>{i - 1} : std::vector<int>{}, true, false, false, false});
    cases[3].features.push_back({{39}, true});
    // A chain far deeper than a store walks: what reaches each feature is cut at the limit, so the
    // store's work grows with the chain, not with its square.
    Case longChain{"a chain of 30000 selectors", {}, {{{29999}, true}, {{4}, true}}, true};
    for (int i = 0; i < 30000; ++i)
        longChain.selectors.push_back(
            {false, 2, i ? std::vector<int>{i - 1} : std::vector<int>{}, false, false, false, false});
    cases.push_back(longChain);
    // An enumeration of 30,000 entries selecting one feature: every entry is walked, and the
    // store and load find each entry without a search through all of them.
    cases.push_back({"an enumeration selector of 30000 entries",
                     {{true, 30000, {}, true, false, false, false}},
                     {{{0}, true}},
                     false});
    // Random mazes: up to twelve selectors of two to four values, each selected by some before it,
    // indexing by them or not, selecting one of them back or not, available only under one value
    // of the first of them or not, with a value left out of its valid values or not; features
    // chosen by any of them.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&state](uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    for (int seed = 0; seed < 60; ++seed) {
        Case c{"random maze " + std::to_string(seed), {}, {}, false};
        const int count = 1 + static_cast<int>(next(12));
        for (int i = 0; i < count; ++i) {
            MazeSelector s{
                next(2) == 0, 2 + static_cast<int>(next(3)), {}, next(4) != 0, next(3) == 0, next(3) == 0,
                next(2) == 0};
            for (int k = 0; k < i; ++k)
                if (next(3) == 0)
                    s.selectedBy.push_back(k);
            c.selectors.push_back(s);
        }
        for (int j = 0, features = 1 + static_cast<int>(next(4)); j < features; ++j) {
            MazeFeature f{{}, next(4) != 0};
            for (int k = 0; k < count; ++k)
                if (next(3) == 0)
                    f.selectedBy.push_back(k);
            c.features.push_back(f);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t losses = 0;
        EXPECT_EQ(CheckMaze(MazeDescription(c.selectors, c.features), &losses), "");
        if (c.what.rfind("random", 0) != 0) {
            EXPECT_EQ(losses != 0, c.losses) << losses;
        }
    }
}
