// Strip-wise operations after a failed strip, and writers into a caller's fixed output buffer.
#include "krt_convert.h"
#include "krt_process.h"
#include "krt_test_support.h"

using krttest::KrtTest;
using krttest::reported;

namespace {

using Op = uint32_t (*)(uint32_t, uint32_t, uint32_t);

struct NamedOp {
    const char* name;
    Op op;
};

// The operations that keep a process-wide strip state between calls.
const NamedOp kStripOps[] = {
    {"KRT_convert_to_RGBX32", KRT_convert_to_RGBX32}, {"KRT_convert_to_XBGR32", KRT_convert_to_XBGR32},
    {"KRT_convert_to_XRGB32", KRT_convert_to_XRGB32}, {"KRT_convert_to_RGB15", KRT_convert_to_RGB15},
    {"KRT_convert_to_RGB16", KRT_convert_to_RGB16},   {"KRT_convert_to_paletted", KRT_convert_to_paletted}};

class StripStates : public KrtTest {
protected:
    // An RGB24 image with data and, for the paletted conversion, a generated map.
    static uint32_t source(uint32_t width, uint32_t height, uint32_t stripLines)
    {
        // The buffer holds the whole image; the generation runs over it as one strip.
        const uint32_t h = makeImage(KRT_RGB24, width, height);
        for (uint32_t i = 0; i < KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES); ++i)
            data(h)[i] = uint8_t(i * 37);
        KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 0);
        EXPECT_EQ(0u, KRT_cmap_generate(h, 16, KRT_STRIP_PROCESS));
        KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, stripLines);
        return h;
    }
};

