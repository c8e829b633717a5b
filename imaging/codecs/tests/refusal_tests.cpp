// A copy copies or refuses, and a refused call changes nothing: copies and same-type conversions over the
// three kinds of buffer (the library's, a caller's with its size, a caller's without), and refusals of each
// kind with a plain output and with a JPEG output holding compressed data. Every caller's buffer ends at an
// inaccessible page.
#include "guarded_buffer.h"
#include "krt_bayer.h"
#include "krt_convert.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_stream.h"
#include "krt_test_support.h"
#include "vh_testing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using krttest::GuardedBuffer;
using krttest::KrtTest;

namespace {

class Refusals : public KrtTest {
protected:
    std::vector<std::unique_ptr<GuardedBuffer>> buffers_;

    GuardedBuffer& buffer(size_t bytes)
    {
        buffers_.push_back(std::make_unique<GuardedBuffer>(bytes));
        return *buffers_.back();
    }

    // A handle-style image of the given kind of buffer, described as a picture of varied pixels.
    enum class Kind { Library, CallersWithSize, CallersWithoutSize, HandleLibrary, LibraryStrip };
    uint32_t picture(Kind kind, uint32_t type, uint32_t width, uint32_t height, uint8_t seed)
    {
        uint32_t h = 0;
        const size_t bytes = size_t(width) * height * 4 + 64;
        switch (kind) {
        case Kind::Library:
            h = krttest::describedImage(type, width, height);
            break;
        case Kind::CallersWithSize: {
            GuardedBuffer& b = buffer(bytes);
            EXPECT_EQ(0u, KRT_Image_Create(&h, uint32_t(b.size()), b.data()));
            break;
        }
        case Kind::CallersWithoutSize: {
            GuardedBuffer& b = buffer(bytes);
            EXPECT_EQ(0u, KRT_Image_Create(&h, 0, b.data()));
            break;
        }
        case Kind::HandleLibrary:
            EXPECT_EQ(0u, KRT_Image_Create(&h, uint32_t(bytes), nullptr));
            break;
        case Kind::LibraryStrip: // a buffer of the library's holding a strip of a quarter of the lines
            h = krttest::describedImage(type, width, height, 1, height / 4 ? height / 4 : 1);
            break;
        }
        if (kind != Kind::Library && kind != Kind::LibraryStrip) {
            EXPECT_EQ(0u, KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, type));
            EXPECT_EQ(0u, KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, width));
            EXPECT_EQ(0u, KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, height));
        }
        uint8_t* p = data(h);
        const uint32_t filled = kind == Kind::LibraryStrip
                                    ? rec(h)->uiStripBytes
                                    : KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES);
        for (uint32_t i = 0; i < filled; ++i)
            p[i] = uint8_t(seed + i * 7 + i / 13);
        return h;
    }

    // The picture's lines equal in both images, pixel for pixel.
    static bool samePixels(uint32_t a, uint32_t b)
    {
        const tKRT_Image* x = rec(a);
        const tKRT_Image* y = rec(b);
        if (!x->pData || !y->pData || x->uiType != y->uiType || x->uiWidth != y->uiWidth ||
            x->uiHeight != y->uiHeight)
            return false;
        // A line's pixels: its bytes less the alignment's padding (a mosaic holds a byte or two a pixel).
        const size_t line = x->uiBytesPerLine - x->uiPadding;
        if (y->uiBytesPerLine - y->uiPadding != line)
            return false;
        for (uint32_t row = 0; row < x->uiHeight; ++row)
            if (std::memcmp(x->pData + size_t(row) * x->uiBytesPerLine,
                            y->pData + size_t(row) * y->uiBytesPerLine, line) != 0)
                return false;
        return true;
    }

    // A JPEG image holding the compressed data of a small grey picture.
    uint32_t jpegWithData()
    {
        const uint32_t grey = krttest::describedImage(KRT_Y8, 16, 16);
        for (uint32_t i = 0; i < 256; ++i)
            data(grey)[i] = uint8_t(i);
        const uint32_t jpeg = KRT_JPEG_image_create();
        EXPECT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
        KRT_image_destroy(grey);
        return jpeg;
    }
};

// The copies, and the conversions into grey that copy a grey input.
std::vector<std::pair<const char*, std::function<uint32_t(uint32_t, uint32_t)>>> copiesOfGrey()
{
    return {
        {"KRT_image_copy", [](uint32_t i, uint32_t o) { return KRT_image_copy(i, o); }},
        {"KRT_IP_Image_Copy", [](uint32_t i, uint32_t o) { return KRT_IP_Image_Copy(i, o); }},
        {"KRT_convert_to_Y8",
         [](uint32_t i, uint32_t o) { return KRT_convert_to_Y8(i, o, KRT_STRIP_PROCESS); }},
        {"KRT_image_convert",
         [](uint32_t i, uint32_t o) { return KRT_image_convert(i, o, KRT_Y8, 0, KRT_STRIP_PROCESS); }},
        {"KRT_IP_Image_Convert",
         [](uint32_t i, uint32_t o) { return KRT_IP_Image_Convert(i, o, KRT_Y8, 0); }},
    };
}

