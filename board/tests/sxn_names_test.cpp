// Name tables: lookups by name and by identifier, aliases, case, and the I/O method words.
#include <gtest/gtest.h>

#include <string>

#include "sxn_channel.h"
#include "sxn_params.h"

namespace {

// One row pairs a name with a 32-bit code. The same struct serves parameter identifiers and value
// codes, and lookups in both directions.
struct NameCase {
    const char* name;
    uint32_t id;
};

TEST(SxnNames, ParameterNamesFindTheirIdentifierWhateverTheCase)
{
    const NameCase cases[] = {
        {"ZNX_CAM_TYPE", 0xC0021900},
        {"znx_cam_type", 0xC0021900},
        {"Znx_Cam_Type", 0xC0021900},
        {"ZNX_ACQ_NUM_IMAGES", 0xC0020200},
        {"ZNX_DST_FORMAT", 0xC0022600},
        {"ZNX_TAP_MODE", 0xC002A900},
        {"ZNX_ABSOLUTE_BOARD_NUMBER", 0xC00B0500},
        {"ZNX_ACQ_BUFFER_MEMSET_VALUE", 0xC0097200},
    };
    for (const NameCase& c : cases) {
        // Cleared for each row, so a lookup that wrote nothing cannot pass on the identifier left
        // by the row before.
        uint32_t id = 0;
        EXPECT_EQ(ZNX_ParamDesc2Enum(&id, c.name, nullptr), 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST(SxnNames, IdentifiersRenderAsTheirFirstName)
{
    // Several names may share one identifier, and the reverse lookup must pick the first.
    // ZNX_ACQ_NUM_IMAGES finds 0xC0020200 in the test above, yet that identifier renders as
    // ZNX_ACQ_NUM_BUFFERS.
    const NameCase cases[] = {
        {"ZNX_ACQ_NUM_BUFFERS", 0xC0020200},    {"ZNX_BUS_FORMAT", 0xC0022600},
        {"ZNX_FGTRIG_SRC", 0xC0020400},         {"ZNX_IO_CCIO", 0xC0028300},
        {"ZNX_TIMERD1FG_VALUE_NS", 0xC0094A00},
    };
    for (const NameCase& c : cases) {
        const char* name = nullptr;
        ASSERT_EQ(ZNX_ParamEnum2Desc(&name, c.id), 0);
        EXPECT_STREQ(name, c.name);
    }
    const char* name = nullptr;
    // The pointer starts out null, so the check after this call shows that a failed lookup hands
    // out no string. An identifier without a name and a null output pointer give different
    // statuses.
    EXPECT_EQ(ZNX_ParamEnum2Desc(&name, 0xC0096B00), ZNX_STATUS_BAD_ARGUMENT) << "served without a name";
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ZNX_ParamEnum2Desc(nullptr, 0xC0021900), ZNX_STATUS_BAD_PARAMETER);
}

TEST(SxnNames, ValuesRenderAsTheFirstNameOfTheirCode)
{
    const NameCase cases[] = {
        {"ZNX_IO_METHOD_BIT_TIMERMX_POS", 0x04000000},
        {"ZNX_IO_METHOD_BIT_FGTRIGD_POS", 0x05000000},
        {"ZNX_ENABLE", 1},
        {"ZNX_DISABLE", 2},
        {"ZNX_CAM_SRC_RGB", 3},
        {"ZNX_IO_OPTO_OUT3", 4},
        {"ZNX_IO_OPTO_OUT4", 8},
        {"ZNX_INTRPT_FRAME_START", 0x20},
        {"ZNX_INTRPT_GLOBAL_ENABLE", 0x80000000},
        {"ZNX_IO_METHOD_BIT_TIMERM2_NEG_CH4", 0x23000000},
        {"ZNX_CAM_AREASCAN_ROI", 0xC0021903},
        {"ZNX_BUS_FORMAT_RGB8", 0xC0022612},
    };
    for (const NameCase& c : cases) {
        const char* name = nullptr;
        ASSERT_EQ(ZNX_ParamValueEnum2Desc(&name, c.id), 0) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    const char* name = nullptr;
    // Zero is refused here although ZNX_IO_METHOD_WRITE has that value. The name leads to the
    // code, but the code does not lead back to the name.
    EXPECT_EQ(ZNX_ParamValueEnum2Desc(&name, 0), ZNX_STATUS_BAD_VALUE) << "0 renders as a number";
    EXPECT_EQ(name, nullptr);
}

TEST(SxnNames, ValueNamesIncludingTheLastRecordWithValueZero)
{
    // Starts at -1 so that the expected 0 must have been written by the lookup.
    int32_t v = -1;
    ASSERT_EQ(ZNX_ParamValueDesc2Enum(&v, "ZNX_IO_METHOD_WRITE", nullptr), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(ZNX_ParamValueDesc2Enum(&v, "znx_acqtrig_opto3", nullptr), 0);
    // The value comes out as int32_t, so codes with the top bit set are negative there. The cast
    // restores the bit pattern for the comparison.
    EXPECT_EQ(static_cast<uint32_t>(v), 0xC0020403u);
    ErrInfo* e = nullptr;
    ASSERT_EQ(VHL_ErrInfoCreate(&e, nullptr, nullptr), 0);
    EXPECT_EQ(ZNX_ParamValueDesc2Enum(&v, "ZNX_NO_SUCH_VALUE", e), ZNX_STATUS_FILE_INVALID);
    EXPECT_STREQ(e->szMessage, "Invalid Parameter Value (ZNX_NO_SUCH_VALUE) in Configuration File");
    // The value table ends in a record with an empty name. A search that compared names before
    // testing for the end would accept the empty string.
    EXPECT_EQ(ZNX_ParamValueDesc2Enum(&v, "", e), ZNX_STATUS_FILE_INVALID) << "the end record is no match";
    uint32_t id = 0;
    EXPECT_EQ(ZNX_ParamDesc2Enum(&id, "ZNX_NOT_A_PARAMETER", e), ZNX_STATUS_FILE_INVALID);
    EXPECT_STREQ(e->szMessage, "Invalid Parameter (ZNX_NOT_A_PARAMETER) in Configuration File");
    // The name is valid here, so the null output pointer alone causes the failure. The one ErrInfo
    // is reused, and its message is that of the latest failure checked.
    EXPECT_EQ(ZNX_ParamDesc2Enum(nullptr, "ZNX_CAM_TYPE", e), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_STREQ(e->szMessage, "NULL ParamEnum Pointer");
    VHL_ErrInfoDestroy(&e);
}

TEST(SxnNames, LongNamesCompareByTheirFirst255Characters)
{
    std::string longA(300, 'a');
    std::string longB = longA;
    longB[280] = 'b';
    // Neither expected result is 1, so a comparison that left the variable untouched would show.
    int32_t result = 1;
    ASSERT_EQ(ZNX_DescCompare(longA.c_str(), longB.c_str(), &result), 0);
    // The strings differ at index 280, past the 255 characters compared, so they count as equal.
    // The change at index 100 lies inside that range, and 'a' before 'b' gives -1.
    EXPECT_EQ(result, 0);
    longB[100] = 'b';
    ASSERT_EQ(ZNX_DescCompare(longA.c_str(), longB.c_str(), &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ZNX_DescCompare(nullptr, "x", &result), ZNX_STATUS_BAD_PARAMETER);
    // A parameter name followed by 260 more characters is no parameter name.
    uint32_t id = 0;
    // The name has 12 characters, so the difference begins at index 12, well inside the compared
    // range. Matching just the length of the table's name would wrongly accept it.
    EXPECT_NE(ZNX_ParamDesc2Enum(&id, (std::string("ZNX_CAM_TYPE") + std::string(260, 'X')).c_str(), nullptr),
              0);
}

TEST(SxnNames, AcquireOperationsAndInterruptBits)
{
    const char* name = nullptr;
    ASSERT_EQ(SXN_AcquireOpName(&name, 0xC0030B00), 0);
    EXPECT_STREQ(name, "ZNX_SWTRIG");
    int32_t v = 0;
    ASSERT_EQ(ZNX_ParamValueDesc2Enum(&v, "ZNX_INTRPT_TIMER", nullptr), 0);
    EXPECT_EQ(v, 0x2000);
    // 0xC0031300 has the form of an operation code but no record in the acquire table, so it is
    // refused, as is the unnamed interrupt bit 0x8000 below.
    EXPECT_EQ(SXN_AcquireOpName(&name, 0xC0031300), ZNX_STATUS_BAD_ARGUMENT);
    ASSERT_EQ(ZNX_IntrptEnum2Desc(&name, 0x4000), 0);
    EXPECT_STREQ(name, "ZNX_INTRPT_CXP_ERROR");
    EXPECT_EQ(ZNX_IntrptEnum2Desc(&name, 0x8000), ZNX_STATUS_BAD_ARGUMENT);
}

TEST(SxnNames, EveryNameRoundTripsThroughItsIdentifierToItsFirstName)
{
    size_t records = 0;
    for (const ParamNameEntry* e = g_asSxnParamNames; e->ulId != 0; ++e, ++records) {
        uint32_t id = 0;
        ASSERT_EQ(ZNX_ParamDesc2Enum(&id, e->szName, nullptr), 0) << e->szName;
        EXPECT_EQ(id, e->ulId) << e->szName;
        // The mask demands 0xC0 in the top byte and zeros in the two lowest bits. A table entry
        // that used one of those low bits could not be told from an identifier with a flag added.
        EXPECT_EQ(id & 0xFF000003u, 0xC0000000u)
            << e->szName << ": flag bits are never part of an identifier";
        const char* first = nullptr;
        ASSERT_EQ(ZNX_ParamEnum2Desc(&first, id), 0);
        uint32_t again = 0;
        // The first name may differ from the one the loop started with, but it must lead to the
        // same identifier. Otherwise an alias would change meaning after being rendered and parsed
        // again.
        ASSERT_EQ(ZNX_ParamDesc2Enum(&again, first, nullptr), 0);
        EXPECT_EQ(again, id) << e->szName << " / " << first;
    }
    // An exact count, so adding or removing a parameter name means changing this number as well.
    EXPECT_EQ(records, 287u);
    size_t values = 0;
    // The walk stops at the empty name and not at a zero code, because a record with value 0 is a
    // real entry in this table.
    for (const ParamNameEntry* e = g_asSxnValueNames; e->szName[0] != '\0'; ++e, ++values) {
        int32_t v = 0;
        ASSERT_EQ(ZNX_ParamValueDesc2Enum(&v, e->szName, nullptr), 0) << e->szName;
        const char* first = nullptr;
        if (v == 0)
            continue; // ZNX_IO_METHOD_WRITE: 0 renders as a number
        ASSERT_EQ(ZNX_ParamValueEnum2Desc(&first, static_cast<uint32_t>(v)), 0) << e->szName;
        int32_t again = 0;
        ASSERT_EQ(ZNX_ParamValueDesc2Enum(&again, first, nullptr), 0);
        EXPECT_EQ(again, v) << e->szName << " / " << first;
    }
    EXPECT_GE(values, 723u);
    size_t ops = 0;
    for (const ParamNameEntry* e = g_asSxnAcquireNames; e->ulId != 0; ++e)
        ++ops;
    size_t bits = 0;
    for (const ParamNameEntry* e = g_asSxnInterruptNames; e->ulId != 0; ++e)
        ++bits;
    EXPECT_EQ(ops, 19u);
    EXPECT_EQ(bits, 19u);
}

TEST(SxnIoMethod, QueryAnswersLinesOfAMethodOrTheMethodOfALine)
{
    const uint32_t methods[4] = {ZNX_IO_METHOD_BIT_SET, 0x04000000, ZNX_IO_METHOD_BIT_SET, 0x02000000};
    // A word with just a method asks for its lines, and no match still succeeds. A word with one
    // line bit asks for that line's method. Both together, two lines, or line bit 0x10 beyond the
    // four lines are refused. Zero asks for the levels, where 0xC100000A comes back without bit
    // 24.
    struct Case {
        uint32_t in;
        uint32_t levels;
        ZnxStatus status;
        uint32_t out;
    } cases[] = {
        {ZNX_IO_METHOD_BIT_SET, 0, 0, ZNX_IO_METHOD_BIT_SET | 0x5},
        {0x04000000, 0, 0, 0x04000000 | 0x2},
        {0x08000000, 0, 0, 0x08000000},
        {ZNX_IO_METHOD_BIT_SET | 1, 0, ZNX_STATUS_BAD_VALUE, 0},
        {0x2, 0, 0, 0x04000000 | 0x2},
        {0x3, 0, ZNX_STATUS_BAD_VALUE, 0},
        {0x10, 0, ZNX_STATUS_BAD_VALUE, 0},
        {0, 0xC100000A, 0, 0xC000000A},
    };
    for (const Case& c : cases) {
        uint32_t v = c.in;
        EXPECT_EQ(SXN_IoMethodQuery(methods, &v, c.levels, 4), c.status) << std::hex << c.in;
        // The output is compared on success alone; the zeros in the refused rows are fillers.
        if (c.status == 0) {
            EXPECT_EQ(v, c.out) << std::hex << c.in;
        }
    }
}

TEST(SxnIoMethod, StoreWritesSetAndClearOrTheMethodOfSelectedLines)
{
    uint32_t words[4] = {0x2000000, 0x2000000, 0x2000000, 0x2000000};
    ASSERT_EQ(SXN_IoMethodStore(words, 0x5, 4), 0); // method 0: write the levels
    EXPECT_EQ(words[0], ZNX_IO_METHOD_BIT_SET);
    EXPECT_EQ(words[1], ZNX_IO_METHOD_BIT_CLR);
    EXPECT_EQ(words[2], ZNX_IO_METHOD_BIT_SET);
    ASSERT_EQ(SXN_IoMethodStore(words, 0x10000000 | 0x2 | 0x100, 4), 0); // bits above n are ignored
    EXPECT_EQ(words[1], 0x10000000u);
    EXPECT_EQ(words[0], ZNX_IO_METHOD_BIT_SET);
    for (uint32_t bad : {0x03000000u, 0x07000000u, 0x0B000000u, 0x2E000000u, 0x3F000000u}) {
        EXPECT_EQ(SXN_IoMethodStore(words, bad | 0xF, 4), ZNX_STATUS_BAD_VALUE) << std::hex << bad;
        EXPECT_EQ(words[0], ZNX_IO_METHOD_BIT_SET) << "an invalid method changes no line";
    }
}

} // namespace
