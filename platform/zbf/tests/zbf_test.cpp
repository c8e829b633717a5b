// Tests of the buffer descriptions: creation as the callers create them, items and their reuse.
#include "zbf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exists only to give Create a handler that is not null.
void ignoreEvents(ZBF_HANDLE, uint32_t, uintptr_t) {}

// Ties a description to a test's scope. The constructor uses EXPECT because googletest's ASSERT
// macros return from the function and cannot be used in a constructor. If creation fails the
// handle stays null, which the destructor passes on without harm.
struct Description {
    ZBF_HANDLE handle = nullptr;
    Description() { EXPECT_EQ(ZBF_BufferCreate(&handle, 3, 0, 0, nullptr), ZBF_OK); }
    ~Description() { ZBF_BufferDestroy(&handle); }
};

TEST(ZbfCreate, AcceptsTheCallersArgumentsAndDestroysCleanly)
{
    ZBF_HANDLE a = nullptr, b = nullptr, c = nullptr;
    // The three calls differ only in the last argument: a literal 0, a real function and nullptr
    // must all be accepted.
    ASSERT_EQ(ZBF_BufferCreate(&a, 3, 0, 0, 0), ZBF_OK);             // image class
    ASSERT_EQ(ZBF_BufferCreate(&b, 3, 0, 0, &ignoreEvents), ZBF_OK); // display library
    ASSERT_EQ(ZBF_BufferCreate(&c, 3, 0, 0, nullptr), ZBF_OK);       // image converter
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(ZBF_BufferDestroy(&a), ZBF_OK);
    EXPECT_EQ(a, nullptr);
    ZBF_BufferDestroy(&b);
    ZBF_BufferDestroy(&c);

    // Destroying what was never created is harmless.
    ZBF_HANDLE never = nullptr;
    EXPECT_EQ(ZBF_BufferDestroy(&never), ZBF_OK);
    EXPECT_EQ(ZBF_BufferDestroy(nullptr), ZBF_OK);
}

TEST(ZbfCreate, RefusesOtherModesAndNullOutput)
{
    // A value that is not null and is never followed. Only with such a start does the null check
    // below prove that Create clears the output even when it refuses the mode.
    ZBF_HANDLE h = reinterpret_cast<ZBF_HANDLE>(0x1);
    EXPECT_EQ(ZBF_BufferCreate(&h, 1, 0, 0, nullptr), ZBF_ERR_INVALID_MODE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZBF_BufferCreate(&h, 3, 7, 0, nullptr), ZBF_ERR_INVALID_MODE);
    EXPECT_EQ(ZBF_BufferCreate(nullptr, 3, 0, 0, nullptr), ZBF_ERR_NULL_POINTER);
}

TEST(ZbfItems, KeepTheirValuesUntilSetAgain)
{
    Description d;
    // The method and the arrangement are written as numbers, not with the header's names, so the
    // test also pins their values: 0x109 is bilinear and 0x10A is RG.
    const uint32_t width = 640, height = 480, format = 0xC0022629, method = 0x109, colour = 0x10A;
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_WIDTH, &width), ZBF_OK);
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_HEIGHT, &height), ZBF_OK);
    // Must come before the two Bayer items, since setting the format resets them.
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_DST_FORMAT, &format), ZBF_OK);
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_BAYDEC, &method), ZBF_OK);
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_BAYCOL, &colour), ZBF_OK);
    // Re-describing the geometry leaves the Bayer items alone.
    const uint32_t narrower = 320;
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_WIDTH, &narrower), ZBF_OK);

    // The last two items were never set and must read as 0; the width must be the second value,
    // 320, not 640.
    const struct {
        uint32_t item;
        uint32_t expected;
    } cases[] = {{ZBF_BUFF_WIDTH, 320},     {ZBF_BUFF_HEIGHT, 480},    {ZBF_DST_FORMAT, format},
                 {ZBF_BUFF_BAYDEC, method}, {ZBF_BUFF_BAYCOL, colour}, {ZBF_BUFF_PACKED_OFFSET, 0},
                 {ZBF_BUFF_STRIDE, 0}};
    for (const auto& c : cases) {
        // A filler that no item here holds, so a Get that reported success without writing would
        // be noticed, also where 0 is expected.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(ZBF_BufferParameterGet(d.handle, c.item, &v), ZBF_OK) << c.item;
        EXPECT_EQ(v, c.expected) << "item " << c.item;
    }

    // A new format (even the same one again) clears the Bayer items: they were set for the old one.
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_DST_FORMAT, &format), ZBF_OK);
    for (uint32_t item : {ZBF_BUFF_BAYDEC, ZBF_BUFF_BAYCOL}) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(ZBF_BufferParameterGet(d.handle, item, &v), ZBF_OK);
        EXPECT_EQ(v, 0u) << "item " << item;
    }
}

