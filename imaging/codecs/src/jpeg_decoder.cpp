// The baseline JPEG decoder: Huffman decoding with the shared or the stream's own tables, dequantisation,
// inverse DCT and upsampling of grey, 4:2:2 and 4:2:0 scans into a Y8 or YUV422 raster, converted on request.
#include "jpeg_internal.h"
#include "jpeg_scratch.h"
#include "krt_convert.h"
#include "output_guard.h"
#include "staged_pixels.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace krtjpeg;

namespace {

constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kCorruptCode = krt::status(KRT_ERR_INVALID_STATE);
const char* const kName = "KRT_JPEG_decompress";

enum class BlockError { none, dc, ac, tooMany };

struct ComponentTables {
    const DecodeTable* dc;
    const DecodeTable* ac;
    uint16_t q[64]; // natural order
};

// Coefficients of one block; the positions written are remembered so that only they are cleared again.
struct Block {
    int32_t c[64] = {};
    uint8_t written[64];
    int count = 0;
    void clear()
    {
        for (int i = 0; i < count; ++i)
            c[written[i]] = 0;
        count = 0;
    }
};

inline BlockError decodeBlock(BitReader& r, const ComponentTables& t, int32_t& predictor, Block& block)
{
    block.clear();
    int32_t* coefficients = block.c;
    uint32_t e = t.dc->lookup(r.peek(t.dc->width));
    uint32_t size = e & 0xFF;
    if (size == kNoCode)
        return BlockError::dc;
    r.skip(int(e >> 16));
    int32_t dc = predictor + r.receiveExtend(int(size));
    // Damaged streams may drive the predictor anywhere; real coefficients stay far inside 16 bits.
    dc = dc < -32767 ? -32767 : (dc > 32767 ? 32767 : dc);
    predictor = dc;
    coefficients[0] = dc;
    const DecodeTable& ac = *t.ac;
    for (int k = 1; k < 64;) {
        const uint32_t window = r.peek(16);
        if (const int32_t f = ac.coefficientOf(window)) {
            r.skip(f & 0xFF);
            k += (f >> 8) & 0xFF;
            if (k > 63)
                return BlockError::tooMany;
            block.written[block.count++] = kZigzag[k];
            coefficients[kZigzag[k]] = f >> 16;
            ++k;
            continue;
        }
        e = ac.lookup(window);
        size = e & 0xFF;
        if (size == kNoCode)
            return BlockError::ac;
        r.skip(int(e >> 16));
        const int run = int((e >> 8) & 0xFF);
        if (size == 0) {
            if (run != 15)
                break;
            // Sixteen zeros may end exactly at the last coefficient; only a run past it is corrupt.
            k += 16;
            if (k > 64)
                return BlockError::tooMany;
            continue;
        }
        k += run;
        if (k > 63)
            return BlockError::tooMany;
        block.written[block.count++] = kZigzag[k];
        coefficients[kZigzag[k]] = r.receiveExtend(int(size));
        ++k;
    }
    return BlockError::none;
}

uint32_t corrupt(const char* prefix, BlockError error, const char* routine = kName)
{
    std::string text = prefix;
    switch (error) {
    case BlockError::dc:
        text += "corrupt DC Huffman sequence";
        break;
    case BlockError::ac:
        text += "corrupt AC Huffman sequence";
        break;
    default:
        text += "corrupt AC Huffman sequence (> 63 coeffs read)";
        break;
    }
    return krt::fail(routine, kCorruptCode, text.c_str());
}

bool isDefaultSlot(const Tjpeg& j, int s)
{
    const HuffSpec& d = defaultSpec(s);
    return std::memcmp(j.aaucBits[s], d.bits, 16) == 0 &&
           std::memcmp(j.aaucValues[s], d.values, d.count) == 0;
}

// Decode tables of the four slots: the shared ones where the stream carries the default tables, else tables
// made from its own.
struct SlotTables {
    const DecodeTable* slot[4] = {};
    std::shared_ptr<const DecodeTables> shared; // held for the whole scan
    DecodeTable own[4];
};

uint32_t prepareTables(Tjpeg& j, SlotTables& tables)
{
    fillEmptySlots(j);
    tables.shared = sharedDecodeTables();
    if (!tables.shared) {
        KRT_JPEG_generate_Huffman_decode_tables();
        tables.shared = sharedDecodeTables();
    }
    for (int s = 0; s < 4; ++s) {
        if (tables.shared && isDefaultSlot(j, s)) {
            tables.slot[s] = &(*tables.shared)[s];
            continue;
        }
        if (!buildDecodeTable(j.aaucBits[s], j.aaucValues[s], s < 2, 16, tables.own[s]))
            return krt::fail(kName, kUnsupported, "Huffman table codes overflow");
        tables.slot[s] = &tables.own[s];
    }
    return 0;
}

// Samples are bytes with 128 added, row after row (idct8x8Bytes).
inline void storeBlock(const uint8_t* samples, uint8_t* out, size_t stride, int step)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[y * stride + size_t(x) * step] = samples[8 * y + x];
}