// What a caller sees of an image: its description, its buffer and bytes, its compressed data.
struct Seen {
    tKRT_Image record;
    std::vector<uint8_t> pixels;
    const uint8_t* jpegData = nullptr;
    uint32_t jpegLength = 0;
    std::vector<uint8_t> compressed;

    explicit Seen(uint32_t h)
    {
        const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
        record = *im;
        if (im->pData)
            pixels.assign(im->pData, im->pData + im->uiStripBytes);
        if (im->psJpeg) {
            jpegData = im->psJpeg->pData;
            jpegLength = im->psJpeg->uiDataLength;
            if (jpegData)
                compressed.assign(jpegData, jpegData + jpegLength);
        }
    }
    bool operator==(const Seen& o) const
    {
        const tKRT_Image& a = record;
        const tKRT_Image& b = o.record;
        return a.uiType == b.uiType && a.uiWidth == b.uiWidth && a.uiHeight == b.uiHeight &&
               a.uiDepth == b.uiDepth && a.uiStripLines == b.uiStripLines &&
               a.uiBytesPerLine == b.uiBytesPerLine && a.uiFlags == b.uiFlags && a.pData == b.pData &&
               a.uiDataWidth == b.uiDataWidth && a.uiCmapSize == b.uiCmapSize && a.uiFrame == b.uiFrame &&
               std::string(a.szInFileName) == b.szInFileName && pixels == o.pixels &&
               jpegData == o.jpegData && jpegLength == o.jpegLength && compressed == o.compressed;
    }
};

TEST_F(Refusals, CopiesAndSameTypeConversionsCopyOverEveryKindOfBuffer)
{
    const auto ops = copiesOfGrey();
    const Kind kinds[] = {Kind::Library, Kind::CallersWithSize, Kind::CallersWithoutSize,
                          Kind::HandleLibrary};
    for (const auto& op : ops)
        for (Kind from : kinds)
            for (Kind to : kinds) {
                SCOPED_TRACE(std::string(op.first) + " from kind " + std::to_string(int(from)) + " to kind " +
                             std::to_string(int(to)));
                const uint32_t in = picture(from, KRT_Y8, 21, 9, 3);
                const uint32_t out = picture(to, KRT_Y8, 21, 9, 100);
                ASSERT_EQ(0u, op.second(in, out));
                EXPECT_TRUE(samePixels(in, out));
                KRT_Image_Destroy(in);
                KRT_Image_Destroy(out);
            }
}

// A copy's output takes the line alignment the input asks of outputs: each line's pixels are copied, not the
// padding, for every type whatever bytes a pixel takes in a line (the mosaics' lines hold one or two a
// pixel).
TEST_F(Refusals, CopiesGiveEveryLineItsPixelsWhateverTheOutputsLineAlignment)
{
    const uint32_t types[] = {KRT_Y8, KRT_BGR24, KRT_RGGB32, KRT_RGGB64};
    for (uint32_t type : types)
        for (uint32_t outAlignment : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", output alignment " +
                         std::to_string(outAlignment));
            const uint32_t in = krttest::describedImage(type, 17, 7, 4);
            KRT_image_set_parameter(in, KRT_PARAM_OUT_ALIGNMENT, outAlignment);
            uint8_t* p = data(in);
            for (uint32_t i = 0; i < rec(in)->uiStripBytes; ++i)
                p[i] = uint8_t(i * 7 + 1);
            const uint32_t out = KRT_image_create();
            ASSERT_EQ(0u, KRT_image_copy(in, out));
            EXPECT_EQ(outAlignment, KRT_image_get_parameter(out, KRT_PARAM_ALIGNMENT));
            EXPECT_TRUE(samePixels(in, out));
            KRT_image_destroy(in);
            KRT_image_destroy(out);
        }
}

// A copy between a JPEG image holding compressed data and an image of every kind of buffer, both ways: it
// copies (the picture, or the compressed data between JPEG images) or refuses and leaves the output as it
// was.
TEST_F(Refusals, CopiesBetweenAJpegImageAndEveryKindOfBufferCopyOrChangeNothing)
{
    const auto ops = copiesOfGrey();
    const Kind kinds[] = {Kind::Library, Kind::CallersWithSize, Kind::CallersWithoutSize,
                          Kind::HandleLibrary};
    for (const auto& op : ops)
        for (Kind kind : kinds)
            for (bool intoJpeg : {false, true}) {
                SCOPED_TRACE(std::string(op.first) +
                             (intoJpeg ? " into a JPEG image from kind " : " from a JPEG image into kind ") +
                             std::to_string(int(kind)));
                const uint32_t jpeg = jpegWithData();
                const uint32_t plain = picture(kind, KRT_Y8, 16, 16, 100);
                const uint32_t in = intoJpeg ? plain : jpeg, out = intoJpeg ? jpeg : plain;
                const Seen before(out);
                const uint32_t st = op.second(in, out);
                if (st > 0xFFFF) {
                    EXPECT_TRUE(Seen(out) == before) << "refused with " << std::hex << st;
                } else if (intoJpeg) {
                    EXPECT_TRUE(samePixels(in, out));
                }
                KRT_Image_Destroy(in);
                KRT_Image_Destroy(out);
            }
    // Between two JPEG images the compressed data are copied, and decompress as the input's do.
    const uint32_t a = jpegWithData();
    const uint32_t b = jpegWithData();
    ASSERT_EQ(0u, KRT_image_copy(a, b));
    const uint32_t back = KRT_image_create();
    EXPECT_EQ(0u, KRT_JPEG_decompress(b, back));
    KRT_image_destroy(back);
    KRT_image_destroy(a);
    KRT_image_destroy(b);
}

