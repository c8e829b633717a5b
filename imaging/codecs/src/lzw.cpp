// LZW coding of TIFF: bit packing, the hashed encoder dictionary and the decoder's string table.
#include "lzw.h"

#include <cstring>

namespace krt {

namespace {
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr size_t kFlushAt = 16384;
} // namespace

LzwEncoder::LzwEncoder(FILE* file) : file_(file)
{
    // A pass of the loop in encode adds at most two 12-bit codes to 7 pending bits, 3 whole bytes,
    // so the spare 8 avoid a reallocation before the flush.
    out_.reserve(kFlushAt + 8);
    resetTable();
    putCode(kClear);
}

void LzwEncoder::resetTable()
{
    // Clearing the code is enough: encode tests it before prefix and character, so their old
    // values do not matter.
    for (auto& slot : table_)
        slot.code = -1;
    next_ = kFirstFree;
    width_ = 9;
}

void LzwEncoder::putCode(uint32_t code)
{
    // Fewer than 8 bits are pending between calls, held at the top of bitBuffer_, so the sum is at
    // most 19. The first clear code, 256 in 9 bits, gives byte 0x80 and leaves one zero bit.
    const uint32_t bits = bitCount_ + width_;
    bitBuffer_ |= code << (32 - bits);
    bitCount_ = bits;
    while (bitCount_ >= 8) {
        out_.push_back(uint8_t(bitBuffer_ >> 24));
        bitBuffer_ <<= 8;
        bitCount_ -= 8;
        ++written_;
    }
}

bool LzwEncoder::flush()
{
    // A failure sticks in failed_, so later calls and close report it even if their own writes
    // succeed.
    if (!out_.empty() && std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size())
        failed_ = true;
    out_.clear();
    return !failed_;
}

// The open string is carried over in current_, so data passed in pieces gives the same codes as
// one call. For 65, 65, 65 the second byte adds string 258 and puts 65, the third matches 258, and
// close puts it.
bool LzwEncoder::encode(const uint8_t* data, size_t n)
{
    size_t i = 0;
    if (current_ < 0 && n > 0)
        current_ = data[i++];
    int32_t w = current_;
    for (; i < n; ++i) {
        const uint32_t k = data[i];
        Slot& slot = table_[((k << (width_ - 8)) ^ uint32_t(w)) & 0xFFF];
        if (slot.code != -1 && slot.prefix == w && slot.character == k) {
            w = slot.code;
            continue;
        }
        if (next_ < 4096) {
            slot = {next_, w, uint8_t(k)};
            // The number is used up even when the slot held another string, because the decoder
            // adds an entry for this code too; a lost string costs only compression.
            ++next_;
        }
        putCode(uint32_t(w));
        // The code just put still had the old width. After the 254th code since a clear, next_ is
        // 512 and the following code takes 10 bits.
        if (next_ >= (1 << width_) && width_ < 12 && next_ < 4096)
            ++width_;
        if (next_ > 4094) {
            // The clear code must go out before the reset, since the decoder still reads it at the
            // old width.
            putCode(kClear);
            resetTable();
        }
        w = int32_t(k);
        if (out_.size() >= kFlushAt && !flush())
            return false;
    }
    current_ = w;
    return !failed_;
}

bool LzwEncoder::close()
{
    if (current_ >= 0)
        putCode(uint32_t(current_));
    putCode(kEnd);
    // The last bits are padded with zeros to a byte. With no data the stream is just clear and
    // end, 18 bits: 0x80 0x40 0x40.
    if (bitCount_ > 0) {
        out_.push_back(uint8_t(bitBuffer_ >> 24));
        ++written_;
        bitBuffer_ = 0;
        bitCount_ = 0;
    }
    return flush();
}

LzwDecoder::LzwDecoder(uint8_t* destination, uint32_t lineLength, uint32_t stride, uint32_t lines)
    : destination_(destination), lineLength_(lineLength), stride_(stride), capacity_(uint64_t(stride) * lines)
{
    for (uint32_t c = 0; c < 256; ++c) {
        prefix_[c] = 0;
        suffix_[c] = uint8_t(c);
        first_[c] = uint8_t(c);
        length_[c] = 1;
    }
}

void LzwDecoder::seekLine(uint32_t line)
{
    output_ = uint64_t(line) * stride_;
    bytesInLine_ = 0;
}

void LzwDecoder::writeByte(uint8_t byte)
{
    // The gap between lines is skipped only when another byte arrives: with length 10 and stride
    // 12, output_ rests at 10 and the next byte lands at 12.
    if (bytesInLine_ == lineLength_) {
        output_ += stride_ - lineLength_;
        bytesInLine_ = 0;
    }
    if (output_ >= capacity_)
        return;
    destination_[output_++] = byte;
    ++bytesInLine_;
}

void LzwDecoder::writeString(uint32_t code)
{
    const uint32_t length = length_[code];
    if (bytesInLine_ == lineLength_ && lineLength_ != 0) {
        output_ += stride_ - lineLength_;
        bytesInLine_ = 0;
    }
    if (bytesInLine_ + length <= lineLength_ && output_ + length <= capacity_) {
        // The prefix chain yields the last byte first, so the string is filled in backwards from
        // its end.
        uint8_t* p = destination_ + output_ + length;
        for (uint32_t c = code;; c = prefix_[c]) {
            *--p = suffix_[c];
            if (c < 256)
                break;
        }
        output_ += length;
        bytesInLine_ += length;
        return;
    }
    // Reached when the string crosses a line end or the area's end. An entry's length is at most
    // its code minus 256, so 3839 bytes at code 4095 fit.
    uint8_t string[4096];
    uint8_t* p = string + length;
    for (uint32_t c = code;; c = prefix_[c]) {
        *--p = suffix_[c];
        if (c < 256)
            break;
    }
    for (uint32_t i = 0; i < length; ++i)
        writeByte(string[i]);
}

bool LzwDecoder::decode(const uint8_t* data, size_t size)
{
    size_t pos = 0;
    uint64_t buffer = 0;
    uint32_t count = 0;
    uint32_t width = 9;
    // Entries left from an earlier strip stay in the tables, but the test against next keeps them
    // out of reach.
    uint32_t next = kFirstFree;
    int32_t previous = -1;
    auto getCode = [&](uint32_t bits) -> uint32_t {
        while (count < bits) {
            if (pos >= size)
                return kEnd; // a stream without its end code ends with the data
            buffer |= uint64_t(data[pos++]) << (56 - count);
            count += 8;
        }
        const uint32_t code = uint32_t(buffer >> (64 - bits));
        buffer <<= bits;
        count -= bits;
        return code;
    };
    for (;;) {
        uint32_t code = getCode(width);
        if (code == kEnd)
            return true;
        if (output_ >= capacity_)
            return true;
        if (code == kClear) {
            width = 9;
            next = kFirstFree;
            do
                code = getCode(9);
            while (code == kClear);
            if (code == kEnd)
                return true;
            if (code > 255)
                return false;
            writeString(code);
            previous = int32_t(code);
            continue;
        }
        uint8_t k;
        if (previous < 0) {
            // A stream that does not start with a clear code can only start with a literal.
            if (code > 255)
                return false;
            writeString(code);
            previous = int32_t(code);
            continue;
        }
        if (code < next) {
            if (code == kClear || code == kEnd)
                return false;
            writeString(code);
            k = first_[code];
        } else if (code == next && next < 4096) {
            writeString(uint32_t(previous));
            k = first_[previous];
            writeByte(k);
        } else {
            return false;
        }
        // A full table takes no more entries; decoding goes on with 12-bit codes until a clear.
        if (next < 4096) {
            prefix_[next] = uint16_t(previous);
            suffix_[next] = k;
            first_[next] = first_[previous];
            length_[next] = uint16_t(length_[previous] + 1);
            ++next;
            // This side is one entry behind the encoder, as the first code after a clear adds
            // none: next is 511 where the encoder's is 512, hence the minus one.
            if (next >= (1u << width) - 1 && width < 12)
                ++width;
        }
        previous = int32_t(code);
    }
}

} // namespace krt
