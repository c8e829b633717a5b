// The baseline JPEG encoder: padding to whole MCUs, colour conversion, forward DCT, dead-zone quantiser and
// Huffman coding of one whole image into the scan of a JPEG image.
#include "image_view.h"
#include "jpeg_dct_simd.h"
#include "jpeg_internal.h"
#include "jpeg_scratch.h"
#include "krt_convert.h"
#include "output_guard.h"

#include <cstring>
#include <vector>

using namespace krtjpeg;

namespace {

constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);

uint32_t bytesPerPixel(uint32_t type)
{
    switch (type) {
    case KRT_Y8:
        return 1;
    case KRT_YUV422:
        return 2;
    case KRT_RGB24:
    case KRT_BGR24:
        return 3;
    default:
        return 4;
    }
}

// Quantisation tables and their reciprocals in natural order, as the quantiser takes them.
struct QuantTables {
    int32_t q[2][64];
    int32_t reciprocal[2][64];
    explicit QuantTables(const Tjpeg& j)
    {
        for (int t = 0; t < 2; ++t)
            for (int n = 0; n < 64; ++n) {
                q[t][n] = j.aaucQ[t][kNatural[n]];
                reciprocal[t][n] = j.aaiReciprocal[t][kNatural[n]];
            }
    }
};

const bool kVectorQuantiser = simd::hasAvx2();
const bool kVectorColour = kVectorQuantiser;

// Dead-zone quantiser of one block in natural order, magnitudes capped at 1023; returns a bit for every
// non-zero result (natural order).
uint64_t quantise(const int32_t* coefficients, const QuantTables& t, int table, int16_t* out)
{
    const int32_t* q = t.q[table];
    const int32_t* r = t.reciprocal[table];
    if (kVectorQuantiser)
        return simd::quantiseAvx2(coefficients, q, r, out);
    uint64_t nonzero = 0;
    for (int n = 0; n < 64; ++n) {
        const int32_t c = coefficients[n];
        const int32_t a = c < 0 ? -c : c;
        int32_t v = a < q[n] ? 0 : int32_t((int64_t(a) * r[n]) >> 16);
        if (v > 1023)
            v = 1023;
        out[n] = int16_t(c < 0 ? -v : v);
        nonzero |= uint64_t(v != 0) << n;
    }
    return nonzero;
}

// A mask over natural positions as the same mask over zigzag positions, a byte at a time, so that runs of
// zeros in zigzag order are counted without visiting them.
uint64_t zigzagMask(uint64_t natural)
{
    struct Table {
        uint64_t bits[8][256];
        Table()
        {
            for (int i = 0; i < 8; ++i)
                for (int b = 0; b < 256; ++b) {
                    bits[i][b] = 0;
                    for (int j = 0; j < 8; ++j)
                        if (b & (1 << j))
                            bits[i][b] |= uint64_t(1) << kNatural[8 * i + j];
                }
        }
    };
    static const Table table;
    uint64_t zigzag = 0;
    for (int i = 0; i < 8; ++i)
        zigzag |= table.bits[i][(natural >> (8 * i)) & 0xFF];
    return zigzag;
}

// Codes one block's quantised coefficients (in natural order before quantisation) with one component's
// tables.
class BlockCoder {
public:
    BlockCoder(BitWriter& writer, const EncoderTables& tables, const QuantTables& quant)
        : w_(writer), t_(tables), quant_(quant)
    {
    }