TEST_F(Refusals, ARefusedCallChangesNeitherAPlainNorAJpegOutput)
{
    // An input described beyond its buffer: a caller's 48 bytes for a 16 by 16 picture.
    GuardedBuffer& small = buffer(48);
    uint32_t beyond = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&beyond, uint32_t(small.size()), small.data()));
    KRT_Image_ParameterSet(beyond, KRT_PARAM_TYPE, KRT_RGB24);
    KRT_Image_ParameterSet(beyond, KRT_PARAM_WIDTH, 16);
    KRT_Image_ParameterSet(beyond, KRT_PARAM_HEIGHT, 16);
    GuardedBuffer& smallGrey = buffer(48);
    uint32_t beyondGrey = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&beyondGrey, uint32_t(smallGrey.size()), smallGrey.data()));
    KRT_Image_ParameterSet(beyondGrey, KRT_PARAM_TYPE, KRT_Y8);
    KRT_Image_ParameterSet(beyondGrey, KRT_PARAM_WIDTH, 16);
    KRT_Image_ParameterSet(beyondGrey, KRT_PARAM_HEIGHT, 16);
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 12, 8, 9);
    const tKRT_Roi outside{40, 40, 8, 8};
    using Op = std::function<uint32_t(uint32_t)>;
    const std::vector<std::pair<const char*, Op>> refusals = {
        {"KRT_convert_to_BGR24",
         [&](uint32_t o) { return KRT_convert_to_BGR24(beyond, o, KRT_STRIP_PROCESS); }},
        {"KRT_convert_to_Y8", [&](uint32_t o) { return KRT_convert_to_Y8(beyond, o, KRT_STRIP_PROCESS); }},
        {"KRT_image_convert",
         [&](uint32_t o) {
             return KRT_image_convert(beyond, o, KRT_BGRX32, KRT_FLAG_FIELD, KRT_STRIP_PROCESS);
         }},
        {"KRT_image_convert (dithering)",
         [&](uint32_t o) {
             return KRT_image_convert(grey, o, KRT_RGB15, KRT_FLAG_DITHER, KRT_STRIP_PROCESS);
         }},
        {"KRT_IP_Image_Convert", [&](uint32_t o) { return KRT_IP_Image_Convert(beyond, o, KRT_Y8, 0); }},
        {"KRT_IP_threshold_grayscale",
         [&](uint32_t o) { return KRT_IP_threshold_grayscale(beyondGrey, o, 10, 200, KRT_STRIP_PROCESS); }},
        {"KRT_IP_mirror (input beyond its buffer)",
         [&](uint32_t o) { return KRT_IP_mirror(beyond, o, &outside, KRT_STRIP_PROCESS); }},
        {"KRT_IP_mirror (region outside)",
         [&](uint32_t o) { return KRT_IP_mirror(grey, o, &outside, KRT_STRIP_PROCESS); }},
        {"KRT_image_copy", [&](uint32_t o) { return KRT_image_copy(beyond, o); }},
        {"KRT_IP_Image_Copy", [&](uint32_t o) { return KRT_IP_Image_Copy(beyond, o); }},
    };
    for (const auto& refusal : refusals) {
        for (bool jpeg : {false, true}) {
            SCOPED_TRACE(std::string(refusal.first) + (jpeg ? " into a JPEG image" : " into a plain image"));
            const uint32_t out = jpeg ? jpegWithData() : picture(Kind::Library, KRT_BGRX32, 5, 4, 50);
            const Seen before(out);
            EXPECT_GT(refusal.second(out), 0xFFFFu);
            EXPECT_TRUE(Seen(out) == before);
            if (jpeg) {
                // The picture still decompresses.
                const uint32_t back = KRT_image_create();
                EXPECT_EQ(0u, KRT_JPEG_decompress(out, back));
                KRT_image_destroy(back);
            }
            KRT_image_destroy(out);
        }
    }
}

