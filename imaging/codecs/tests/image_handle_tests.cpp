// Handle-style image and text functions: wrapped and owned buffers, parameters, pointers, file names, file
// reading and writing through the dispatch (JPEG compressed first, LZW TIFF through RGB), font selection.
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <vector>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::reported;
using krttest::runTool;

namespace {

class ImageHandle : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-handle"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // A handle-style image of the given description (one strip as high as the image).
    static uint32_t frame(uint32_t type, uint32_t w, uint32_t h, void* buffer = nullptr, uint32_t size = 0)
    {
        uint32_t im = 0;
        EXPECT_EQ(0u, KRT_Image_Create(&im, size, buffer));
        EXPECT_EQ(0u, KRT_Image_ParameterSet(im, KRT_PARAM_TYPE, type));
        EXPECT_EQ(0u, KRT_Image_ParameterSet(im, KRT_PARAM_WIDTH, w));
        EXPECT_EQ(0u, KRT_Image_ParameterSet(im, KRT_PARAM_HEIGHT, h));
        return im;
    }
};

TEST_F(ImageHandle, CreateWrapsOrOwnsTheBuffer)
{
    // The caller's buffer: described 1 x 1 BGRX32, JPEG-capable, locked and not owned; destroying leaves it.
    std::vector<uint8_t> mine(64 * 48, 0x5A);
    uint32_t wrapped = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&wrapped, 0, mine.data()));
    const tKRT_Image& w = *rec(wrapped);
    EXPECT_EQ(KRT_BGRX32, w.uiType);
    EXPECT_EQ(1u, w.uiWidth);
    EXPECT_EQ(1u, w.uiHeight);
    EXPECT_EQ(1u, w.uiStripLines);
    ASSERT_NE(nullptr, w.psJpeg);
    EXPECT_EQ(mine.data(), w.pData);
    EXPECT_EQ(mine.data(), w.psJpeg->pData);
    EXPECT_EQ(1u, KRT_Image_FlagsGet(wrapped, KRT_FLAG_LOCKED));
    EXPECT_EQ(1u, KRT_Image_FlagsGet(wrapped, KRT_FLAG_NOT_OWNED));
    EXPECT_EQ(0u, KRT_Image_Destroy(wrapped));
    EXPECT_EQ(0x5A, mine[100]); // still ours (ASan would see a free of a vector's storage)

    // A buffer of 1000 bytes the image owns (pixels and compressed data share it, freed once).
    uint32_t owned = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&owned, 1000, nullptr));
    EXPECT_NE(nullptr, data(owned));
    EXPECT_EQ(data(owned), rec(owned)->psJpeg->pData);
    EXPECT_EQ(1u, KRT_Image_FlagsGet(owned, KRT_FLAG_LOCKED));
    EXPECT_EQ(0u, KRT_Image_FlagsGet(owned, KRT_FLAG_NOT_OWNED));
    EXPECT_EQ(0u, KRT_Image_Buffer_Free(owned));
    EXPECT_EQ(nullptr, data(owned));
    EXPECT_EQ(0u, KRT_Image_Destroy(owned));

    uint32_t bare = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&bare, 0, nullptr));
    EXPECT_EQ(nullptr, data(bare));
    ASSERT_EQ(0u, KRT_Image_Create(&owned, 1000, nullptr));
    EXPECT_EQ(0u, KRT_Image_Destroy(owned)); // freed with the image (ASan reports a leak otherwise)
}