    void code(const int32_t* coefficients, int table, int32_t& predictor)
    {
        int16_t natural[64];
        uint64_t nonzero = zigzagMask(quantise(coefficients, quant_, table, natural));
        const int c = table ? 1 : 0;
        int32_t diff = natural[0] - predictor;
        predictor = natural[0];
        diff = diff < -2047 ? -2047 : (diff > 2047 ? 2047 : diff);
        const Code& dc = t_.dcValue[c][diff + 2047];
        w_.put(dc.code, dc.length);
        const Code* ac = t_.ac[c];
        int last = 0;
        for (nonzero &= ~uint64_t(1); nonzero; nonzero &= nonzero - 1) {
            const int k = __builtin_ctzll(nonzero);
            int run = k - last - 1;
            while (run > 15) {
                w_.put(ac[0xF0].code, ac[0xF0].length);
                run -= 16;
            }
            const int32_t v = natural[kZigzag[k]];
            const int s = t_.category[v + 1023];
            const Code& code = ac[(run << 4) | s];
            const uint32_t magnitude = uint32_t(v > 0 ? v : v - 1) & ((1u << s) - 1);
            w_.put((code.code << s) | magnitude, code.length + s);
            last = k;
        }
        if (last != 63)
            w_.put(ac[0].code, ac[0].length);
    }

private:
    BitWriter& w_;
    const EncoderTables& t_;
    const QuantTables& quant_;
};

inline void levelBlock(const uint8_t* base, size_t stride, int step, int32_t* out)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[8 * y + x] = int32_t(base[y * stride + size_t(x) * step]) - 128;
}

// One band of 8 lines of BGR24/BGRX32 pixels as YUV422 bytes (Y0, Cb, Y1, Cr per pair).
void bandToYuv(const tKRT_Image& src, uint32_t firstLine, uint32_t bpp, std::vector<uint8_t>& out)
{
    const uint32_t width = src.uiWidth;
    out.resize(size_t(width) * 2 * 8);
    for (uint32_t y = 0; y < 8; ++y) {
        const uint8_t* p = src.pData + size_t(firstLine + y) * src.uiBytesPerLine;
        uint8_t* o = out.data() + size_t(y) * width * 2;
        for (uint32_t x = 0; x < width; x += 2, p += 2 * bpp, o += 4) {
            const int b0 = p[0], g0 = p[1], r0 = p[2], b1 = p[bpp], g1 = p[bpp + 1], r1 = p[bpp + 2];
            o[0] = uint8_t((306 * r0 + 601 * g0 + 117 * b0) >> 10);
            o[2] = uint8_t((306 * r1 + 601 * g1 + 117 * b1) >> 10);
            o[1] = uint8_t(((512 * (b0 + b1) - 339 * (g0 + g1) - 173 * (r0 + r1)) >> 11) + 128);
            o[3] = uint8_t(((512 * (r0 + r1) - 429 * (g0 + g1) - 83 * (b0 + b1)) >> 11) + 128);
        }
    }
}

} // namespace

