// Shared internals of the JPEG codec: constant tables, the shared Huffman tables and bit I/O (the DCTs are
// declared in jpeg_dct.h).
#pragma once

#include "jpeg_dct.h"
#include "krt_internal.h"
#include "krt_jpeg.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace krtjpeg {

constexpr uint32_t kNotJpeg = krt::status(KRT_ERR_INVALID_HANDLE);
constexpr uint32_t kBufferFull = krt::status(KRT_ERR_MEMORY);

extern const uint8_t kZigzag[64];      // zigzag position -> natural index
extern const uint8_t kNatural[64];     // natural index -> zigzag position
extern const uint16_t kBaseLuma[64];   // Table K.1, natural order
extern const uint16_t kBaseChroma[64]; // Table K.2, natural order

// BITS and HUFFVAL of Tables K.3 to K.6 (slot order: DC luma, DC chroma, AC luma, AC chroma).
struct HuffSpec {
    uint8_t bits[16];
    uint8_t values[256];
    uint32_t count;
};
const HuffSpec& defaultSpec(int slot);

// Sub-record of an image, or null.
Tjpeg* sub(uint32_t handle);

// Encoder tables built from one image's Huffman tables (bit counts and values).
struct Code {
    uint16_t length = 0;
    uint32_t code = 0;
};
struct EncoderTables {
    Code dc[2][12];
    Code ac[2][256];
    Code dcValue[2][4095];   // difference + 2047: total length and left-aligned word
    uint16_t category[2047]; // value + 1023
};
const EncoderTables& encoderTables();

// Direct-lookup decode table: entry = length << 16 | run << 8 | size; size 255: no code. Codes of up to
// kFastBits bits are also found in a small first table that stays in the cache; 0 there sends the look-up to
// the full table.
constexpr int kFastBits = 10;
struct DecodeTable {
    int width = 0;
    std::vector<uint32_t> entries;
    std::vector<uint32_t> fast; // 2^kFastBits entries when width > kFastBits
    // AC tables of width 16: for every kFastBits-bit start of a window whose code and magnitude bits both lie
    // in it (a coefficient other than end-of-block and zero run), value << 16 | run << 8 | bits taken; else 0.
    std::vector<int32_t> coefficients;
    // The entry of the code at the start of window, the next width bits of the stream.
    uint32_t lookup(uint32_t window) const
    {
        if (width > kFastBits)
            if (const uint32_t e = fast[window >> (width - kFastBits)])
                return e;
        return entries[window];
    }
    // The coefficient at the start of a 16-bit window from the table above, or 0 when it is not there.
    int32_t coefficientOf(uint32_t window) const
    {
        return coefficients.empty() ? 0 : coefficients[window >> (16 - kFastBits)];
    }
};
constexpr uint32_t kNoCode = 0xFFu;
// The shared decode tables of the default Huffman tables (DC luma 9 bits, DC chroma 11, AC 16 and 16).
using DecodeTables = std::array<DecodeTable, 4>;
// The tables last published whole, or null before the first build and after a release. A decoder keeps
// the pointer for its whole scan: a later build or release publishes afresh and never changes these.
std::shared_ptr<const DecodeTables> sharedDecodeTables();
void releaseDecodeTables();

// Codes of one Huffman table (bit counts and values) by T.81 Annex C; false when the code space overflows.
bool buildCodes(const uint8_t bits[16], const uint8_t* values, uint32_t count, Code* bySymbol,
                uint32_t symbols);
// A decode table of the given width from bit counts and values; false when its codes overflow or are longer.
bool buildDecodeTable(const uint8_t bits[16], const uint8_t* values, bool dc, int width, DecodeTable& table);

// Bit writer over a growing or fixed output (stuffing after 0xFF).
class BitWriter {
public:
    // grow: the library's buffer may be enlarged; otherwise capacity is a hard limit.
    BitWriter(Tjpeg& jpeg, bool grow, uint32_t capacity);
    void put(uint32_t word, int length) // word right-aligned
    {
        acc_ = (acc_ << length) | word;
        bits_ += length;
        if (bits_ >= 32)
            flush32();
    }
    // Pads the pending bits with 1-bits and writes them; returns false when the buffer ran out.
    bool finish();
    bool ok() const { return ok_; }
    uint32_t length() const { return pos_; }

private:
    void flush32();
    bool reserve(uint32_t bytes);
    Tjpeg& jpeg_;
    bool grow_;
    uint32_t capacity_;
    uint32_t pos_ = 0;
    uint64_t acc_ = 0;
    int bits_ = 0;
    bool ok_ = true;
};