TEST_F(Refusals, RefusedReadsLeaveTheirImageAsItWas)
{
    vhtest::ScopedTempDir dir("krt-refusals");
    const std::string damaged = dir.str() + "/damaged.jpg";
    krttest::writeFile(damaged, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01, 0x02});
    // A read of a file that is no picture.
    {
        const uint32_t h = picture(Kind::Library, KRT_BGR24, 6, 5, 7);
        KRT_image_set_infilename(h, damaged.c_str());
        const Seen before(h);
        EXPECT_GT(KRT_Image_FileRead(h), 0xFFFFu);
        EXPECT_TRUE(Seen(h) == before);
        KRT_image_destroy(h);
    }
    // ... into a handle-style image that holds no buffer: none is left on it.
    {
        uint32_t h = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&h, 0, nullptr));
        KRT_image_set_infilename(h, damaged.c_str());
        const Seen before(h);
        EXPECT_GT(KRT_Image_FileRead(h), 0xFFFFu);
        EXPECT_TRUE(Seen(h) == before);
        EXPECT_EQ(nullptr, KRT_image_get_ptr(h, KRT_PTR_DATA));
        KRT_Image_Destroy(h);
    }
    // Compressed data in memory that are no picture.
    {
        const uint32_t h = jpegWithData();
        const Seen before(h);
        const std::vector<uint8_t> bytes = krttest::readFile(damaged);
        std::vector<uint8_t> copy(bytes);
        EXPECT_GT(KRT_JPEG_buffer_read(h, copy.data(), uint32_t(copy.size())), 0xFFFFu);
        EXPECT_TRUE(Seen(h) == before);
        KRT_image_destroy(h);
    }
}

// Reads and decodes that find the fault part-way through a cut or damaged file: an image of the library's
// keeps its picture, its buffer and its compressed data; one that held no buffer is left without one.
TEST_F(Refusals, ReadsThatFailPartWayLeaveTheImageAsItWas)
{
    vhtest::ScopedTempDir dir("krt-partway");
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    const std::string base = dir.str() + "/good";
    std::vector<std::pair<std::string, krttest::Bytes>> damaged;
    for (const auto& [format, name] : {std::pair<uint32_t, const char*>{KRT_FILE_BMP, "BMP"},
                                       {KRT_FILE_EPS, "EPS"},
                                       {KRT_FILE_TIFF, "TIFF"}}) {
        KRT_image_set_outfilename(grey, base.c_str());
        ASSERT_EQ(0u, KRT_image_write(grey, 0, format, KRT_STRIP_PROCESS)) << name;
        krttest::Bytes bytes = krttest::readFile(base);
        bytes.resize(bytes.size() * 3 / 4); // cut inside the pixels
        damaged.emplace_back(name, bytes);
    }
    // A JPEG file whose scan runs into a marker nobody knows: refused after the scan was read.
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
    KRT_image_set_outfilename(jpeg, base.c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(jpeg));
    krttest::Bytes stream = krttest::readFile(base);
    stream.insert(stream.end() - 2, {0xFF, 0x01});
    damaged.emplace_back("JPEG", stream);
    for (const auto& [name, bytes] : damaged) {
        const std::string path = dir.str() + "/damaged";
        krttest::writeFile(path, bytes);
        for (int target = 0; target < 3; ++target) {
            SCOPED_TRACE(name + " into target " + std::to_string(target));
            uint32_t h = 0;
            if (target == 0)
                h = picture(Kind::Library, KRT_BGR24, 6, 5, 7);
            else if (target == 1)
                h = jpegWithData();
            else
                ASSERT_EQ(0u, KRT_Image_Create(&h, 0, nullptr));
            KRT_image_set_infilename(h, path.c_str());
            const Seen before(h);
            EXPECT_GT(KRT_Image_FileRead(h), 0xFFFFu);
            EXPECT_TRUE(Seen(h) == before);
            KRT_Image_Destroy(h);
        }
    }
    // A scan whose second half is no Huffman code (all ones): a decode breaks off part-way.
    {
        const uint32_t cut = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_image_copy(jpeg, cut));
        auto* scan = static_cast<uint8_t*>(KRT_image_get_ptr(cut, KRT_PTR_JPEG_DATA));
        const uint32_t length = KRT_image_get_parameter(cut, KRT_PARAM_JPEG_LENGTH);
        for (uint32_t i = length / 2 & ~1u; i + 1 < length; i += 2) {
            scan[i] = 0xFF;
            scan[i + 1] = 0x00;
        }
        const uint32_t out = picture(Kind::Library, KRT_Y8, 24, 16, 9);
        const Seen before(out);
        EXPECT_GT(KRT_JPEG_decompress(cut, out), 0xFFFFu);
        EXPECT_TRUE(Seen(out) == before);
        const uint32_t blocks = picture(Kind::Library, KRT_Y8, 8, 8, 3);
        const Seen blocksBefore(blocks);
        EXPECT_GT(KRT_Huffman_decode_1_strip(cut, blocks), 0xFFFFu);
        EXPECT_TRUE(Seen(blocks) == blocksBefore);
    }
}