extern "C" {

static uint32_t padToMcu(uint32_t hSource, uint32_t hPadded)
{
    static const char* const kName = "KRT_pad_to_MCU_1_strip";
    tKRT_Image* src = krt::record(hSource);
    tKRT_Image* pad = krt::record(hPadded);
    if (!src || !pad)
        return krt::fail(kName, kNotJpeg, "Image does not exist");
    // The padded image is described anew within this call, and put back as it was when its fixed buffer
    // cannot hold the padded picture.
    krt::FixedBufferCheck buffer(*pad);
    const uint32_t type = src->uiType;
    if (type != KRT_Y8 && (type < KRT_RGB24 || type > KRT_YUV422))
        return krt::fail(kName, kUnsupported, "Unsupported image type");
    if (uint32_t viewSt = krt::checkView(kName, *src, krt::Extent::Height))
        return viewSt;
    const uint32_t mcu = type == KRT_Y8 ? 8 : 16;
    const uint32_t width = src->uiWidth, height = src->uiHeight;
    const uint32_t n = (height + 7) / 8 * 8 - height;
    if (pad == src)
        return krt::fail(kName, kUnsupported, "Source and padded image must be different images");
    if (src->uiWidth == 0 || src->uiHeight == 0)
        return krt::fail(kName, kUnsupported, "Image size not supported by JPEG");
    // The padded image holds the source's pixels: it takes the source's description, then the padded size.
    if (uint32_t st = KRT_image_copy_parameters(hSource, hPadded))
        return st;
    pad->uiWidth = (width + mcu - 1) / mcu * mcu;
    pad->uiHeight = height + n;
    // Every line of the padded picture is written: its strip holds them all.
    pad->uiStripLines = pad->uiHeight;
    if (uint32_t st = KRT_image_check(hPadded))
        return krt::fail(kName, st, "Corrupt image");
    if (krt::fixedBufferOverrun(*pad, pad->uiHeight))
        return krt::fail(kName, kUnsupported, "Image larger than the output's fixed buffer");
    KRT_image_free_data(hPadded);
    if (uint32_t st = KRT_image_malloc_a_strip(hPadded))
        return st;
    const uint32_t bpp = bytesPerPixel(type);
    const uint32_t unit = type == KRT_YUV422 ? 4 : bpp; // the pixel (pair) that is repeated
    const size_t lineBytes = size_t(width) * bpp;
    const size_t lastUnit = type == KRT_YUV422 ? size_t((width - 1) & ~1u) * 2 : lineBytes - bpp;
    // An odd YUV 4:2:2 line ends in half a pair (luminance and U): the pair is completed with that
    // luminance and the V of the pair before it (neutral in a line of one pixel), and the completed
    // pair is what the padding repeats; the line itself ends at its own last byte.
    const bool halfPair = type == KRT_YUV422 && (width & 1u) != 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = src->pData + size_t(y) * src->uiBytesPerLine;
        uint8_t* out = pad->pData + size_t(y) * pad->uiBytesPerLine;
        std::memcpy(out, in, lineBytes);
        uint8_t repeated[4];
        std::memcpy(repeated, in + lastUnit, halfPair ? 2 : unit);
        if (halfPair) {
            repeated[2] = repeated[0];
            repeated[3] = lastUnit != 0 ? in[lastUnit - 1] : 0x80;
            std::memcpy(out + lineBytes, repeated + 2, 2);
        }
        for (size_t x = type == KRT_YUV422 ? lastUnit + 4 : lineBytes; x + unit <= size_t(pad->uiWidth) * bpp;
             x += unit)
            std::memcpy(out + x, repeated, unit);
    }
    for (uint32_t y = height; y < pad->uiHeight; ++y)
        std::memcpy(pad->pData + size_t(y) * pad->uiBytesPerLine,
                    pad->pData + size_t(height - 1) * pad->uiBytesPerLine, pad->uiBytesPerLine);
    return 0;
}

KRT_API uint32_t KRT_pad_to_MCU_1_strip(uint32_t hSource, uint32_t hPadded)
{
    return krt::keepOnRefusal({hPadded}, {hSource, hPadded}, [&] { return padToMcu(hSource, hPadded); });
}