// Bit reader: 1-bits stand in for data past the end or past a marker.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
    uint32_t peek(int n)
    {
        if (bits_ < n)
            fill();
        return uint32_t(acc_ >> (bits_ - n)) & ((1u << n) - 1);
    }
    void skip(int n) { bits_ -= n; }
    // Reads size magnitude bits and extends the sign (T.81 F.2.2.1).
    int32_t receiveExtend(int size)
    {
        if (size == 0)
            return 0;
        const int32_t v = int32_t(peek(size));
        skip(size);
        return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
    }

private:
    void fill();
    const uint8_t* data_;
    uint32_t length_;
    uint32_t pos_ = 0;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// The components of the picture a JPEG image describes (1 grey, 3 colour): what its frame and its one scan
// name when it is written, whatever scan header was read or set last.
inline uint32_t pictureComponents(const tKRT_Image& image)
{
    return image.uiType == KRT_Y8 ? 1 : 3;
}

// True when the scan is decoded with the default Huffman tables under their identifiers (every slot holds
// them, or is empty and gets them): only then may a stream leave its DHT segment out.
bool holdsDefaultHuffmanTables(const Tjpeg& jpeg);
// Loads the default Huffman tables into the slots a stream left empty.
void fillEmptySlots(Tjpeg& jpeg);
// Marks every Huffman slot empty, so that a stream without DHT gets the default tables.
void clearSlots(Tjpeg& jpeg);

// The quantisation tables a stream written of the image defines, in ascending order: tables 0 to the count
// the image holds, and every further one a component of its picture names and the image holds, so that each
// component's table is in the stream (a file read with tables 0 and 2 and chroma naming 2 is written with
// tables 0, 1 and 2; one read without tables, with those the image held before).
std::vector<int> writtenQuantisationTables(const tKRT_Image& image);
// The number of the component's quantisation table: the one its frame header selects when the stream
// defined it, else table 0 (luminance) or 1 (chrominance).
int tableNumber(const Tjpeg& jpeg, int component);
// That table in natural order.
void naturalTable(const Tjpeg& jpeg, int component, uint16_t* q);
// The scan's layout (0 grey, 1 4:2:2, 2 4:2:0; with tallChroma also 3, 4:2:2 coded in 16-line MCUs with
// chroma sampled 1x2, which only the whole decoder takes) from the image type and the sampling factors; a
// refusal is reported under routine.
uint32_t scanLayout(const tKRT_Image& image, const char* routine, int& layout, bool tallChroma = false);
// Huffman-decodes the whole scan into blocks of 64 values, MCU after MCU (1, 4 or 6 blocks each): zigzag
// order, the DC as the difference to its component's predictor. Failures are reported under routine.
uint32_t huffmanBlocks(tKRT_Image& image, int layout, uint32_t mcuCols, uint32_t mcuRows, int32_t* blocks,
                       const char* routine);

// Ensures a library-owned data buffer of at least bytes (keeps its content); false when it cannot.
bool growData(Tjpeg& jpeg, uint32_t bytes);
// Capacity of the data buffer as the library knows it. A caller's buffer handed over with KRT_PTR_JPEG_DATA
// carries no size: it is taken to hold what the library would allocate for the image.
uint32_t dataCapacity(const tKRT_Image& image);
// Refuses a caller's compressed-data buffer whose size the library does not know, for calls whose lengths
// follow other images (sequences, extracted frames): what they write cannot be bounded by this image.
uint32_t requireKnownDataSize(const char* routine, const tKRT_Image& image);
// Compressed-data buffers of the library's own: allocated, recognised (a buffer the library allocated, or one
// its image's flags leave to the library and not the image's pixel buffer) and released.
uint8_t* allocateData(size_t bytes);
// The compressed-data buffer KRT_JPEG_malloc_data gives an image (its open file's length, else its strip and
// 10000 bytes, at least 4200), allocated (`bytes` its size) but not yet the image's.
uint32_t newData(const char* routine, const tKRT_Image& image, uint8_t*& buffer, uint32_t& bytes);
bool libraryData(const tKRT_Image& image, const uint8_t* data);
void releaseData(const uint8_t* data);
// Every call that reads an image's compressed data reads no more than its buffer holds: a length claimed
// beyond a buffer of known size (the library's, or a caller's handed over with its size or as the image's own
// buffer) is refused as a corrupt image.
uint32_t requireHeldData(const char* routine, const tKRT_Image& image);
// The writers of compressed data (a JPEG file or buffer, a movie frame) write only data the image claims and
// holds: an image that claims none (its JPEG flag clear, or a description without data yet) would give a
// file of an empty scan. Checked before anything is created or written.
uint32_t requireClaimedData(const char* routine, const tKRT_Image& image);

} // namespace krtjpeg
