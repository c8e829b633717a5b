// Register map rules: access modes, block transfers, address checks, text areas and 64-bit words.
#include "RegisterMap.h"
#include "TLErrors.h"

#include "tl_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace GenICam_GenTL::Client;

namespace {

using tltest::messageOf;

class RegisterMapTest : public ::testing::Test {
protected:
    RegisterMapTest() : map(100)
    {
        map.AddRegister(0x10, RO, 0x11111111);
        map.AddRegister(0x14, RW, 0x22222222);
        map.AddRegister(0x18, WO, 0x33333333);
    }
    CRegisterMap map;
};

TEST_F(RegisterMapTest, PortAccessRulesAndTheirMessages)
{
    struct Case {
        const char* what;
        std::function<void(CRegisterMap&)> run;
        const char* message;
    } cases[] = {
        {"absent register", [](CRegisterMap& m) { m.ReadReg(0x20); },
         "Register 20 is not available (does not exist)."},
        {"read-only write", [](CRegisterMap& m) { m.WriteReg(0x10, 5); }, "Register 10 is not writable."},
        {"write-only read", [](CRegisterMap& m) { m.ReadReg(0x18); }, "Register 18 is not readable."},
        {"unaligned", [](CRegisterMap& m) { m.ReadReg(2); },
         "Address and/or uiSize have to be multiples of four."},
        {"all ones", [](CRegisterMap& m) { m.ReadReg(~0ull); }, "Address is invalid."},
        {"size 0",
         [](CRegisterMap& m) {
             uint32_t v;
             m.ReadRegs(0x10, &v, 0);
         },
         "pBuffer is not valid."},
        {"bad access", [](CRegisterMap& m) { m.AddRegister(0x30, 4, 0); },
         "iAccess is an unknown ACCESS value."},
        {"make absent", [](CRegisterMap& m) { m.SetAccess(0x10, NA); },
         "iAccess is an unknown ACCESS value."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { c.run(map); }), c.message) << c.what;
    EXPECT_EQ(map.GetValue(0x10), 0x11111111u) << "a refused write leaves the value";
    EXPECT_EQ(map.GetAccess(0x20), 0u);
    EXPECT_EQ(map.GetAccess(~0ull), 0u) << "GetAccess never fails";
}

// Sizes of 1 to 7 bytes at an aligned address: the whole words move, any other size is refused with
// nothing moved, on the port side and the module side alike (a cut transfer answered success).
TEST_F(RegisterMapTest, BlockTransfersOfPartWordsAreRefusedAndMoveNothing)
{
    map.AddRegister(0x1C, RW, 0x44444444);
    for (size_t size = 1; size <= 7; ++size) {
        SCOPED_TRACE(size);
        const bool whole = size % 4 == 0;
        const std::string refused = "Address and/or uiSize have to be multiples of four.";
        uint8_t buffer[8];
        std::memset(buffer, 0xAB, sizeof buffer);
        EXPECT_EQ(messageOf([&] { map.ReadRegs(0x14, buffer, size); }), whole ? "(no exception)" : refused);
        EXPECT_EQ(messageOf([&] { map.GetValues(0x14, buffer, size); }), whole ? "(no exception)" : refused);
        if (!whole) {
            for (uint8_t b : buffer) {
                EXPECT_EQ(b, 0xAB) << "a refused read leaves the buffer untouched";
            }
        }
        const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(messageOf([&] { map.WriteRegs(0x14, written, size); }), whole ? "(no exception)" : refused);
        EXPECT_EQ(messageOf([&] { map.SetValues(0x18, written, size); }), whole ? "(no exception)" : refused);
        if (!whole) {
            EXPECT_EQ(map.GetValue(0x14), 0x22222222u) << "a refused write moves nothing";
            EXPECT_EQ(map.GetValue(0x18), 0x33333333u);
        }
        map.SetValue(0x14, 0x22222222);
        map.SetValue(0x18, 0x33333333);
    }
    uint8_t buffer[8];
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x12, buffer, 4); }),
              "Address and/or uiSize have to be multiples of four.");
    // Every word of a block is tried before any is written: a block with one read-only word writes none.
    map.SetAccess(0x1C, RO);
    const uint32_t words[3] = {7, 8, 9};
    EXPECT_EQ(messageOf([&] { map.WriteRegs(0x14, words, 12); }), "Register 1C is not writable.");
    EXPECT_EQ(map.GetValue(0x14), 0x22222222u);
    EXPECT_EQ(map.GetValue(0x18), 0x33333333u);
}