KRT_API uint32_t KRT_JPEG_compress_1_strip(uint32_t hSource, uint32_t hJpeg)
{
    static const char* const kName = "KRT_JPEG_compress_1_strip";
    tKRT_Image* src = krt::record(hSource);
    tKRT_Image* img = krt::record(hJpeg);
    if (!src || !img || !img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    const uint32_t type = src->uiType;
    if (type != KRT_Y8 && type != KRT_BGR24 && type != KRT_BGRX32 && type != KRT_YUV422)
        return krt::fail(kName, kUnsupported, "Unsupported image type/pixel format");
    if (uint32_t st = krt::checkView(kName, *src))
        return st;
    if (uint32_t st = krt::requireDistinct(kName, {hSource}, {hJpeg}))
        return st;
    if (uint32_t st = KRT_image_check(hJpeg))
        return krt::fail("KRT_JPEG_malloc_data", st, "Corrupt image");
    // The scan is coded into compressed data of its own, which become the image's only when the whole scan
    // fits: a refused compress leaves the image's pixel and compressed data as they were. A caller's locked
    // buffer takes the scan where it lies, copied in once it is known to fit; any other image is given the
    // new buffer itself (no copy), growable when the library may enlarge it.
    Tjpeg& j = *img->psJpeg;
    const bool inPlace = (img->uiFlags & KRT_FLAG_LOCKED) && j.pData && !libraryData(*img, j.pData);
    const uint32_t room = inPlace ? dataCapacity(*img) : 0;
    Tjpeg coded = j;
    if (uint32_t st = newData("KRT_JPEG_malloc_data", *img, coded.pData, coded.uiDataSize))
        return st;
    coded.pCurrent = coded.pData;
    coded.uiDataLength = 0;
    const bool grow = inPlace || !(img->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED));
    BitWriter writer(coded, grow, coded.uiDataSize);
    const QuantTables quant(j);
    BlockCoder coder(writer, encoderTables(), quant);
    int32_t predictor[3] = {0, 0, 0};
    int32_t samples[64], coefficients[64], mcu[4][64];
    const uint32_t width = src->uiWidth;
    const uint32_t lines = src->uiStripLines < src->uiHeight ? src->uiStripLines : src->uiHeight;
    std::vector<uint8_t> band;
    for (uint32_t y = 0; y + 8 <= lines && writer.ok(); y += 8) {
        if (type == KRT_Y8) {
            const uint8_t* base = src->pData + size_t(y) * src->uiBytesPerLine;
            for (uint32_t x = 0; x + 8 <= width; x += 8) {
                levelBlock(base + x, src->uiBytesPerLine, 1, samples);
                fdct8x8(samples, coefficients);
                coder.code(coefficients, 0, predictor[0]);
            }
            continue;
        }
        // BGR pixels go straight into their blocks where the processor has the vector colour stage, else
        // through a band of 4:2:2 bytes.
        const int bgrBytes = type == KRT_BGR24 ? 3 : 4;
        const bool direct = type != KRT_YUV422 && kVectorColour;
        const uint8_t* base = src->pData + size_t(y) * src->uiBytesPerLine;
        size_t stride = src->uiBytesPerLine;
        if (type != KRT_YUV422 && !direct) {
            bandToYuv(*src, y, uint32_t(bgrBytes), band);
            base = band.data();
            stride = size_t(width) * 2;
        }
        for (uint32_t x = 0; x + 16 <= width; x += 16) {
            if (direct) {
                simd::colourMcuAvx2(base + size_t(x) * bgrBytes, stride, bgrBytes, mcu[0]);
            } else {
                const uint8_t* m = base + size_t(x) * 2;
                levelBlock(m, stride, 2, mcu[0]);
                levelBlock(m + 16, stride, 2, mcu[1]);
                levelBlock(m + 1, stride, 4, mcu[2]);
                levelBlock(m + 3, stride, 4, mcu[3]);
            }
            static const int kTable[4] = {0, 0, 1, 1}, kComponent[4] = {0, 0, 1, 2};
            for (int b = 0; b < 4; ++b) {
                fdct8x8(mcu[b], coefficients);
                coder.code(coefficients, kTable[b], predictor[kComponent[b]]);
            }
        }
    }
    // coded.pData is where the scan is now (growing may have moved it); the end-of-image marker follows it.
    if (!writer.finish() || (inPlace && uint64_t(writer.length()) + 2 > room)) {
        releaseData(coded.pData);
        return krt::fail(kName, kBufferFull, "JPEG data buffer too small");
    }
    KRT_image_free_data(hJpeg);
    if (inPlace) {
        std::memcpy(j.pData, coded.pData, size_t(writer.length()) + 2);
        releaseData(coded.pData);
    } else {
        if (libraryData(*img, j.pData))
            releaseData(j.pData);
        j.pData = coded.pData;
        j.uiDataSize = coded.uiDataSize;
    }
    j.pCurrent = j.pData;
    j.uiDataLength = writer.length();
    return 0;
}

} // extern "C"