TEST_F(ImageHandle, ParametersPointersFlagsAndNames)
{
    const uint32_t im = frame(KRT_Y8, 640, 1);
    ASSERT_EQ(0u, KRT_Image_ParameterSet(im, KRT_PARAM_HEIGHT, 480));
    uint32_t value = 0;
    EXPECT_EQ(0u, KRT_Image_ParameterGet(im, KRT_PARAM_STRIP_LINES, &value));
    EXPECT_EQ(480u, value);
    EXPECT_EQ(0u, KRT_Image_ParameterGet(im, KRT_PARAM_BYTES_PER_LINE, &value));
    EXPECT_EQ(640u, value);
    // A check that fails is the result of a get.
    KRT_image_set_parameter(im, KRT_PARAM_WIDTH, 70000);
    EXPECT_EQ(0x10050000u, KRT_Image_ParameterGet(im, KRT_PARAM_WIDTH, &value));
    EXPECT_EQ(70000u, value);
    KRT_image_set_parameter(im, KRT_PARAM_WIDTH, 640);
    // Image_Check gives the first check's status and makes the strip the height.
    KRT_image_set_parameter(im, KRT_PARAM_STRIP_LINES, 3);
    EXPECT_EQ(0u, KRT_Image_Check(im));
    EXPECT_EQ(480u, KRT_get_lines_this_strip(im));

    // Data pointers by ids 100 and 1103; any other id is refused and changes nothing.
    std::vector<uint8_t> buffer(640 * 480);
    for (uint32_t id : {100u, 1103u}) {
        void* p = nullptr;
        EXPECT_EQ(0u, KRT_Image_ParameterPtrSet(im, id, buffer.data() + id));
        EXPECT_EQ(0u, KRT_Image_ParameterPtrGet(im, id, &p));
        EXPECT_EQ(buffer.data() + id, p);
    }
    KRT_image_set_ptr(im, KRT_PTR_DATA, nullptr);
    const uint8_t* cmap = rec(im)->pCmap;
    EXPECT_EQ(0x10030000u, KRT_Image_ParameterPtrSet(im, 101, buffer.data()));
    EXPECT_EQ(cmap, rec(im)->pCmap);
    void* p = nullptr;
    EXPECT_EQ(0x10030000u, KRT_Image_ParameterPtrGet(im, 101, &p));
    EXPECT_TRUE(reported("KRT_Image_ParameterPtrSet", 0x10030000u, ""));
    // A failed set is passed on.
    EXPECT_EQ(0x10040000u, KRT_Image_ParameterPtrSet(40000, 100, buffer.data()));

    // Flags: a set followed by a failing check gives the check's status.
    EXPECT_EQ(0u, KRT_Image_FlagsSet(im, KRT_FLAG_LZW, 1));
    EXPECT_EQ(1u, KRT_Image_FlagsGet(im, KRT_FLAG_LZW));
    KRT_image_set_parameter(im, KRT_PARAM_HEIGHT, 70000);
    EXPECT_EQ(0x10050000u, KRT_Image_FlagsSet(im, KRT_FLAG_LZW, 0));
    KRT_image_set_parameter(im, KRT_PARAM_HEIGHT, 480);

    // File names by id.
    char name[512] = {};
    EXPECT_EQ(0u, KRT_Image_FilenameSet(im, KRT_FILENAME_IN, "in.bmp"));
    EXPECT_EQ(0u, KRT_Image_FilenameSet(im, KRT_FILENAME_OUT, "out.tif"));
    EXPECT_EQ(0u, KRT_Image_FilenameGet(im, KRT_FILENAME_IN, name));
    EXPECT_STREQ("in.bmp", name);
    EXPECT_EQ(0u, KRT_Image_FilenameGet(im, KRT_FILENAME_OUT, name));
    EXPECT_STREQ("out.tif", name);
    EXPECT_EQ(0x10030000u, KRT_Image_FilenameSet(im, 1100, "x"));
    EXPECT_EQ(0x10030000u, KRT_Image_FilenameGet(im, 1103, name));
    EXPECT_EQ(0x10040000u, KRT_Image_FilenameGet(40000, KRT_FILENAME_IN, name));
}