// A byte area of virtual registers takes part words inside it (its module moves the bytes); each
// word touched keeps its access, and a part word reaching past the area, or in an area of stored
// registers, is refused as anywhere else.
TEST_F(RegisterMapTest, AByteAreaLeavesPartWordsToItsModule)
{
    map.AddRegisterString(0x100, RW, "", 8, false, nullptr, nullptr, nullptr, true);
    map.AddByteArea(0x100, 8);
    map.AddRegisterString(0x200, RW, "", 8);
    map.AddByteArea(0x200, 8);
    const std::string refused = "Address and/or uiSize have to be multiples of four.";
    uint8_t buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    for (size_t size : {1u, 3u, 5u, 7u}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(map.ReadRegs(0x100, buffer, size)) << "virtual: its module completes it";
        EXPECT_TRUE(map.WriteRegs(0x100, buffer, size));
        EXPECT_EQ(buffer[0], 0xAB) << "the map moves nothing itself";
        EXPECT_EQ(messageOf([&] { map.ReadRegs(0x200, buffer, size); }), refused) << "stored registers";
    }
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x104, buffer, 5); }), refused) << "past the area's end";
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x10, buffer, 3); }), refused) << "outside any area";
    map.SetAccess(0x104, RO);
    EXPECT_EQ(messageOf([&] { map.WriteRegs(0x100, buffer, 5); }), "Register 104 is not writable.");
    EXPECT_EQ(map.GetValue(0x100), 0u);
}

TEST_F(RegisterMapTest, WriteCallbackSeesTheStoredValueAndVirtualFlagComesBack)
{
    static uint32_t seen = 0;
    map.AddRegister(
        0x40, RW, 0, false, [](uint64_t, uint32_t* v, void*) { seen = *v; }, nullptr, nullptr, true);
    const uint32_t v = 42;
    EXPECT_TRUE(map.WriteRegs(0x40, &v, 4));
    EXPECT_EQ(seen, 42u);
}

TEST_F(RegisterMapTest, TextAreasAlwaysEndInsideTheirArea)
{
    map.AddRegisterString(0x100, RO, "abcdefg", 8); // exactly length - 1 characters
    char text[8];
    map.GetValues(0x100, text, 8);
    EXPECT_STREQ(text, "abcdefg");
    map.AddRegisterString(0x200, RO, "abcdefghijkl", 8);
    map.GetValues(0x200, text, 8);
    EXPECT_STREQ(text, "abcdefg") << "a longer text is cut to length - 1";
    map.AddRegister(0x208, RO, 0x5A5A5A5A);
    map.SetString(0x200, "0123456789abcdef");
    map.GetValues(0x200, text, 8);
    EXPECT_STREQ(text, "0123456");
    EXPECT_EQ(map.GetValue(0x208), 0x5A5A5A5Au) << "SetString stays inside its area";
    map.SetString(0x200, "xy");
    map.GetValues(0x200, text, 8);
    EXPECT_STREQ(text, "xy");
}

TEST_F(RegisterMapTest, SixtyFourBitWordOrder)
{
    map.AddRegister64(0x300, RW, 0x1122334455667788ull, false, true);
    EXPECT_EQ(map.GetValue(0x300), 0x55667788u);
    EXPECT_EQ(map.GetValue(0x304), 0x11223344u);
    map.SetValue64(0x300, 0x1122334455667788ull, false);
    EXPECT_EQ(map.GetValue(0x300), 0x11223344u);
    EXPECT_EQ(map.GetValue64(0x300, false), 0x1122334455667788ull);
}

// A block of plain stored words is read in one copy; a word with a read callback, or one that is not
// readable, in the block still gets its callback or its refusal, and changed access is seen.
TEST_F(RegisterMapTest, BlockReadsKeepCallbacksAndAccess)
{
    static uint32_t calls = 0;
    calls = 0;
    map.AddRegister(0x20, RO, 1);
    map.AddRegister(0x24, RO, 2, false, nullptr, nullptr,
                    [](uint64_t, uint32_t* v, void*) { *v = 40 + ++calls; });
    map.AddRegister(0x28, RO, 3);
    uint32_t words[3] = {};
    map.ReadRegs(0x20, words, sizeof words);
    EXPECT_EQ(words[1], 41u);
    EXPECT_EQ(calls, 1u);
    map.SetCallbacks(0x24, nullptr, nullptr, nullptr);
    map.ReadRegs(0x20, words, sizeof words);
    EXPECT_EQ(words[1], 41u); // the value the callback left
    EXPECT_EQ(calls, 1u);
    map.SetAccess(0x28, WO);
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x20, words, sizeof words); }), "Register 28 is not readable.");
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x20, words, 16); }), "Register 28 is not readable.");
    map.SetAccess(0x28, RW);
    EXPECT_EQ(messageOf([&] { map.ReadRegs(0x24, words, 16); }),
              "Register 2C is not available (does not exist).");
}

TEST(RegisterMapSize, ImpossibleSizesAreRefusedBeforeAllocation)
{
    EXPECT_EQ(messageOf([] { CRegisterMap m(0x666666666666667ull); }),
              "Initial size is larger than possible: 0 < 461168601842738791 <= 461168601842738790");
}

} // namespace