// The colour layouts (1 4:2:2, 2 4:2:0, 3 4:2:2 in 16-line MCUs): luminance blocks of an MCU, blocks of each
// chroma component and the MCU's lines. Layout 3 is 4:2:2 coded with Y sampled 2x2 and each chroma 1x2, as
// FFmpeg writes it: two blocks of Cb above each other, then two of Cr.
constexpr int lumaBlocksOf(int layout)
{
    return layout == 1 ? 2 : 4;
}
constexpr int chromaBlocksOf(int layout)
{
    return layout == 3 ? 2 : 1;
}
constexpr int mcuLinesOf(int layout)
{
    return layout == 1 ? 8 : 16;
}

// The samples of chroma component c (1 Cb, 2 Cr) that serve an MCU's line: 4:2:0 rows serve two lines.
inline const uint8_t* chromaRow(const uint8_t (*samples)[64], int layout, int c, int line)
{
    const int first = lumaBlocksOf(layout) + (c - 1) * chromaBlocksOf(layout);
    if (layout == 2)
        return samples[first] + 8 * (line / 2);
    return samples[first + line / 8] + 8 * (line % 8);
}

// A grey block into the raster.
void storeGrey(const uint8_t* samples, uint8_t* out, size_t stride)
{
    for (int y = 0; y < 8; ++y)
        std::memcpy(out + y * stride, samples + 8 * y, 8);
}

// The blocks of a colour MCU (luminance quadrants left to right, then top to bottom; then Cb and Cr) into the
// 4:2:2 raster, line by line: each chroma sample serves a pixel pair.
void storeMcu(const uint8_t (*samples)[64], int layout, uint8_t* mcu, size_t stride)
{
    for (int line = 0; line < mcuLinesOf(layout); ++line) {
        const uint8_t* left = samples[2 * (line / 8)] + 8 * (line % 8);
        const uint8_t* right = samples[2 * (line / 8) + 1] + 8 * (line % 8);
        const uint8_t* cb = chromaRow(samples, layout, 1, line);
        const uint8_t* cr = chromaRow(samples, layout, 2, line);
        uint8_t* out = mcu + line * stride;
#ifdef __SSE2__
        const auto row = [](const uint8_t* p) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i luma = _mm_unpacklo_epi64(row(left), row(right));
        const __m128i pairs = _mm_unpacklo_epi8(row(cb), row(cr)); // Cb, Cr, ...
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(luma, pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi8(luma, pairs));
#else
        for (int x = 0; x < 16; ++x)
            out[2 * x] = x < 8 ? left[x] : right[x - 8];
        for (int x = 0; x < 8; ++x) {
            out[4 * x + 1] = cb[x];
            out[4 * x + 3] = cr[x];
        }
#endif
    }
}

