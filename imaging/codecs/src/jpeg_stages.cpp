// The staged JPEG decoder: the scan Huffman-decoded into a block image, the blocks put in natural order with
// absolute DCs, inverse transformed into samples, and laid out as a Y8 or YUV422 raster (4:2:0 chroma lines
// doubled). Each stage writes a whole image of its own, which callers may inspect between the stages.
#include "image_view.h"
#include "jpeg_internal.h"
#include "output_guard.h"
#include "staged_pixels.h"
#include "temp_image.h"

#include <cstring>

using namespace krtjpeg;

namespace {

constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);

// Blocks of an MCU and their components (0 luminance, 1 Cb, 2 Cr) by block-image type.
struct BlockLayout {
    int perMcu;
    int mcuWidth, mcuHeight;
    int component[6];
};

bool blockLayout(uint32_t type, BlockLayout& l)
{
    switch (type) {
    case KRT_JPEG_STAGE_100:
        l = {1, 8, 8, {0}};
        return true;
    case KRT_JPEG_STAGE_101:
        l = {4, 16, 8, {0, 0, 1, 2}};
        return true;
    case KRT_JPEG_STAGE_102:
        l = {6, 16, 16, {0, 0, 0, 0, 1, 2}};
        return true;
    default:
        return false;
    }
}

// Blocks are 32-bit coefficients read and written in place: a buffer of them starts on a 4-byte boundary.
uint32_t blocksAligned(const char* routine, const tKRT_Image& im)
{
    if (reinterpret_cast<uintptr_t>(im.pData) % alignof(int32_t) != 0)
        return krt::fail(routine, kUnsupported, "Block data must start on a 4-byte boundary");
    return 0;
}

