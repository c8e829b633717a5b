// The JPEG codec's constant tables (Annex K, zigzag) and the shared Huffman tables built from them.
#include "jpeg_internal.h"

#include <cstring>
#include <memory>

namespace krtjpeg {

// Maps a position in the zigzag scan to its row-major index in the 8x8 block: scan position 2
// holds index 8, the first column of the second row.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The inverse of kZigzag, so kNatural[8] is 2 because kZigzag[2] is 8. A change to either table
// must be mirrored in the other.
const uint8_t kNatural[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                              3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                              10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                              21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The steps are stored row by row, not in zigzag order: the first eight values are the top row of
// the block.
const uint16_t kBaseLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const uint16_t kBaseChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

namespace {

// The order matters: codes are handed out along this list, shortest first, so swapping two entries
// changes the code of both symbols.
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The list must hold at most 16 counts, and their sum must equal count. Entries of values past
// count stay zero from the initialisation.
HuffSpec makeSpec(std::initializer_list<uint8_t> bits, const uint8_t* values, uint32_t count)
{
    HuffSpec spec{};
    std::copy(bits.begin(), bits.end(), spec.bits);
    std::memcpy(spec.values, values, count);
    spec.count = count;
    return spec;
}

// A DC symbol is just the bit size of the difference, 0 to 11, so luma and chroma share this list
// and differ only in their code lengths.
const uint8_t kCategories[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Each list gives the number of codes of length 1 to 16. The first one adds up to 1 + 5 + 6 = 12,
// the count passed with it.
const HuffSpec kDefaults[4] = {
    makeSpec({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kCategories, 12),
    makeSpec({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kCategories, 12),
    makeSpec({0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kAcLumaValues, 162),
    makeSpec({0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kAcChromaValues, 162),
};

EncoderTables g_encoder;
// Read and replaced only through std::atomic_load and std::atomic_store: decoders on other threads hold
// the tables they took while a new set is built.
std::shared_ptr<const DecodeTables> g_decode;

// Gives the number of bits in the magnitude: 0 gives 0, 5 (binary 101) gives 3, and -1023 gives
// 10.
int categoryOf(int v)
{
    int m = v < 0 ? -v : v;
    int s = 0;
    while (m) {
        ++s;
        m >>= 1;
    }
    return s;
}

// Encoder tables from the four default Huffman tables (slot order DC luma, DC chroma, AC luma, AC chroma).
void buildEncoder(const uint8_t (*bits)[16], const uint8_t (*values)[256], const uint32_t* counts)
{
    // Built in a zeroed local and copied at the end, so symbols without a code keep length 0 and
    // nothing of an earlier set survives.
    EncoderTables t{};
    for (int c = 0; c < 2; ++c) {
        buildCodes(bits[c], values[c], counts[c], t.dc[c], 12);
        buildCodes(bits[2 + c], values[2 + c], counts[2 + c], t.ac[c], 256);
        // Precomputes code and magnitude bits together for each DC difference, so one lookup at d
        // + 2047 yields everything to be written.
        for (int d = -2047; d <= 2047; ++d) {
            const int s = categoryOf(d);
            const Code code = t.dc[c][s];
            // Negative values are stored as d - 1 cut to s bits. For d = -5, s is 3 and the low
            // three bits of -6 are 010; for d = 5 they are 101. For d = 0 the mask is empty.
            const uint32_t magnitude = uint32_t(d > 0 ? d : d - 1) & ((1u << s) - 1);
            // With the default luma table, size 3 has the code 100, so d = -5 becomes 100 010:
            // value 34, length 6.
            t.dcValue[c][d + 2047] = {uint16_t(code.length + s), (code.code << s) | magnitude};
        }
    }
    for (int v = -1023; v <= 1023; ++v)
        t.category[v + 1023] = uint16_t(categoryOf(v));
    g_encoder = t;
}

uint32_t specCount(const uint8_t bits[16])
{
    uint32_t n = 0;
    for (int i = 0; i < 16; ++i)
        n += bits[i];
    return n;
}

// The initialiser runs buildEncoder during static initialisation. It must stay below kDefaults and
// g_encoder, because objects in one source file are initialised in order of definition.
const bool g_encoderReady = [] {
    uint8_t bits[4][16];
    uint8_t values[4][256];
    uint32_t counts[4];
    for (int s = 0; s < 4; ++s) {
        std::memcpy(bits[s], kDefaults[s].bits, 16);
        std::memcpy(values[s], kDefaults[s].values, 256);
        counts[s] = kDefaults[s].count;
    }
    buildEncoder(bits, values, counts);
    return true;
}();

} // namespace

// The slot must be 0 to 3, in the order of kDefaults.
const HuffSpec& defaultSpec(int slot)
{
    return kDefaults[slot];
}

// The reference names the one shared object, so its contents change when buildEncoder runs again.
const EncoderTables& encoderTables()
{
    return g_encoder;
}

// Returns null both when the handle has no record and when the record has no JPEG part, so callers
// need only one test.
Tjpeg* sub(uint32_t handle)
{
    tKRT_Image* image = krt::record(handle);
    return image ? image->psJpeg : nullptr;
}

// Assigns canonical codes: consecutive numbers within a length, then a shift when the length
// grows. For the default DC luma table, symbol 0 gets 00 and symbols 1 to 5 get 010 to 110. On
// false, the codes already written to bySymbol stay there.
bool buildCodes(const uint8_t bits[16], const uint8_t* values, uint32_t count, Code* bySymbol,
                uint32_t symbols)
{
    uint32_t code = 0;
    uint32_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < bits[length - 1]; ++i) {
            // The counts announce more codes than there are symbols.
            if (k >= count)
                return false;
            // A symbol outside the output array is not stored, but it still uses up its code;
            // otherwise all later codes would shift.
            if (values[k] < symbols)
                bySymbol[values[k]] = {uint16_t(length), code};
            ++k;
            ++code;
        }
        // Every code of this length must fit in it (the all-ones code stays reserved by T.81).
        if (code > (1u << length))
            return false;
        code <<= 1;
    }
    return true;
}

// Builds a table indexed by the next width bits of the stream. Each code fills every entry that
// begins with it, so one lookup gives length, run and size. The values must cover the sum of the
// counts, and on false the table is left partly filled.
bool buildDecodeTable(const uint8_t bits[16], const uint8_t* values, bool dc, int width, DecodeTable& table)
{
    table.width = width;
    table.entries.assign(size_t(1) << width, kNoCode);
    uint32_t code = 0;
    uint32_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < bits[length - 1]; ++i, ++k, ++code) {
            // The code must fit in its length, and the length in the index; a longer one would
            // make the shifts below negative.
            if (code >= (1u << length) || length > width)
                return false;
            const uint8_t value = values[k];
            // A DC symbol is all size; an AC symbol has the zero run in its high four bits and the
            // size in its low four.
            uint32_t run = dc ? 0 : value >> 4;
            uint32_t size = dc ? value : value & 15;
            // Symbols the baseline coder never produces mark no code: a stream using them is corrupt.
            if ((dc && size > 11) || (!dc && size > 10) || (!dc && size == 0 && run != 0 && run != 15))
                size = kNoCode, run = 0;
            const uint32_t entry = (uint32_t(length) << 16) | (run << 8) | size;
            // With width 9, the three-bit code 100 covers entries 256 to 319, which is 64 entries
            // for the six free bits.
            const uint32_t first = code << (width - length);
            const uint32_t last = first + (1u << (width - length));
            for (uint32_t e = first; e < last; ++e)
                table.entries[e] = entry;
        }
        code <<= 1;
    }
    table.fast.clear();
    if (width > kFastBits) {
        table.fast.resize(size_t(1) << kFastBits);
        for (uint32_t i = 0; i < table.fast.size(); ++i) {
            // Samples the full table with zeros after the short index. For a code of at most
            // kFastBits bits, all entries sharing that prefix are equal, so one sample is enough.
            // Longer codes are stored as 0, which no real entry can be, since its length is at
            // least 1.
            const uint32_t entry = table.entries[i << (width - kFastBits)];
            const uint32_t length = entry >> 16;
            table.fast[i] = length >= 1 && length <= uint32_t(kFastBits) ? entry : 0;
        }
    }
    table.coefficients.clear();
    // For AC tables, goes one step further and resolves code and magnitude together where both fit
    // in kFastBits. Entries stay 0 for symbols without magnitude bits, such as end of block.
    if (!dc && width == 16) {
        table.coefficients.assign(table.fast.size(), 0);
        for (uint32_t i = 0; i < table.fast.size(); ++i) {
            const uint32_t entry = table.fast[i];
            const int length = int(entry >> 16), size = int(entry & 0xFF), run = int((entry >> 8) & 0xFF);
            if (!entry || size == int(kNoCode) || size == 0 || length + size > kFastBits)
                continue;
            // The magnitude bits follow the code; they extend to a signed value as T.81 F.2.2.1 says.
            const int32_t magnitude = int32_t(i >> (kFastBits - length - size)) & ((1 << size) - 1);
            // Undoes the encoder's negative form: size 3 with bits 010 is 2, below 4, so the value
            // is 2 - 8 + 1 = -5.
            const int32_t value = magnitude < (1 << (size - 1)) ? magnitude - (1 << size) + 1 : magnitude;
            // Packs the value in the top 16 bits, then the run, then the total number of bits to
            // consume.
            table.coefficients[i] =
                int32_t(uint32_t(value) << 16 | uint32_t(run) << 8 | uint32_t(length + size));
        }
    }
    return true;
}

// Null until a set has been published, and again after a release. The returned pointer keeps its
// set alive while the caller holds it.
std::shared_ptr<const DecodeTables> sharedDecodeTables()
{
    return std::atomic_load(&g_decode);
}

// Drops only the shared reference; the tables are freed when the last holder lets go.
void releaseDecodeTables()
{
    std::atomic_store(&g_decode, std::shared_ptr<const DecodeTables>());
}

BitWriter::BitWriter(Tjpeg& jpeg, bool grow, uint32_t capacity)
    : jpeg_(jpeg), grow_(grow), capacity_(capacity)
{
}

// Makes room for the given bytes past pos_. The sums are done in 64 bits so that they cannot wrap.
// A failure clears ok_, which stops later writes.
bool BitWriter::reserve(uint32_t bytes)
{
    if (uint64_t(pos_) + bytes <= capacity_)
        return true;
    if (!grow_) {
        ok_ = false;
        return false;
    }
    // Doubling keeps regrowth rare: a capacity of 1000 with 8 bytes requested becomes 2008. The
    // cap keeps the size within 32 bits.
    uint64_t want = uint64_t(capacity_) * 2 + bytes;
    if (want > 0xFFFFFFF0u)
        want = 0xFFFFFFF0u;
    if (uint64_t(pos_) + bytes > want || !growData(jpeg_, uint32_t(want))) {
        ok_ = false;
        return false;
    }
    capacity_ = uint32_t(want);
    return true;
}

// Writes the oldest 32 pending bits, so at least 32 must be pending. The count drops even after a
// failure, which lets the caller carry on and learn of it from finish.
void BitWriter::flush32()
{
    bits_ -= 32;
    const uint32_t word = uint32_t(acc_ >> bits_);
    // Eight bytes is the worst case: four 0xFF bytes, each followed by a stuffed zero. The output
    // pointer is taken only after this, since growth may change pData.
    if (!ok_ || !reserve(8)) {
        ok_ = false;
        return;
    }
    uint8_t* out = jpeg_.pData + pos_;
    // Fast path: no 0xFF byte in the word.
    const uint32_t inverted = ~word;
    // A 0xFF byte becomes zero when inverted, and the subtraction then sets its top bit. For
    // 0x12FF3456 the result is 0x00800000, so the slow path is taken.
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
        out[0] = uint8_t(word >> 24);
        out[1] = uint8_t(word >> 16);
        out[2] = uint8_t(word >> 8);
        out[3] = uint8_t(word);
        pos_ += 4;
        return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = uint8_t(word >> shift);
        jpeg_.pData[pos_++] = byte;
        // A zero after 0xFF tells the decoder that the byte is data and not the start of a marker.
        if (byte == 0xFF)
            jpeg_.pData[pos_++] = 0;
    }
}

// Writes out what flush32 left, whole bytes first. Returns false if any reservation failed,
// including the one for the closing marker.
bool BitWriter::finish()
{
    while (bits_ > 0 && ok_) {
        const int take = bits_ >= 8 ? 8 : bits_;
        uint32_t byte = uint32_t(acc_ >> (bits_ - take)) & ((1u << take) - 1);
        // Fills the last byte with one bits: pending bits 101 become 10111111, or 0xBF.
        byte = (byte << (8 - take)) | ((1u << (8 - take)) - 1);
        bits_ -= take;
        if (!reserve(2))
            break;
        jpeg_.pData[pos_++] = uint8_t(byte);
        if (byte == 0xFF)
            jpeg_.pData[pos_++] = 0;
    }
    // The end-of-image marker follows the data without being counted.
    if (ok_ && reserve(2)) {
        jpeg_.pData[pos_] = 0xFF;
        jpeg_.pData[pos_ + 1] = 0xD9;
    }
    return ok_;
}

// Tops up the accumulator until at least 57 bits are pending. Past the end it supplies one bits,
// so decoding a truncated stream does not stall here.
void BitReader::fill()
{
    while (bits_ <= 56) {
        uint32_t byte = 0xFF;
        if (pos_ < length_) {
            byte = data_[pos_];
            if (byte == 0xFF) {
                // 0xFF followed by 0 is one data byte of 0xFF. A 0xFF at the very end counts as a
                // marker too.
                const uint32_t next = pos_ + 1 < length_ ? data_[pos_ + 1] : 0xD9;
                if (next == 0)
                    pos_ += 2;
                else
                    pos_ = length_; // a marker ends the data
            } else {
                ++pos_;
            }
        }
        acc_ = (acc_ << 8) | byte;
        bits_ += 8;
    }
}

} // namespace krtjpeg

using namespace krtjpeg;

void krt::releaseJpegTables()
{
    releaseDecodeTables();
}

extern "C" {

KRT_API uint32_t KRT_JPEG_generate_H_codetable_LUTs(uint32_t hImage)
{
    Tjpeg* jpeg = sub(hImage);
    if (!jpeg)
        return krt::fail("KRT_JPEG_generate_H_codetable_LUTs", kNotJpeg, "Not a JPEG image");
    krt::LibraryLock lock;
    uint32_t counts[4];
    for (int s = 0; s < 4; ++s)
        counts[s] = specCount(jpeg->aaucBits[s]);
    // This replaces the set shared by the whole process, not one belonging to this image.
    buildEncoder(jpeg->aaucBits, jpeg->aaucValues, counts);
    return 0;
}

KRT_API uint32_t KRT_JPEG_generate_Huffman_decode_tables(void)
{
    // Each width is the longest code in its default table: 9 and 11 bits for DC, 16 for AC. A
    // smaller one would make buildDecodeTable fail.
    static const int kWidth[4] = {9, 11, 16, 16};
    // Built aside and published whole: decoders on other threads go on with the set they hold.
    auto tables = std::make_shared<DecodeTables>();
    bool ok = true;
    // The call stands before "&& ok", so a failure in one slot does not skip the others.
    for (int s = 0; s < 4; ++s)
        ok = buildDecodeTable(kDefaults[s].bits, kDefaults[s].values, s < 2, kWidth[s], (*tables)[s]) && ok;
    if (ok)
        std::atomic_store(&g_decode, std::shared_ptr<const DecodeTables>(std::move(tables)));
    else
        releaseDecodeTables();
    return 0;
}

} // extern "C"