TEST_F(StripStates, AFailedStripLeavesTheOperationReadyForTheNextImage)
{
    for (const NamedOp& c : kStripOps) {
        SCOPED_TRACE(c.name);
        // The first image fails on its first strip of several: it has no data.
        const uint32_t broken = source(5, 20, 8);
        KRT_image_free_data(broken);
        const uint32_t out = KRT_image_create();
        EXPECT_EQ(0x10050000u, c.op(broken, out, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported(std::string(c.name) + "_1_strip", 0x10050000u, "No image data"));

        // Another image of another size: the output is set up afresh and gets every line.
        const uint32_t next = source(3, 2, 2);
        ASSERT_EQ(0u, c.op(next, out, KRT_STRIP_PROCESS));
        EXPECT_EQ(3u, KRT_get_width(out));
        EXPECT_EQ(2u, KRT_get_height(out));
        KRT_image_destroy(broken);
        KRT_image_destroy(next);
        KRT_image_destroy(out);
    }
}

TEST_F(StripStates, AFailedColourMapStripLeavesTheGenerationReadyForTheNextImage)
{
    const uint32_t broken = makeImage(KRT_Y8, 4, 20, 1, 8);
    KRT_image_free_data(broken);
    KRT_image_set_parameter(broken, KRT_PARAM_CMAP_SIZE, 0);
    EXPECT_EQ(0x10050000u, KRT_cmap_generate(broken, 16, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_cmap_generate_1_strip", 0x10050000u, "No image data"));

    const uint32_t next = makeImage(KRT_Y8, 4, 2);
    std::memset(data(next), 200, 8);
    KRT_image_set_parameter(next, KRT_PARAM_CMAP_SIZE, 0);
    ASSERT_EQ(0u, KRT_cmap_generate(next, 16, KRT_STRIP_PROCESS));
    EXPECT_EQ(0xC8C8C8u, KRT_cmap_get_RGB_colour(next, 0));
    EXPECT_EQ(8u, KRT_cmap_get_occurrences(next, 200));
}

// What a writer may place in a caller's fixed buffer: the lines of the strip the buffer is described for.
class FixedOutputs : public KrtTest {
protected:
    // A locked output on a buffer of exactly the bytes its description needs (AddressSanitizer sees any byte
    // written past it).
    uint32_t fixedOutput(uint32_t type, uint32_t width, uint32_t lines)
    {
        const uint32_t h = makeImage(type, width, lines);
        buffer_.assign(KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES), 0xEE);
        KRT_image_free_data(h);
        KRT_image_set_ptr(h, KRT_PTR_DATA, buffer_.data());
        KRT_image_set_flags(h, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
        return h;
    }
    bool untouched() const
    {
        for (uint8_t b : buffer_)
            if (b != 0xEE)
                return false;
        return true;
    }
    std::vector<uint8_t> buffer_;
};

TEST_F(FixedOutputs, ImagesLargerThanTheBufferAreRefused)
{
    const struct {
        const char* name;
        Op op;
        uint32_t from;
        const char* reporter = nullptr; // the name the refusal is reported under, when not the call's
    } cases[] = {
        {"KRT_image_copy", [](uint32_t i, uint32_t o, uint32_t) { return KRT_image_copy(i, o); }, KRT_RGB24},
        {"KRT_convert_to_Y8", KRT_convert_to_Y8, KRT_RGB24},
        {"KRT_convert_to_RGB24", KRT_convert_to_RGB24, KRT_Y8},
        {"KRT_convert_to_BGR24", KRT_convert_to_BGR24, KRT_RGB24},
        {"KRT_convert_to_BGRX32", KRT_convert_to_BGRX32, KRT_RGB24},
        {"KRT_convert_to_Y16", KRT_convert_to_Y16, KRT_RGB24},
        {"KRT_convert_to_RGBX32", KRT_convert_to_RGBX32, KRT_RGB24},
        {"KRT_convert_to_XBGR32", KRT_convert_to_XBGR32, KRT_RGB24},
        {"KRT_convert_to_XRGB32", KRT_convert_to_XRGB32, KRT_RGB24},
        {"KRT_convert_to_RGB15", KRT_convert_to_RGB15, KRT_RGB24},
        {"KRT_convert_to_RGB16", KRT_convert_to_RGB16, KRT_RGB24},
        {"KRT_convert_to_paletted", KRT_convert_to_paletted, KRT_RGB24},
        {"KRT_convert_to_DIB_w31",
         [](uint32_t i, uint32_t o, uint32_t mode) { return KRT_convert_to_DIB_w31(i, o, 0, mode); },
         KRT_RGB24, "KRT_convert_to_DIB_w31_1_strip"},
        {"KRT_IP_Frame_to_Field",
         [](uint32_t i, uint32_t o, uint32_t) { return KRT_IP_Frame_to_Field(i, o, 1); }, KRT_Y8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t in = makeImage(c.from, 16, 8);
        std::memset(data(in), 0x55, KRT_image_get_parameter(in, KRT_PARAM_TOTAL_BYTES));
        KRT_image_set_parameter(in, KRT_PARAM_CMAP_SIZE, 0);
        ASSERT_EQ(0u, KRT_cmap_generate(in, 16, KRT_STRIP_PROCESS));
        // Room for one line of four grey pixels.
        const uint32_t out = fixedOutput(KRT_Y8, 4, 1);
        EXPECT_EQ(0x10070000u, c.op(in, out, KRT_STRIP_PROCESS));
        EXPECT_TRUE(reported(c.reporter ? c.reporter : c.name, 0x10070000u,
                             "Image larger than the output's fixed buffer"));
        EXPECT_TRUE(untouched());
        EXPECT_EQ(buffer_.data(), data(out)); // still the caller's
        // The refused output keeps the description of its buffer: a second try is measured against it again.
        EXPECT_EQ(4u, KRT_get_width(out));
        EXPECT_EQ(1u, KRT_get_height(out));
        EXPECT_EQ(0x10070000u, c.op(in, out, KRT_STRIP_PROCESS));
        EXPECT_TRUE(untouched());
        KRT_image_destroy(in);
        KRT_image_destroy(out);
    }
}

TEST_F(FixedOutputs, AStripLongerThanTheBufferIsRefusedMidImage)
{
    // The output is set up for strips of 2 lines; the caller then hands a strip of 8 (its buffer holds 8).
    const uint32_t in = makeImage(KRT_RGB24, 4, 16, 1, 8);
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 2);
    const uint32_t out = fixedOutput(KRT_RGBX32, 4, 2);
    ASSERT_EQ(0u, KRT_convert_to_RGBX32(in, out, KRT_STRIP_PROCESS));
    KRT_image_set_parameter(in, KRT_PARAM_STRIP_LINES, 8);
    EXPECT_EQ(0x10070000u, KRT_convert_to_RGBX32(in, out, KRT_STRIP_PROCESS));
    EXPECT_TRUE(reported("KRT_convert_to_RGBX32_1_strip", 0x10070000u,
                         "Image larger than the output's fixed buffer"));
}

TEST_F(FixedOutputs, ImagesThatFitAreWrittenInPlace)
{
    const uint32_t in = makeImage(KRT_Y8, 4, 3);
    std::memset(data(in), 9, 12);
    const uint32_t out = fixedOutput(KRT_RGB24, 4, 3);
    ASSERT_EQ(0u, KRT_convert_to_RGB24(in, out, KRT_STRIP_PROCESS));
    EXPECT_EQ(buffer_.data(), data(out));
    EXPECT_EQ(9, buffer_.back());
    // A smaller image fits too; the buffer is then described for that image.
    std::memset(data(in), 7, 12);
    ASSERT_EQ(0u, KRT_image_copy(in, out));
    EXPECT_EQ(7, buffer_[11]);
    EXPECT_EQ(9, buffer_[12]);
    EXPECT_EQ(12u, KRT_image_get_parameter(out, KRT_PARAM_TOTAL_BYTES));
}

} // namespace