// Operations whose last step refuses (an output's room, a second output, the lines a whole-image call reads)
// decide it before the first output changes.
TEST_F(Refusals, RefusalsFoundLateInACallChangeNoOutput)
{
    // The encoder into a handle-style image on a caller's buffer of a given size, too small for the scan.
    {
        const uint32_t noisy = picture(Kind::Library, KRT_Y8, 64, 64, 1);
        for (uint32_t i = 0; i < 64 * 64; ++i)
            data(noisy)[i] = uint8_t((i * 2654435761u) >> 13);
        GuardedBuffer& room = buffer(600);
        std::memset(room.data(), 0x5A, room.size());
        uint32_t jpeg = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&jpeg, uint32_t(room.size()), room.data()));
        const Seen before(jpeg);
        EXPECT_GT(KRT_JPEG_compress(noisy, jpeg), 0xFFFFu);
        EXPECT_TRUE(Seen(jpeg) == before);
        for (size_t i = 0; i < room.size(); ++i)
            ASSERT_EQ(0x5A, room.data()[i]) << "byte " << i;
    }
    // A conversion into 16-bit grey keeps the output's own data width: one no 16-bit grey image can have
    // (left from the output's earlier picture) refuses before the output is described.
    {
        const uint32_t colour = picture(Kind::Library, KRT_RGB24, 6, 10, 3);
        const uint32_t out = picture(Kind::Library, KRT_BGR24, 6, 22, 50);
        KRT_image_set_parameter(out, KRT_PARAM_DATA_WIDTH, 24);
        const Seen before(out);
        EXPECT_GT(KRT_convert_to_Y16(colour, out, KRT_STRIP_PROCESS), 0xFFFFu);
        EXPECT_TRUE(Seen(out) == before);
    }
    using Op = std::function<uint32_t(uint32_t)>;
    const std::vector<std::pair<const char*, Op>> rows = {
        {"KRT_cmap_generate (16-bit samples of fewer than 8 bits)",
         [&](uint32_t) {
             const uint32_t y16 = makeImage(KRT_Y16, 8, 4, 1, 0, 4);
             const Seen was(y16);
             const uint32_t st = KRT_cmap_generate(y16, 16, KRT_STRIP_PROCESS);
             EXPECT_TRUE(Seen(y16) == was);
             return st;
         }},
        {"KRT_IP_histogram_generate (lines beyond the buffer)",
         [&](uint32_t) {
             GuardedBuffer& b = buffer(64);
             uint32_t h = 0;
             KRT_Image_Create(&h, uint32_t(b.size()), b.data());
             KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, KRT_Y8);
             KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, 16);
             KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, 16);
             KRT_Image_ParameterSet(h, KRT_PARAM_STRIP_LINES, 4);
             tKRT_Histogram histogram;
             const Seen was(h);
             const uint32_t st = KRT_IP_histogram_generate(h, &histogram, KRT_STRIP_PROCESS);
             EXPECT_TRUE(Seen(h) == was);
             return st;
         }},
        {"KRT_IP_ShadingCorrection_Generate (a gain too large for its buffer)",
         [&](uint32_t o) {
             const uint32_t black = makeImage(KRT_Y16, 8, 8, 1, 0, 12);
             const uint32_t white = makeImage(KRT_Y16, 8, 8, 1, 0, 12);
             GuardedBuffer& small = buffer(16);
             uint32_t gain = 0;
             KRT_Image_Create(&gain, uint32_t(small.size()), small.data());
             return KRT_IP_ShadingCorrection_Generate(black, white, o, gain);
         }},
        {"KRT_IP_Bayer_Convert_to_BGRX32 (a matrix on an odd width)",
         [&](uint32_t o) {
             static const KRT_MATRIX3x3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
             const uint32_t mosaic = makeImage(KRT_RGGB32, 5, 4);
             return KRT_IP_Bayer_Convert_to_BGRX32(mosaic, o, KRT_BAYER_BILINEAR, &identity, 0,
                                                   KRT_BAYER_RGGB);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        const uint32_t out = picture(Kind::Library, KRT_BGRX32, 6, 4, 50);
        const Seen before(out);
        EXPECT_GT(row.second(out), 0xFFFFu);
        EXPECT_TRUE(Seen(out) == before);
    }
}

