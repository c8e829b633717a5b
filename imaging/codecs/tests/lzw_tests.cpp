// LZW codec: the golden code stream, code widths, and a decoder that keeps to its area whatever it is fed.
#include "lzw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes& input, const std::vector<size_t>& pieces = {})
{
    FILE* f = std::tmpfile();
    krt::LzwEncoder encoder(f);
    size_t at = 0;
    for (size_t n : pieces) {
        EXPECT_TRUE(encoder.encode(input.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(encoder.encode(input.data() + at, input.size() - at));
    EXPECT_TRUE(encoder.close());
    Bytes out(encoder.bytesWritten());
    std::rewind(f);
    EXPECT_EQ(out.size(), std::fread(out.data(), 1, out.size(), f));
    EXPECT_EQ(EOF, std::fgetc(f));
    std::fclose(f);
    return out;
}

// Packs 9- to 12-bit codes most significant bit first, for hand-made streams.
Bytes pack(const std::vector<std::pair<uint32_t, uint32_t>>& codes)
{
    Bytes out;
    uint64_t buffer = 0;
    uint32_t count = 0;
    for (auto [code, width] : codes) {
        buffer = (buffer << width) | code;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(buffer >> (count - 8)));
            count -= 8;
        }
    }
    if (count)
        out.push_back(uint8_t(buffer << (8 - count)));
    return out;
}

TEST(Lzw, GoldenStream)
{
    EXPECT_EQ((Bytes{0x80, 0x00, 0x00, 0x30, 0x38, 0x08}), encode({0x00, 0x01, 0x01, 0x01}));
    // The same bytes handed over in pieces give the same stream.
    EXPECT_EQ((Bytes{0x80, 0x00, 0x00, 0x30, 0x38, 0x08}), encode({0x00, 0x01, 0x01, 0x01}, {1, 2}));
    uint8_t out[4] = {};
    krt::LzwDecoder decoder(out, 4, 4, 1);
    const Bytes stream{0x80, 0x00, 0x00, 0x30, 0x38, 0x08};
    ASSERT_TRUE(decoder.decode(stream.data(), stream.size()));
    EXPECT_EQ((Bytes{0, 1, 1, 1}), Bytes(out, out + 4));
}

TEST(Lzw, RoundTripsAcrossWidthChangesAndClears)
{
    // Enough varied data to walk through 9..12-bit codes and several clear codes.
    std::mt19937 random(7);
    Bytes input(300000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t((i / 7) % 13 == 0 ? random() : (i % 251) ^ (i / 4096));
    const Bytes stream = encode(input);
    Bytes output(input.size());
    krt::LzwDecoder decoder(output.data(), uint32_t(input.size()), uint32_t(input.size()), 1);
    ASSERT_TRUE(decoder.decode(stream.data(), stream.size()));
    EXPECT_EQ(input, output);
}

TEST(Lzw, DecoderStepsOverPaddingAndDropsExtraBytes)
{
    // Four lines of 3 bytes, 5 bytes apart: the two padding bytes of each line stay untouched.
    Bytes input(12);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t(i + 1);
    Bytes longer = input;
    longer.insert(longer.end(), {99, 98, 97});
    const Bytes stream = encode(longer);
    Bytes area(20, 0xEE);
    krt::LzwDecoder decoder(area.data(), 3, 5, 4);
    ASSERT_TRUE(decoder.decode(stream.data(), stream.size()));
    const Bytes expected{1, 2, 3, 0xEE, 0xEE, 4,  5,  6,  0xEE, 0xEE,
                         7, 8, 9, 0xEE, 0xEE, 10, 11, 12, 0xEE, 0xEE};
    EXPECT_EQ(expected, area);
}

TEST(Lzw, StreamWithoutEndCodeStopsAtTheEndOfData)
{
    Bytes stream = encode({5, 6, 7, 5, 6, 7});
    stream.pop_back(); // the end code's bits go missing
    Bytes out(6, 0);
    krt::LzwDecoder decoder(out.data(), 6, 6, 1);
    EXPECT_TRUE(decoder.decode(stream.data(), stream.size()));
    EXPECT_EQ(5, out[0]);
}

TEST(Lzw, RefusesCodesOutOfSequence)
{
    Bytes out(16, 0);
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> broken = {
        {{256, 9}, {1, 9}, {300, 9}, {257, 9}}, // above the next free code (259)
        {{256, 9}, {258, 9}, {257, 9}},         // a string code right after a clear
        {{256, 9}, {1, 9}, {257, 9}, {257, 9}}, // fine: ends at the first end code
    };
    const bool expected[] = {false, false, true};
    for (size_t i = 0; i < broken.size(); ++i) {
        const Bytes stream = pack(broken[i]);
        krt::LzwDecoder decoder(out.data(), 16, 16, 1);
        EXPECT_EQ(expected[i], decoder.decode(stream.data(), stream.size())) << i;
    }
}

TEST(Lzw, CodeWidthGrowsAt512ForTheEncoder)
{
    // 600 distinct pairs make the encoder pass next code 512; the first 10-bit code follows.
    Bytes input;
    for (int i = 0; i < 300; ++i) {
        input.push_back(uint8_t(i));
        input.push_back(uint8_t(i * 7 + 1));
    }
    const Bytes stream = encode(input);
    Bytes out(input.size());
    krt::LzwDecoder decoder(out.data(), uint32_t(out.size()), uint32_t(out.size()), 1);
    ASSERT_TRUE(decoder.decode(stream.data(), stream.size()));
    EXPECT_EQ(input, out);
    // Nearly every byte became its own 9-bit code until the switch: the stream is longer than 9 bits a byte
    // would give if the width had stayed at 9.
    EXPECT_GT(stream.size() * 8, input.size() * 9);
}

} // namespace