// Decodes the whole scan into a raster of mcuCols x mcuRows MCUs (Y8 bytes or YUV422 pairs). A damaged block
// stops it with the blocks before it in the raster.
uint32_t decodeScan(const tKRT_Image& a, const SlotTables& slots, int layout, uint8_t* raster, size_t stride,
                    uint32_t mcuCols, uint32_t mcuRows)
{
    const Tjpeg& j = *a.psJpeg;
    ComponentTables comp[3];
    for (int c = 0; c < 3; ++c) {
        comp[c].dc = slots.slot[c ? 1 : 0];
        comp[c].ac = slots.slot[c ? 3 : 2];
        naturalTable(j, c, comp[c].q);
    }
    BitReader reader(j.pData, j.uiDataLength);
    int32_t predictor[3] = {0, 0, 0};
    Block block;
    uint8_t samples[8][64];
    static const char* const kY[4] = {"Y1: ", "Y2: ", "Y3: ", "Y4: "};
    const int lumaBlocks = layout == 0 ? 1 : lumaBlocksOf(layout);
    const int chromaBlocks = layout == 0 ? 0 : chromaBlocksOf(layout);
    const uint32_t mcuHeight = layout == 0 ? 8 : uint32_t(mcuLinesOf(layout));
    for (uint32_t my = 0; my < mcuRows; ++my) {
        for (uint32_t mx = 0; mx < mcuCols; ++mx) {
            if (layout == 0) {
                if (BlockError e = decodeBlock(reader, comp[0], predictor[0], block); e != BlockError::none)
                    return corrupt("", e);
                idct8x8Bytes(block.c, comp[0].q, samples[0]);
                storeGrey(samples[0], raster + size_t(my) * 8 * stride + size_t(mx) * 8, stride);
                continue;
            }
            uint8_t* mcu = raster + size_t(my) * mcuHeight * stride + size_t(mx) * 32;
            for (int b = 0; b < lumaBlocks + 2 * chromaBlocks; ++b) {
                const int c = b < lumaBlocks ? 0 : 1 + (b - lumaBlocks) / chromaBlocks;
                if (BlockError e = decodeBlock(reader, comp[c], predictor[c], block); e != BlockError::none) {
                    // The MCU goes into the raster with its blocks decoded so far; the rest mid-grey.
                    for (int rest = b; rest < lumaBlocks + 2 * chromaBlocks; ++rest)
                        std::memset(samples[rest], 128, 64);
                    storeMcu(samples, layout, mcu, stride);
                    return corrupt(c == 0 ? kY[b] : (c == 1 ? "U: " : "V: "), e);
                }
                idct8x8Bytes(block.c, comp[c].q, samples[b]);
            }
            storeMcu(samples, layout, mcu, stride);
        }
    }
    return 0;
}

} // namespace