// Every reader through each of its entries into every kind of output: a good file reads whole (also over a
// picture of another size and type), a cut one leaves the output as it was, and the next good read works.
TEST_F(Refusals, EveryReadEntryIntoEveryKindOfOutputReadsWholeOrChangesNothing)
{
    vhtest::ScopedTempDir dir("krt-entries");
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    struct Format {
        const char* name;
        uint32_t code;
    };
    const Format formats[] = {{"BMP", KRT_FILE_BMP}, {"EPS", KRT_FILE_EPS}, {"TIFF", KRT_FILE_TIFF}};
    using Entry = std::function<uint32_t(uint32_t, uint32_t)>;
    const std::vector<std::pair<const char*, Entry>> entries = {
        {"KRT_Image_FileRead", [](uint32_t h, uint32_t) { return KRT_Image_FileRead(h); }},
        {"KRT_image_read", [](uint32_t h, uint32_t) { return KRT_image_read(h, 0, KRT_STRIP_PROCESS); }},
        {"the format's own reader",
         [](uint32_t h, uint32_t f) {
             return f == KRT_FILE_BMP   ? KRT_read_BMP_file(h, KRT_STRIP_PROCESS)
                    : f == KRT_FILE_EPS ? KRT_read_EPS_file(h, KRT_STRIP_PROCESS)
                                        : KRT_read_TIFF_file(h, KRT_STRIP_PROCESS);
         }},
    };
    const Kind kinds[] = {Kind::Library, Kind::CallersWithSize, Kind::CallersWithoutSize, Kind::HandleLibrary,
                          Kind::LibraryStrip};
    for (const Format& format : formats) {
        const std::string good = dir.str() + "/good." + format.name;
        KRT_image_set_outfilename(grey, good.c_str());
        ASSERT_EQ(0u, KRT_image_write(grey, 0, format.code, KRT_STRIP_PROCESS)) << format.name;
        krttest::Bytes bytes = krttest::readFile(good);
        bytes.resize(bytes.size() * 3 / 4);
        const std::string cut = dir.str() + "/cut." + format.name;
        krttest::writeFile(cut, bytes);
        for (const auto& entry : entries)
            for (Kind kind : kinds) {
                SCOPED_TRACE(std::string(format.name) + " by " + entry.first + " into kind " +
                             std::to_string(int(kind)));
                const uint32_t h = picture(kind, KRT_BGR24, 24, 16, 7);
                KRT_image_set_infilename(h, good.c_str());
                ASSERT_EQ(0u, entry.second(h, format.code));
                ASSERT_EQ(24u, rec(h)->uiWidth);
                ASSERT_EQ(16u, rec(h)->uiHeight);
                for (uint32_t row = 0; row < 16; ++row)
                    ASSERT_EQ(0, std::memcmp(data(h) + size_t(row) * rec(h)->uiBytesPerLine,
                                             data(grey) + size_t(row) * 24, 24))
                        << "row " << row;
                KRT_image_set_infilename(h, cut.c_str());
                const Seen before(h);
                EXPECT_GT(entry.second(h, format.code), 0xFFFFu);
                EXPECT_TRUE(Seen(h) == before);
                KRT_image_set_infilename(h, good.c_str());
                EXPECT_EQ(0u, entry.second(h, format.code));
                KRT_Image_Destroy(h);
            }
    }
}

// The encoder into a caller's locked buffer of a given size: one that holds the stream exactly takes it (and
// it decompresses to the picture); one byte short or far too small refuses and keeps every byte it had.
TEST_F(Refusals, TheEncoderFillsACallersBufferThatFitsAndRefusesOneThatDoesNot)
{
    const uint32_t noisy = picture(Kind::Library, KRT_Y8, 64, 64, 1);
    for (uint32_t i = 0; i < 64 * 64; ++i)
        data(noisy)[i] = uint8_t((i * 2654435761u) >> 13);
    const uint32_t measure = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(noisy, measure));
    const uint32_t length = KRT_image_get_parameter(measure, KRT_PARAM_JPEG_LENGTH);
    const uint32_t expected = KRT_image_create();
    ASSERT_EQ(0u, KRT_JPEG_decompress(measure, expected));
    struct Row {
        const char* name;
        size_t bytes;
        bool fits;
    };
    const Row rows[] = {
        {"exactly", length + 2, true}, {"one byte short", length + 1, false}, {"far too small", 64, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuardedBuffer& room = buffer(row.bytes);
        std::memset(room.data(), 0x5A, room.size());
        uint32_t jpeg = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&jpeg, uint32_t(room.size()), room.data()));
        const Seen before(jpeg);
        const uint32_t st = KRT_JPEG_compress(noisy, jpeg);
        if (row.fits) {
            ASSERT_EQ(0u, st);
            EXPECT_EQ(room.data(), KRT_image_get_ptr(jpeg, KRT_PTR_JPEG_DATA));
            EXPECT_EQ(length, KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH));
            const uint32_t back = KRT_image_create();
            ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, back));
            EXPECT_TRUE(samePixels(back, expected));
        } else {
            EXPECT_GT(st, 0xFFFFu);
            EXPECT_TRUE(Seen(jpeg) == before);
            for (size_t i = 0; i < room.size(); ++i)
                ASSERT_EQ(0x5A, room.data()[i]) << "byte " << i;
        }
        KRT_Image_Destroy(jpeg);
    }
}