// Describes out like in (type, size, one strip covering the image, the JPEG tables when both are JPEG
// images) and gives it fresh data; the compressed data stay with in. With `staged`, the data are staged for a
// stage that may still fail part-way (its caller commits them); without, they are the output's at once.
uint32_t prepareOutput(uint32_t in, uint32_t out, uint32_t type, uint32_t width, uint32_t height,
                       const char* routine, krt::StagedPixels* staged = nullptr)
{
    tKRT_Image* o = krt::record(out);
    if (!o)
        return krt::fail(routine, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
    if (uint32_t st = krt::requireDistinct(routine, {in}, {out}))
        return st;
    // A buffer that stays in place must take blocks of 32-bit coefficients: refused before it is described.
    if (krt::fixedBuffer(*o))
        if (uint32_t st = blocksAligned(routine, *o))
            return st;
    krt::FixedBufferCheck buffer(*o);
    if (uint32_t st = KRT_image_copy_parameters(in, out))
        return st;
    o->uiFlags &= ~KRT_FLAG_JPEG;
    o->uiNumFrames = 1;
    KRT_image_set_parameter(out, KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(out, KRT_PARAM_WIDTH, width);
    KRT_image_set_parameter(out, KRT_PARAM_HEIGHT, height);
    KRT_image_set_parameter(out, KRT_PARAM_STRIP_LINES, height);
    if (uint32_t st = KRT_image_check(out))
        return krt::fail(routine, st, "Corrupt image");
    if (buffer.outgrown())
        return krt::fail(routine, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Image larger than the output's fixed buffer");
    if (staged)
        return staged->begin(out);
    KRT_image_free_data(out);
    if (uint32_t st = KRT_image_malloc_a_strip(out))
        return st;
    return blocksAligned(routine, *o);
}

// What prepareOutput would refuse of a stage's output, decided before the first stage of a chain writes
// anything: the output the same image as its input, or a caller's buffer not aligned for blocks or too small
// for the picture (described as `jpeg` describes its stages: its line alignment, the given type and size).
uint32_t outputWouldTake(uint32_t jpeg, uint32_t in, uint32_t out, uint32_t type, uint32_t width,
                         uint32_t height, const char* routine)
{
    const tKRT_Image* o = krt::record(out);
    if (!o)
        return krt::fail(routine, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
    if (uint32_t st = krt::requireDistinct(routine, {in}, {out}))
        return st;
    if (!krt::fixedBuffer(*o))
        return 0;
    if (uint32_t st = blocksAligned(routine, *o))
        return st;
    krt::TempImage scratch;
    if (!scratch.ok())
        return scratch.handle();
    if (uint32_t st = KRT_image_copy_parameters(jpeg, scratch.handle()))
        return st;
    KRT_image_set_parameter(scratch.handle(), KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(scratch.handle(), KRT_PARAM_WIDTH, width);
    KRT_image_set_parameter(scratch.handle(), KRT_PARAM_HEIGHT, height);
    KRT_image_set_parameter(scratch.handle(), KRT_PARAM_STRIP_LINES, height);
    if (uint32_t st = KRT_image_check(scratch.handle()))
        return krt::fail(routine, st, "Corrupt image");
    if (krt::fixedBufferTooSmall(*o, krt::record(scratch.handle())->uiStripBytes))
        return krt::fail(routine, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Image larger than the output's fixed buffer");
    return 0;
}

// The block image's blocks: MCU after MCU from the data start; false when its data cannot hold them.
int32_t* blocksOf(const tKRT_Image& im, const BlockLayout& l, uint64_t& count)
{
    const uint64_t mcus = uint64_t(im.uiWidth / l.mcuWidth) * (im.uiStripLines / l.mcuHeight);
    count = mcus * l.perMcu;
    if (!im.pData || count * 64 * 4 > uint64_t(im.uiBytesPerLine) * im.uiStripLines)
        return nullptr;
    return reinterpret_cast<int32_t*>(im.pData);
}

// Checks a later stage's input: a block image of a known type, whole MCUs, with data.
uint32_t stageInput(uint32_t handle, const char* routine, tKRT_Image*& im, BlockLayout& l)
{
    im = krt::record(handle);
    if (!im)
        return krt::fail(routine, krt::status(KRT_ERR_INVALID_HANDLE), "Input image does not exist");
    if (!blockLayout(im->uiType, l))
        return krt::fail(routine, kUnsupported, "Unsupported image format");
    if (im->uiType == KRT_JPEG_STAGE_102 && im->uiStripLines % 16 != 0)
        return krt::fail(routine, kUnsupported,
                         "For YUV 4:1:1 JPEG decoding, strip must be multiple of 16 lines");
    if (im->uiWidth % l.mcuWidth != 0 || im->uiStripLines % l.mcuHeight != 0 ||
        im->uiStripLines > im->uiHeight)
        return krt::fail(routine, kUnsupported, "Block image must hold whole MCUs");
    uint64_t count;
    if (!blocksOf(*im, l, count))
        return krt::fail(routine, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (uint32_t st = krt::checkView(routine, *im))
        return st;
    return blocksAligned(routine, *im);
}

// A later stage's input and output: the input checked, the output described (type, or the input's when 0)
// and given data, and both sets of blocks.
struct Stage {
    tKRT_Image* in = nullptr;
    tKRT_Image* out = nullptr;
    BlockLayout l{};
    const int32_t* from = nullptr;
    int32_t* to = nullptr;
    uint64_t count = 0;
};

uint32_t openStage(uint32_t hIn, uint32_t hOut, uint32_t outType, const char* routine, bool needsTables,
                   Stage& s)
{
    if (uint32_t st = stageInput(hIn, routine, s.in, s.l))
        return st;
    if (needsTables && !s.in->psJpeg)
        return krt::fail(routine, kNotJpeg, "Not a JPEG image"); // the quantisation tables travel with it
    if (uint32_t st = prepareOutput(hIn, hOut, outType ? outType : s.in->uiType, s.in->uiWidth,
                                    s.in->uiStripLines, routine))
        return st;
    s.in = krt::record(hIn);
    s.out = krt::record(hOut);
    s.from = blocksOf(*s.in, s.l, s.count);
    s.to = reinterpret_cast<int32_t*>(s.out->pData);
    return 0;
}

} // namespace

extern "C" {

static uint32_t huffmanDecodeStrip(uint32_t hJpeg, uint32_t hBlocks)
{
    static const char* const kName = "KRT_Huffman_decode_1_strip";
    tKRT_Image* a = krt::record(hJpeg);
    if (!a || !a->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (a->uiType != KRT_Y8 && a->uiType != KRT_YUV422 && a->uiType != KRT_JPEG_STAGE_106)
        return krt::fail(kName, kUnsupported, "Unsupported image type");
    // Bytes the image does not claim are no picture of it: whatever its buffer holds is not decoded.
    if (uint32_t st = requireClaimedData(kName, *a))
        return st;
    if (!a->psJpeg->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (uint32_t st = requireHeldData(kName, *a))
        return st;
    if (a->uiWidth == 0 || a->uiHeight == 0 || a->uiWidth > 65535 || a->uiHeight > 65535)
        return krt::fail(kName, kUnsupported, "Image size not supported by JPEG");
    int layout;
    if (uint32_t st = scanLayout(*a, kName, layout))
        return st;
    const uint32_t type = KRT_JPEG_STAGE_100 + uint32_t(layout);
    BlockLayout l{};
    blockLayout(type, l);
    const uint32_t cols = (a->uiWidth + l.mcuWidth - 1) / l.mcuWidth;
    const uint32_t rows = (a->uiHeight + l.mcuHeight - 1) / l.mcuHeight;
    // Every block takes at least two bits: a scan too short for the size is refused before allocating.
    if (uint64_t(cols) * rows * l.perMcu * 2 > uint64_t(a->psJpeg->uiDataLength) * 8 + 64)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_STATE),
                         "Compressed data too short for the image size");
    // A scan that breaks off part-way leaves the block image as it was: the blocks are staged.
    krt::StagedPixels blocks;
    if (uint32_t st =
            prepareOutput(hJpeg, hBlocks, type, cols * l.mcuWidth, rows * l.mcuHeight, kName, &blocks))
        return st;
    tKRT_Image* b = krt::record(hBlocks);
    std::memset(blocks.data(), 0, size_t(b->uiBytesPerLine) * b->uiStripLines);
    if (uint32_t st = huffmanBlocks(*a, layout, cols, rows, reinterpret_cast<int32_t*>(blocks.data()), kName))
        return st;
    blocks.commit();
    return 0;
}

static uint32_t izzStrip(uint32_t hIn, uint32_t hOut)
{
    Stage st;
    if (uint32_t status = openStage(hIn, hOut, 0, "KRT_JPEG_izz_1_strip", false, st))
        return status;
    int32_t predictor[3] = {0, 0, 0};
    for (uint64_t b = 0; b < st.count; ++b) {
        const int32_t* zig = st.from + b * 64;
        int32_t* nat = st.to + b * 64;
        int32_t& p = predictor[st.l.component[b % st.l.perMcu]];
        p += zig[0];
        nat[0] = p;
        for (int n = 1; n < 64; ++n)
            nat[n] = zig[kNatural[n]];
    }
    return 0;
}

static uint32_t idctStrip(uint32_t hIn, uint32_t hOut)
{
    Stage st;
    if (uint32_t status = openStage(hIn, hOut, 0, "KRT_JPEG_IDCT_1_strip", true, st))
        return status;
    uint16_t q[3][64];
    for (int c = 0; c < 3; ++c)
        naturalTable(*st.in->psJpeg, c, q[c]);
    for (uint64_t b = 0; b < st.count; ++b)
        idct8x8(st.from + b * 64, q[st.l.component[b % st.l.perMcu]], st.to + b * 64);
    return 0;
}

static uint32_t blockToRasterStrip(uint32_t hBlocks, uint32_t hRaster)
{
    static const char* const kName = "KRT_JPEG_block_to_raster_1_strip";
    const tKRT_Image* probe = krt::record(hBlocks);
    const bool grey = probe && probe->uiType == KRT_JPEG_STAGE_100;
    Stage st;
    if (uint32_t status = openStage(hBlocks, hRaster, grey ? KRT_Y8 : KRT_YUV422, kName, false, st))
        return status;
    const tKRT_Image* in = st.in;
    const tKRT_Image* out = st.out;
    const BlockLayout& l = st.l;
    const uint64_t count = st.count;
    const int32_t* blocks = st.from;
    const uint32_t cols = in->uiWidth / l.mcuWidth;
    const size_t stride = out->uiBytesPerLine;
    for (uint64_t b = 0; b < count; ++b) {
        const int32_t* s = blocks + b * 64;
        const uint64_t mcu = b / l.perMcu;
        const int k = int(b % l.perMcu);
        uint8_t* corner = out->pData + size_t(mcu / cols) * l.mcuHeight * stride +
                          size_t(mcu % cols) * l.mcuWidth * (grey ? 1 : 2);
        if (grey) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    corner[y * stride + x] = uint8_t(s[8 * y + x] + 128);
            continue;
        }
        if (l.component[k] == 0) {
            // Luminance blocks fill the MCU's 8 x 8 quadrants left to right, then top to bottom.
            uint8_t* at = corner + size_t(k / 2) * 8 * stride + size_t(k % 2) * 16;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    at[y * stride + 2 * x] = uint8_t(s[8 * y + x] + 128);
            continue;
        }
        // Each chroma sample serves a pixel pair; 4:2:0 rows serve two lines.
        const int repeat = l.mcuHeight / 8;
        uint8_t* at = corner + (l.component[k] == 1 ? 1 : 3);
        for (int y = 0; y < 8; ++y)
            for (int r = 0; r < repeat; ++r)
                for (int x = 0; x < 8; ++x)
                    at[(size_t(y) * repeat + r) * stride + 4 * x] = uint8_t(s[8 * y + x] + 128);
    }
    return 0;
}

KRT_API uint32_t KRT_Huffman_decode_1_strip(uint32_t hJpeg, uint32_t hBlocks)
{
    return krt::keepOnRefusal({hBlocks}, {hJpeg, hBlocks},
                              [&] { return huffmanDecodeStrip(hJpeg, hBlocks); });
}

KRT_API uint32_t KRT_JPEG_izz_1_strip(uint32_t hIn, uint32_t hOut)
{
    return krt::keepOnRefusal({hOut}, {hIn, hOut}, [&] { return izzStrip(hIn, hOut); });
}

KRT_API uint32_t KRT_JPEG_IDCT_1_strip(uint32_t hIn, uint32_t hOut)
{
    return krt::keepOnRefusal({hOut}, {hIn, hOut}, [&] { return idctStrip(hIn, hOut); });
}

KRT_API uint32_t KRT_JPEG_block_to_raster_1_strip(uint32_t hBlocks, uint32_t hRaster)
{
    return krt::keepOnRefusal({hRaster}, {hBlocks, hRaster},
                              [&] { return blockToRasterStrip(hBlocks, hRaster); });
}

KRT_API uint32_t KRT_JPEG_decompress_1_strip(uint32_t hJpeg, uint32_t hStage1, uint32_t hStage2,
                                             uint32_t hStage3, uint32_t hDestination)
{
    return krt::keepOnRefusal(
        {hStage1, hStage2, hStage3, hDestination}, {hJpeg, hStage1, hStage2, hStage3, hDestination},
        [&]() -> uint32_t {
            static const char* const kName = "KRT_JPEG_decompress_1_strip";
            tKRT_Image* a = krt::record(hJpeg);
            if (!a || !a->psJpeg)
                return krt::fail(kName, kNotJpeg, "Not a JPEG image");
            if (a->uiType != KRT_Y8 && a->uiType != KRT_YUV422 && a->uiType != KRT_JPEG_STAGE_106)
                return krt::fail(kName, kUnsupported, "Unrecognized source format");
            if (!krt::record(hStage1) || !krt::record(hStage2) || !krt::record(hStage3) ||
                !krt::record(hDestination))
                return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE),
                                 "Stage or output image does not exist");
            // The quantisation tables reach the transform through the first two stage images.
            if (!krt::record(hStage1)->psJpeg || !krt::record(hStage2)->psJpeg)
                return krt::fail(kName, kNotJpeg, "Stage images 1 and 2 must be JPEG images");
            // A later stage's refusal of its output comes before the first stage writes its own.
            int layout = 0;
            if (a->uiWidth != 0 && a->uiHeight != 0 && a->uiWidth <= 65535 && a->uiHeight <= 65535 &&
                scanLayout(*a, kName, layout) == 0) {
                const uint32_t type = KRT_JPEG_STAGE_100 + uint32_t(layout);
                BlockLayout l{};
                blockLayout(type, l);
                const uint32_t width = (a->uiWidth + l.mcuWidth - 1) / l.mcuWidth * l.mcuWidth;
                const uint32_t height = (a->uiHeight + l.mcuHeight - 1) / l.mcuHeight * l.mcuHeight;
                const uint32_t raster = layout == 0 ? KRT_Y8 : KRT_YUV422;
                const struct {
                    uint32_t in, out, type;
                    const char* routine;
                } chain[] = {{hJpeg, hStage1, type, "KRT_Huffman_decode_1_strip"},
                             {hStage1, hStage2, type, "KRT_JPEG_izz_1_strip"},
                             {hStage2, hStage3, type, "KRT_JPEG_IDCT_1_strip"},
                             {hStage3, hDestination, raster, "KRT_JPEG_block_to_raster_1_strip"}};
                for (const auto& stage : chain)
                    if (uint32_t st = outputWouldTake(hJpeg, stage.in, stage.out, stage.type, width, height,
                                                      stage.routine))
                        return st;
            }
            if (uint32_t st = KRT_Huffman_decode_1_strip(hJpeg, hStage1))
                return st;
            if (uint32_t st = KRT_JPEG_izz_1_strip(hStage1, hStage2))
                return st;
            if (uint32_t st = KRT_JPEG_IDCT_1_strip(hStage2, hStage3))
                return st;
            return KRT_JPEG_block_to_raster_1_strip(hStage3, hDestination);
        });
}

} // extern "C"