namespace krtjpeg {

int tableNumber(const Tjpeg& j, int component)
{
    const int t = j.auiTq[component];
    if (t > 3 || !(j.uiQDefined & (1u << t)))
        return component ? 1 : 0;
    return t;
}

std::vector<int> writtenQuantisationTables(const tKRT_Image& image)
{
    const Tjpeg& j = *image.psJpeg;
    bool written[4] = {};
    for (uint32_t t = 0; t < j.uiNumQTables && t < 4; ++t)
        written[t] = true;
    for (uint32_t c = 0; c < pictureComponents(image); ++c)
        if (j.auiTq[c] < 4 && (j.uiQDefined & (1u << j.auiTq[c])))
            written[j.auiTq[c]] = true;
    std::vector<int> tables;
    for (int t = 0; t < 4; ++t)
        if (written[t])
            tables.push_back(t);
    return tables;
}

void naturalTable(const Tjpeg& j, int component, uint16_t* q)
{
    const int t = tableNumber(j, component);
    for (int n = 0; n < 64; ++n)
        q[n] = j.aaucQ[t][kNatural[n]];
}

uint32_t scanLayout(const tKRT_Image& a, const char* routine, int& layout, bool tallChroma)
{
    const Tjpeg& j = *a.psJpeg;
    layout = 0;
    if (a.uiType == KRT_Y8)
        return 0;
    const bool chroma = j.auiH[1] == 1 && j.auiV[1] == 1 && j.auiH[2] == 1 && j.auiV[2] == 1;
    const bool chroma1x2 = j.auiH[1] == 1 && j.auiV[1] == 2 && j.auiH[2] == 1 && j.auiV[2] == 2;
    if (chroma && j.auiH[0] == 2 && j.auiV[0] == 1 && a.uiType == KRT_YUV422)
        layout = 1;
    else if (chroma && j.auiH[0] == 2 && j.auiV[0] == 2 && a.uiType == KRT_JPEG_STAGE_106)
        layout = 2;
    else if (tallChroma && chroma1x2 && j.auiH[0] == 2 && j.auiV[0] == 2 && a.uiType == KRT_JPEG_STAGE_106)
        layout = 3;
    else {
        char text[96];
        std::snprintf(text, sizeof text, "Unsupported sampling factors %ux%u, %ux%u, %ux%u", j.auiH[0],
                      j.auiV[0], j.auiH[1], j.auiV[1], j.auiH[2], j.auiV[2]);
        return krt::fail(routine, kUnsupported, text);
    }
    return 0;
}

uint32_t huffmanBlocks(tKRT_Image& a, int layout, uint32_t mcuCols, uint32_t mcuRows, int32_t* out,
                       const char* routine)
{
    Tjpeg& j = *a.psJpeg;
    SlotTables slots;
    if (uint32_t st = prepareTables(j, slots))
        return st;
    j.pCurrent = j.pData;
    ComponentTables comp[3];
    for (int c = 0; c < 3; ++c) {
        comp[c].dc = slots.slot[c ? 1 : 0];
        comp[c].ac = slots.slot[c ? 3 : 2];
    }
    static const char* const kPrefix[3][6] = {
        {""}, {"Y1: ", "Y2: ", "U: ", "V: "}, {"Y1: ", "Y2: ", "Y3: ", "Y4: ", "U: ", "V: "}};
    const int perMcu = layout == 0 ? 1 : (layout == 1 ? 4 : 6);
    const int luma = perMcu - (layout == 0 ? 0 : 2);
    BitReader reader(j.pData, j.uiDataLength);
    int32_t predictor[3] = {0, 0, 0};
    Block block;
    for (uint64_t m = 0; m < uint64_t(mcuCols) * mcuRows; ++m)
        for (int b = 0; b < perMcu; ++b) {
            const int c = b < luma ? 0 : b - luma + 1;
            const int32_t before = predictor[c];
            if (BlockError e = decodeBlock(reader, comp[c], predictor[c], block); e != BlockError::none)
                return corrupt(kPrefix[layout][b], e, routine);
            int32_t* zig = out + (m * perMcu + b) * 64;
            zig[0] = block.c[0] - before;
            for (int k = 1; k < 64; ++k)
                zig[k] = block.c[kZigzag[k]];
        }
    return 0;
}

bool holdsDefaultHuffmanTables(const Tjpeg& j)
{
    static const uint16_t kIds[4] = {0x00, 0x01, 0x10, 0x11};
    for (int s = 0; s < 4; ++s) {
        uint32_t n = 0;
        for (int i = 0; i < 16; ++i)
            n += j.aaucBits[s][i];
        if (j.auiSlot[s] != KRT_JPEG_EMPTY_SLOT && n != 0 && (j.auiSlot[s] != kIds[s] || !isDefaultSlot(j, s)))
            return false;
    }
    return true;
}

void fillEmptySlots(Tjpeg& j)
{
    static const uint16_t kIds[4] = {0x00, 0x01, 0x10, 0x11};
    for (int s = 0; s < 4; ++s) {
        uint32_t n = 0;
        for (int i = 0; i < 16; ++i)
            n += j.aaucBits[s][i];
        if (j.auiSlot[s] != KRT_JPEG_EMPTY_SLOT && n != 0)
            continue;
        const HuffSpec& d = defaultSpec(s);
        std::memcpy(j.aaucBits[s], d.bits, 16);
        std::memset(j.aaucValues[s], 0, 256);
        std::memcpy(j.aaucValues[s], d.values, d.count);
        j.auiSlot[s] = kIds[s];
    }
    j.auiSlot[4] = KRT_JPEG_EMPTY_SLOT;
}

void clearSlots(Tjpeg& j)
{
    for (auto& slot : j.auiSlot)
        slot = KRT_JPEG_EMPTY_SLOT;
    std::memset(j.aaucBits, 0, sizeof j.aaucBits);
}

} // namespace krtjpeg