TEST_F(ImageHandle, FilesThroughTheDispatch)
{
    const uint32_t rgb = frame(KRT_RGB24, 32, 16, nullptr, 32 * 16 * 3);
    for (uint32_t i = 0; i < 32 * 16 * 3; ++i)
        data(rgb)[i] = uint8_t((i / 3) * 7 + (i % 3) * 80);

    // JPEG from an image without JPEG data: compressed first, djpeg decodes the file.
    KRT_Image_FilenameSet(rgb, KRT_FILENAME_OUT, path("a.jpg").c_str());
    ASSERT_EQ(0u, KRT_Image_FileWrite(rgb, KRT_FILE_JPEG));
    EXPECT_EQ(KRT_FILE_JPEG, KRT_image_find_file_format(path("a.jpg").c_str()));
    const auto djpeg = runTool(std::string(KRT_DJPEG) + " -pnm " + quoted(path("a.jpg")) + " > /dev/null");
    EXPECT_EQ(0, djpeg.exitCode) << djpeg.out;
    // Read back through the dispatch; an image holding JPEG data writes its data as they are.
    uint32_t back = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&back, 0, nullptr));
    KRT_Image_FilenameSet(back, KRT_FILENAME_IN, path("a.jpg").c_str());
    ASSERT_EQ(0u, KRT_Image_FileRead(back));
    EXPECT_EQ(1u, KRT_Image_FlagsGet(back, KRT_FLAG_JPEG));
    KRT_Image_FilenameSet(back, KRT_FILENAME_OUT, path("b.jpg").c_str());
    ASSERT_EQ(0u, KRT_Image_FileWrite(back, KRT_FILE_JPEG));
    EXPECT_EQ(readFile(path("a.jpg")), readFile(path("b.jpg")));

    // LZW TIFF goes through an RGB copy; the image itself is unchanged.
    const uint32_t grey = frame(KRT_Y8, 8, 4, nullptr, 32);
    for (uint32_t i = 0; i < 32; ++i)
        data(grey)[i] = uint8_t(i * 8);
    KRT_Image_FlagsSet(grey, KRT_FLAG_LZW, 1);
    KRT_Image_FilenameSet(grey, KRT_FILENAME_OUT, path("g.tif").c_str());
    ASSERT_EQ(0u, KRT_Image_FileWrite(grey, KRT_FILE_TIFF));
    EXPECT_EQ(KRT_Y8, KRT_image_get_parameter(grey, KRT_PARAM_TYPE));
    uint32_t tiff = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&tiff, 0, nullptr));
    KRT_Image_FilenameSet(tiff, KRT_FILENAME_IN, path("g.tif").c_str());
    ASSERT_EQ(0u, KRT_Image_FileRead(tiff));
    EXPECT_EQ(KRT_RGB24, KRT_image_get_parameter(tiff, KRT_PARAM_TYPE));
    EXPECT_EQ(1u, KRT_Image_FlagsGet(tiff, KRT_FLAG_LZW));
    EXPECT_EQ(4u, KRT_get_height(tiff));
    EXPECT_EQ(8 * 9, data(tiff)[3 * 9]);

    // BMP, EPS and raw data as they are; unknown formats refused.
    const struct {
        uint32_t format;
        const char* name;
        uint32_t detected;
    } plain[] = {{KRT_FILE_BMP, "g.bmp", KRT_FILE_BMP},
                 {KRT_FILE_EPS, "g.eps", KRT_FILE_EPS},
                 {KRT_FILE_RAW, "g.raw", 0}};
    KRT_Image_FlagsSet(grey, KRT_FLAG_LZW, 0);
    for (const auto& c : plain) {
        KRT_Image_FilenameSet(grey, KRT_FILENAME_OUT, path(c.name).c_str());
        ASSERT_EQ(0u, KRT_Image_FileWrite(grey, c.format));
        EXPECT_EQ(c.detected, KRT_image_find_file_format(path(c.name).c_str()));
    }
    EXPECT_EQ(32u, readFile(path("g.raw")).size());
    EXPECT_EQ(0x10070000u, KRT_Image_FileWrite(grey, 7));
}

TEST_F(ImageHandle, TextFontSelections)
{
    const uint32_t im = frame(KRT_RGB24, 64, 24, nullptr, 64 * 24 * 3);
    std::memset(data(im), 0, 64 * 24 * 3);
    const struct {
        uint32_t selection;
        uint32_t font;
        uint32_t status;
    } cases[] = {{0, 0, 0},           {517, 1, 0},         {2, 2, 0},
                 {1, 0, 0x10070001u}, {3, 0, 0x10070003u}, {70005, 0, 0x10070000u + (70005 % 65536)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        std::memset(data(im), 0, 64 * 24 * 3);
        EXPECT_EQ(c.status, KRT_Draw_Text(im, "A", c.selection, 2, 2, 1, 15));
        if (c.status) {
            EXPECT_TRUE(reported("KRT_Draw_Text", c.status, "Unsupported font selection."));
            continue;
        }
        // The same pixels as the drawing function with the chosen font.
        const Bytes drawn(data(im), data(im) + 64 * 24 * 3);
        std::memset(data(im), 0, 64 * 24 * 3);
        ASSERT_EQ(0u, KRT_draw_text(im, "A", c.font, 2, 2, 1, 15));
        EXPECT_EQ(Bytes(data(im), data(im) + 64 * 24 * 3), drawn);
        EXPECT_NE(Bytes(64 * 24 * 3, 0), drawn);
    }
}

} // namespace