namespace {

uint32_t compressWhole(uint32_t hSource, uint32_t hJpeg)
{
    static const char* const kName = "KRT_JPEG_compress";
    KRT_ImageCheck2();
    if (uint32_t st = KRT_image_check(hSource))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image* src = krt::record(hSource);
    if (src->uiStripLines != src->uiHeight)
        return krt::fail(kName, kUnsupported | (src->uiStripLines & 0xFFFF),
                         "This function only supports a complete image");
    const uint32_t type = src->uiType;
    if (type != KRT_Y8 && (type < KRT_RGB24 || type > KRT_YUV422))
        return krt::fail(kName, kUnsupported | type, "Unsupported image format");
    tKRT_Image* img = krt::record(hJpeg);
    if (!img || !img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (src->uiWidth == 0 || src->uiHeight == 0 || src->uiWidth > 65535 || src->uiHeight > 65535)
        return krt::fail(kName, kUnsupported, "Image size not supported by JPEG");
    // The compressed data would overwrite the pixels they are made from.
    if (src == img)
        return krt::fail(kName, kUnsupported, "Source and JPEG image must be different images");
    if (uint32_t st = krt::checkView(kName, *src, krt::Extent::Height))
        return st;
    // The room of a caller's buffer is noted before the output is described as the picture; a compress
    // refused (for room, as a rule) leaves the output described as it was.
    const krt::FixedBufferCall call({img});
    krt::DescriptionGuard guard(img);
    KRT_image_set_outfilename(hJpeg, src->szOutFileName);
    if (uint32_t st = KRT_JPEG_set_image(hSource, hJpeg))
        return st;
    KRT_JPEG_make_Q_tables(hJpeg);
    KRT_JPEG_set_default_H_tables(hJpeg);
    const uint32_t width = src->uiWidth, height = src->uiHeight;
    const bool colour = type != KRT_Y8;
    ScratchImage padded, temporary;
    uint32_t coded = hSource;
    if (height % 8 || width % 8 || (colour && width % 16)) {
        const uint32_t h = padded.create();
        if (h > 0xFFFF)
            return h;
        if (uint32_t st = KRT_image_copy_parameters(hSource, h))
            return st;
        if (uint32_t st = KRT_image_check(h))
            return krt::fail(kName, st, "hPaddedImage is corrupt");
        if (uint32_t st = KRT_pad_to_MCU_1_strip(hSource, h))
            return st;
        coded = h;
    }
    if (type == KRT_RGB24 || type == KRT_RGBX32 || type == KRT_XBGR32) {
        const uint32_t h = temporary.create();
        if (h > 0xFFFF)
            return h;
        if (uint32_t st = KRT_convert_to_YUV422(coded, h, KRT_STRIP_PROCESS))
            return st;
        coded = h;
    }
    const uint32_t locked = img->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED);
    uint32_t st = coded == hSource ? KRT_image_copy_parameters_raw(coded, hJpeg)
                                   : KRT_image_copy_parameters(coded, hJpeg);
    if (st)
        return st;
    img->uiFlags = (img->uiFlags & ~(KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) | locked;
    KRT_image_set_parameter(hJpeg, KRT_PARAM_TYPE, colour ? KRT_YUV422 : KRT_Y8);
    if ((st = KRT_image_check(hJpeg)))
        return krt::fail(kName, st, "Corrupt image");
    if ((st = KRT_JPEG_compress_1_strip(coded, hJpeg)))
        return st;
    img->uiWidth = width;
    img->uiHeight = height;
    img->uiStripLines = height;
    img->uiNumFrames = 1;
    krt::claimCompressed(*img);
    KRT_image_check(hJpeg);
    guard.done();
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_JPEG_compress(uint32_t hSource, uint32_t hJpeg)
{
    // Describing the output for the scan ends a claim it held; a compress refused after that gives it back.
    return krt::keepOnRefusal({hJpeg}, {hSource, hJpeg}, [&] { return compressWhole(hSource, hJpeg); });
}

} // extern "C"