// MRAW and MJPEG frames into every kind of output: a frame reads whole; one cut short leaves the output as
// it was (an MJPEG index leaves it out); the good frame reads again after it.
TEST_F(Refusals, FramesOfMrawAndMjpegFilesReadWholeOrChangeNothing)
{
    vhtest::ScopedTempDir dir("krt-frames");
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    const std::string mrawFile = dir.str() + "/frames.mraw";
    {
        uint32_t m = 0;
        ASSERT_EQ(0u, KRT_MRAW_Create(&m, mrawFile.c_str()));
        ASSERT_EQ(0u, KRT_MRAW_ImageWrite(m, grey));
        ASSERT_EQ(0u, KRT_MRAW_ImageWrite(m, grey));
        ASSERT_EQ(0u, KRT_MRAW_Close(m));
    }
    const std::string mjpegFile = dir.str() + "/frames.mjpeg";
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
    {
        uint32_t m = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Create(&m, mjpegFile.c_str(), 0, 0));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(m, jpeg));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(m, jpeg));
        ASSERT_EQ(0u, KRT_MJPEG_Close(m));
    }
    const uint32_t decoded = KRT_image_create();
    ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, decoded));
    const Kind kinds[] = {Kind::Library, Kind::CallersWithSize, Kind::CallersWithoutSize,
                          Kind::HandleLibrary};
    for (bool mjpeg : {false, true}) {
        const std::string good = mjpeg ? mjpegFile : mrawFile;
        krttest::Bytes bytes = krttest::readFile(good);
        const std::string cut = dir.str() + (mjpeg ? "/cut.mjpeg" : "/cut.mraw");
        bytes.resize(bytes.size() - (mjpeg ? 40 : 100)); // the second frame cut short
        krttest::writeFile(cut, bytes);
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(mjpeg ? "MJPEG" : "MRAW") + " into kind " + std::to_string(int(kind)));
            // A frame of an MJPEG file goes into a JPEG image: the library's kind is one holding a picture.
            const uint32_t h =
                mjpeg && kind == Kind::Library ? jpegWithData() : picture(kind, KRT_BGR24, 24, 16, 7);
            uint32_t reader = 0;
            auto open = [&](const std::string& path) {
                return mjpeg ? KRT_MJPEG_Open(&reader, path.c_str()) : KRT_MRAW_Open(&reader, path.c_str());
            };
            auto read = [&](int32_t frame) {
                return mjpeg ? KRT_MJPEG_ImageRead(reader, h, frame) : KRT_MRAW_ImageRead(reader, h, frame);
            };
            auto close = [&] { return mjpeg ? KRT_MJPEG_Close(reader) : KRT_MRAW_Close(reader); };
            ASSERT_EQ(0u, open(cut));
            ASSERT_EQ(0u, read(1));
            if (mjpeg) {
                const uint32_t back = KRT_image_create();
                ASSERT_EQ(0u, KRT_JPEG_decompress(h, back));
                EXPECT_TRUE(samePixels(back, decoded));
            } else {
                EXPECT_TRUE(samePixels(h, grey));
            }
            const Seen before(h);
            if (mjpeg) {
                // The index holds whole frames only: the torn one is not there, and a read past the last
                // frame gives the last.
                EXPECT_GE(1u, read(2));
                const uint32_t back = KRT_image_create();
                ASSERT_EQ(0u, KRT_JPEG_decompress(h, back));
                EXPECT_TRUE(samePixels(back, decoded));
            } else {
                EXPECT_GT(read(2), 0xFFFFu);
                EXPECT_TRUE(Seen(h) == before);
            }
            EXPECT_GE(1u, read(1));
            EXPECT_EQ(0u, close());
            KRT_Image_Destroy(h);
        }
    }
}

// Files that claim the largest picture their format allows while holding a few bytes of it: each is refused
// through the file dispatch without the picture's buffer being made, and the image stays as it was.
TEST_F(Refusals, FilesClaimingHugePicturesAreRefusedAndChangeNothing)
{
    vhtest::ScopedTempDir dir("krt-huge");
    const uint32_t grey = picture(Kind::Library, KRT_BGR24, 32, 16, 5);
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
    const std::string base = dir.str() + "/huge";
    KRT_image_set_outfilename(jpeg, base.c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(jpeg));
    krttest::Bytes stream = krttest::readFile(base);
    // The frame header (SOF0): its height and width follow the marker, length and precision.
    bool patched = false;
    for (size_t i = 0; i + 8 < stream.size() && !patched; ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            stream[i + 5] = stream[i + 6] = stream[i + 7] = stream[i + 8] = 0xFF;
            patched = true;
        }
    ASSERT_TRUE(patched);
    KRT_image_set_outfilename(grey, base.c_str());
    ASSERT_EQ(0u, KRT_image_write(grey, 0, KRT_FILE_BMP, KRT_STRIP_PROCESS));
    krttest::Bytes bmp = krttest::readFile(base);
    for (int i = 18; i < 26; ++i) // width and height 65535
        bmp[size_t(i)] = (i % 4 < 2) ? 0xFF : 0x00;
    const std::pair<const char*, krttest::Bytes> files[] = {{"JPEG", stream}, {"BMP", bmp}};
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.str() + "/file";
        krttest::writeFile(path, bytes);
        for (Kind kind : {Kind::Library, Kind::HandleLibrary}) {
            SCOPED_TRACE(std::string(name) + " into kind " + std::to_string(int(kind)));
            const uint32_t h = picture(kind, KRT_BGR24, 6, 5, 7);
            KRT_image_set_infilename(h, path.c_str());
            const Seen before(h);
            EXPECT_GT(KRT_Image_FileRead(h), 0xFFFFu);
            EXPECT_TRUE(Seen(h) == before);
            KRT_Image_Destroy(h);
        }
    }
}