TEST(ZbfItems, StrideOfSixtyFourBitsIsReadAsItsLowHalfAndGetWritesFourBytes)
{
    Description d;
    // Set reads the first four bytes, which on a little-endian machine are the low half: 1920,
    // with the upper half left unread.
    const uint64_t stride64 = 1920; // the image class's 64-bit stride
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_STRIDE, &stride64), ZBF_OK);
    // Twice the size Get may write, filled with 0xAB. Bytes 0 to 3 must hold the stride and bytes
    // 4 to 7 must keep the filler; a longer write would run over whatever follows a caller's
    // 32-bit variable.
    unsigned char out[8];
    std::memset(out, 0xAB, sizeof out);
    ASSERT_EQ(ZBF_BufferParameterGet(d.handle, ZBF_BUFF_STRIDE, out), ZBF_OK);
    uint32_t got;
    std::memcpy(&got, out, 4);
    EXPECT_EQ(got, 1920u);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(out[i], 0xAB) << "byte " << i << " written";

    const uint32_t stride32 = 2560; // the display library's 32-bit stride
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_STRIDE, &stride32), ZBF_OK);
    ASSERT_EQ(ZBF_BufferParameterGet(d.handle, ZBF_BUFF_STRIDE, &got), ZBF_OK);
    EXPECT_EQ(got, 2560u);
}

TEST(ZbfItems, AddressIsTheValueArgumentItself)
{
    Description d;
    unsigned char pixels[16];
    // The array is passed as it is, where the other items take a pointer to a variable holding the
    // value. The address is read back with Describe, since Get refuses it.
    ASSERT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_ADDRESS, pixels), ZBF_OK);
    ZBF_DESCRIPTION snapshot{};
    ASSERT_EQ(ZBF_BufferDescribe(d.handle, &snapshot), ZBF_OK);
    EXPECT_EQ(snapshot.address, pixels);
    // A 64-bit address does not fit the 32-bit result: refused rather than cut.
    uint32_t v = 0;
    EXPECT_EQ(ZBF_BufferParameterGet(d.handle, ZBF_BUFF_ADDRESS, &v), ZBF_ERR_NOT_READABLE);
}

TEST(ZbfItems, RefusesBadHandlesItemsAndValues)
{
    Description d;
    const uint32_t v = 5;
    uint32_t out = 0;
    // Three of these lie just outside what is accepted: 0x409 and 0x50A continue the series of
    // methods and arrangements by one step, and 4 is one more than the largest packed offset. The
    // format is far outside its range.
    const uint32_t badMethod = 0x409, badColour = 0x50A, badFormat = 0x12345678, badOffset = 4;
    EXPECT_EQ(ZBF_BufferParameterSet(nullptr, ZBF_BUFF_WIDTH, &v), ZBF_ERR_INVALID_HANDLE);
    EXPECT_EQ(ZBF_BufferParameterGet(nullptr, ZBF_BUFF_WIDTH, &out), ZBF_ERR_INVALID_HANDLE);
    // 5 falls in the gap between the stride (4) and the format (7). The value pointer must not be
    // null here, because Set checks it before the item and would report that instead.
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, 5, &v), ZBF_ERR_UNKNOWN_ITEM);
    EXPECT_EQ(ZBF_BufferParameterGet(d.handle, 99, &out), ZBF_ERR_UNKNOWN_ITEM);
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_WIDTH, nullptr), ZBF_ERR_NULL_POINTER);
    EXPECT_EQ(ZBF_BufferParameterGet(d.handle, ZBF_BUFF_WIDTH, nullptr), ZBF_ERR_NULL_POINTER);
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_BAYDEC, &badMethod), ZBF_ERR_INVALID_VALUE);
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_BAYCOL, &badColour), ZBF_ERR_INVALID_VALUE);
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_DST_FORMAT, &badFormat), ZBF_ERR_INVALID_VALUE);
    EXPECT_EQ(ZBF_BufferParameterSet(d.handle, ZBF_BUFF_PACKED_OFFSET, &badOffset), ZBF_ERR_INVALID_VALUE);
    // A refused value leaves the previous one.
    EXPECT_EQ(ZBF_BufferParameterGet(d.handle, ZBF_BUFF_BAYDEC, &out), ZBF_OK);
    // The method was never set in this test, so the previous value is 0.
    EXPECT_EQ(out, 0u);

    // A destroyed handle is no longer followed.
    ZBF_HANDLE gone = nullptr;
    ASSERT_EQ(ZBF_BufferCreate(&gone, 3, 0, 0, nullptr), ZBF_OK);
    // Destroy clears only the variable it is given, so a second copy is needed to hold the stale
    // handle. Both calls below must refuse it, and the second Destroy must not free the memory
    // again.
    ZBF_HANDLE copy = gone;
    ZBF_BufferDestroy(&gone);
    EXPECT_EQ(ZBF_BufferParameterSet(copy, ZBF_BUFF_WIDTH, &v), ZBF_ERR_INVALID_HANDLE);
    EXPECT_EQ(ZBF_BufferDestroy(&copy), ZBF_ERR_INVALID_HANDLE);
}

} // namespace