extern "C" {

KRT_API uint32_t KRT_JPEG_decompress(uint32_t hJpeg, uint32_t hDestination)
{
    return krt::keepOnRefusal({hDestination}, {hJpeg, hDestination}, [&]() -> uint32_t {
        KRT_ImageCheck2();
        if (uint32_t st = KRT_image_check(hJpeg))
            return krt::fail(kName, st, "Corrupt image");
        tKRT_Image* a = krt::record(hJpeg);
        tKRT_Image* d = krt::record(hDestination);
        if (!a->psJpeg)
            return krt::fail(kName, kNotJpeg, "Not a JPEG image");
        if (!d)
            return krt::fail(kName, kNotJpeg, "Output image does not exist");
        const uint32_t type = a->uiType;
        if (type != KRT_Y8 && type != KRT_YUV422 && type != KRT_JPEG_STAGE_106)
            return krt::fail(kName, kUnsupported | type, "Unsupported image format");
        // Bytes the image does not claim are no picture of it: whatever its buffer holds is not decoded.
        if (uint32_t st = requireClaimedData(kName, *a))
            return st;
        Tjpeg& j = *a->psJpeg;
        if (!j.pData)
            return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
        if (uint32_t st = requireHeldData(kName, *a))
            return st;
        const uint32_t w = a->uiWidth, h = a->uiHeight;
        if (w == 0 || h == 0 || w > 65535 || h > 65535)
            return krt::fail(kName, kUnsupported, "Image size not supported by JPEG");
        int layout = 0;
        if (uint32_t st = scanLayout(*a, kName, layout, true))
            return st;
        SlotTables slots;
        if (uint32_t st = prepareTables(j, slots))
            return st;
        j.pCurrent = j.pData;

        const uint32_t mcuWidth = layout == 0 ? 8 : 16,
                       mcuHeight = layout == 0 ? 8 : uint32_t(mcuLinesOf(layout));
        const uint32_t mcuCols = (w + mcuWidth - 1) / mcuWidth, mcuRows = (h + mcuHeight - 1) / mcuHeight;
        // Every block takes at least two bits (a DC and an end-of-block code): a scan too short for the size
        // is refused before pixels are allocated for it.
        const uint64_t blocks = uint64_t(mcuCols) * mcuRows *
                                uint64_t(layout == 0 ? 1 : lumaBlocksOf(layout) + 2 * chromaBlocksOf(layout));
        if (blocks * 2 > uint64_t(j.uiDataLength) * 8 + 64)
            return krt::fail(kName, kCorruptCode, "Compressed data too short for the image size");
        const uint32_t outWidth = layout == 0 ? w + w % 2 : w + w % 4;
        const uint32_t bpp = layout == 0 ? 1 : 2;

        // The compressed data are read while the pixels are written: they lie in another image.
        if (uint32_t st = krt::requireDistinct(kName, {hJpeg}, {hDestination}))
            return st;
        // The pixels go into the destination, or into a YUV422 image converted into it.
        const uint32_t wanted = d->uiType;
        ScratchImage temporary;
        uint32_t target = hDestination;
        if (layout != 0 && wanted != KRT_YUV422) {
            target = temporary.create();
            if (target > 0xFFFF)
                return target;
        }
        tKRT_Image* t = krt::record(target);
        krt::FixedBufferCheck buffer(*t);
        const uint32_t kept = t->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED);
        if (uint32_t st = KRT_image_copy_parameters(hJpeg, target))
            return st;
        KRT_image_set_parameter(target, KRT_PARAM_TYPE, layout == 0 ? KRT_Y8 : KRT_YUV422);
        t->uiWidth = outWidth;
        t->uiHeight = h;
        t->uiStripLines = h;
        t->uiNumFrames = 1;
        t->uiFlags = (t->uiFlags & ~(KRT_FLAG_JPEG | KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) | kept;
        if (uint32_t st = KRT_image_check(target))
            return krt::fail(kName, st, "Corrupt image");
        if (buffer.outgrown())
            return krt::fail(kName, kUnsupported, "Image larger than the output's fixed buffer");
        // The YUV422 stage lives in a buffer kept for the thread: a fresh one per picture costs more in page
        // faults than the decoding itself.
        thread_local std::vector<uint8_t> stage;
        // Decoded into the destination, the picture replaces its old one only once the whole scan decoded.
        krt::StagedPixels staged;
        uint8_t* pixels = nullptr;
        if (target != hDestination) {
            if (stage.size() < t->uiStripBytes)
                stage.resize(t->uiStripBytes);
            t->pData = stage.data();
            t->uiFlags |= KRT_FLAG_NOT_OWNED;
            pixels = t->pData;
        } else {
            if (uint32_t st = staged.begin(target))
                return st;
            pixels = staged.data();
        }

        // Whole MCUs decode straight into the image; other sizes through a padded raster that is then cut.
        const uint32_t decoded = mcuCols * mcuWidth;
        if (decoded == outWidth && mcuRows * mcuHeight == h) {
            if (uint32_t st = decodeScan(*a, slots, layout, pixels, t->uiBytesPerLine, mcuCols, mcuRows))
                return st;
        } else {
            const size_t stride = size_t(std::max(decoded, outWidth)) * bpp;
            std::vector<uint8_t> raster(stride * mcuRows * mcuHeight);
            if (uint32_t st = decodeScan(*a, slots, layout, raster.data(), stride, mcuCols, mcuRows))
                return st;
            // Output columns past the last MCU (odd widths of 4:2:2) repeat the last decoded pixel (pair).
            if (outWidth > decoded)
                for (uint32_t y = 0; y < h; ++y) {
                    uint8_t* line = raster.data() + size_t(y) * stride;
                    for (uint32_t x = decoded; x < outWidth; x += layout == 0 ? 1 : 2)
                        std::memcpy(line + size_t(x) * bpp,
                                    line + size_t(decoded - (layout == 0 ? 1 : 2)) * bpp,
                                    layout == 0 ? 1 : 4);
                }
            const size_t lineBytes = size_t(outWidth) * bpp;
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(pixels + size_t(y) * t->uiBytesPerLine, raster.data() + size_t(y) * stride,
                            lineBytes);
        }
        if (target == hDestination) {
            staged.commit();
            return 0;
        }
        switch (wanted) {
        case KRT_RGB24:
            return KRT_YUV422_to_RGB24(target, hDestination, KRT_STRIP_PROCESS);
        case KRT_BGR24:
            return KRT_YUV422_to_BGR24(target, hDestination, KRT_STRIP_PROCESS);
        default:
            return KRT_YUV422_to_BGRX32(target, hDestination, KRT_STRIP_PROCESS);
        }
    });
}

} // extern "C"