// The decoder into every kind of output: a whole scan gives the picture; one that breaks off part-way leaves
// the output described as it was (a buffer the library may replace keeps its bytes too), and the next decode
// works.
TEST_F(Refusals, DecodesIntoEveryKindOfOutputGiveThePictureOrLeaveTheDescription)
{
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
    const uint32_t expected = KRT_image_create();
    ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, expected));
    const uint32_t broken = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_image_copy(jpeg, broken));
    auto* scan = static_cast<uint8_t*>(KRT_image_get_ptr(broken, KRT_PTR_JPEG_DATA));
    const uint32_t length = KRT_image_get_parameter(broken, KRT_PARAM_JPEG_LENGTH);
    for (uint32_t i = length / 2 & ~1u; i + 1 < length; i += 2) {
        scan[i] = 0xFF;
        scan[i + 1] = 0x00;
    }
    for (Kind kind : {Kind::Library, Kind::CallersWithSize, Kind::CallersWithoutSize, Kind::HandleLibrary}) {
        SCOPED_TRACE("kind " + std::to_string(int(kind)));
        const uint32_t out = picture(kind, KRT_BGR24, 24, 16, 9);
        ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, out));
        EXPECT_TRUE(samePixels(out, expected));
        const Seen before(out);
        EXPECT_GT(KRT_JPEG_decompress(broken, out), 0xFFFFu);
        Seen after(out);
        if (kind != Kind::Library)
            after.pixels = before.pixels; // a buffer in place may hold what was written before the fault
        EXPECT_TRUE(after == before);
        ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, out));
        EXPECT_TRUE(samePixels(out, expected));
        KRT_Image_Destroy(out);
    }
}

// A JPEG stream read from memory into images whose compressed data lie in buffers of every kind: it is taken
// where it fits (and decompresses to the picture); a caller's buffer too small for its scan refuses, keeps
// its bytes and is never written past its end.
TEST_F(Refusals, StreamsReadFromMemoryFitTheirCompressedDataOrChangeNothing)
{
    vhtest::ScopedTempDir dir("krt-stream");
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
    const uint32_t expected = KRT_image_create();
    ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, expected));
    const std::string path = dir.str() + "/stream.jpg";
    KRT_image_set_outfilename(jpeg, path.c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(jpeg));
    const krttest::Bytes stream = krttest::readFile(path);
    struct Row {
        const char* name;
        std::function<uint32_t()> make;
        bool fits;
    };
    const Row rows[] = {
        {"a JPEG image holding data", [&] { return jpegWithData(); }, true},
        {"a handle-style image of the library's",
         [&] { return picture(Kind::HandleLibrary, KRT_Y8, 24, 16, 1); }, true},
        {"a caller's buffer of a given size",
         [&] { return picture(Kind::CallersWithSize, KRT_Y8, 24, 16, 1); }, true},
        {"a caller's buffer far too small",
         [&] {
             GuardedBuffer& b = buffer(16);
             std::memset(b.data(), 0x5A, b.size());
             uint32_t h = 0;
             EXPECT_EQ(0u, KRT_Image_Create(&h, uint32_t(b.size()), b.data()));
             return h;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t h = row.make();
        const Seen before(h);
        const uint32_t st = KRT_JPEG_buffer_read(h, stream.data(), uint32_t(stream.size()));
        if (row.fits) {
            ASSERT_EQ(0u, st);
            const uint32_t back = KRT_image_create();
            ASSERT_EQ(0u, KRT_JPEG_decompress(h, back));
            EXPECT_TRUE(samePixels(back, expected));
        } else {
            EXPECT_GT(st, 0xFFFFu);
            EXPECT_TRUE(Seen(h) == before);
        }
        KRT_Image_Destroy(h);
    }
}

// An image that held compressed data and then reads a picture from a file holds that picture: a copy of it
// copies the picture, not the compressed data it held before, over every kind of buffer.
TEST_F(Refusals, APictureReadOverCompressedDataIsWhatTheImageHolds)
{
    vhtest::ScopedTempDir dir("krt-over-jpeg");
    const uint32_t grey = picture(Kind::Library, KRT_Y8, 24, 16, 5);
    const std::string path = dir.str() + "/picture.tif";
    KRT_image_set_outfilename(grey, path.c_str());
    ASSERT_EQ(0u, KRT_image_write(grey, 0, KRT_FILE_TIFF, KRT_STRIP_PROCESS));
    for (Kind kind : {Kind::CallersWithSize, Kind::CallersWithoutSize, Kind::HandleLibrary}) {
        SCOPED_TRACE("kind " + std::to_string(int(kind)));
        const uint32_t h = picture(kind, KRT_BGRX32, 24, 16, 1);
        ASSERT_EQ(0u, KRT_JPEG_compress(grey, h));
        KRT_image_set_infilename(h, path.c_str());
        ASSERT_EQ(0u, KRT_Image_FileRead(h));
        const uint32_t copy = KRT_image_create();
        ASSERT_EQ(0u, KRT_image_copy(h, copy));
        EXPECT_TRUE(samePixels(copy, grey));
        KRT_Image_Destroy(h);
    }
}

} // namespace
