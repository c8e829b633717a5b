// The codec's bytes stay those of its plain integer arithmetic, whichever vector paths the processor takes:
// the scans the encoder makes of made-up pictures (every source type, widths that are and are not whole
// MCUs, coarse and fine tables) and what the decoder makes of them, against digests recorded from the scalar
// code.
#include "krt_test_support.h"

#include "krt_jpeg.h"

#include <sstream>
#include <string>
#include <vector>

using krttest::KrtTest;

namespace {

uint64_t digest(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

class JpegGolden : public KrtTest {
protected:
    // A picture of gradients, edges, noise and saturated patches, in integers only.
    static uint32_t picture(uint32_t type, uint32_t width, uint32_t height)
    {
        const uint32_t h = makeImage(type, width, height);
        const uint32_t line = KRT_get_bytes_per_line(h);
        uint32_t noise = width * 31 + height;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < line; ++x) {
                noise = noise * 1664525u + 1013904223u;
                int v = int(x * 5 + y * 3) % 256 + ((x / 9 + y / 5) % 2 ? 40 : -40) + int(noise >> 28) - 8;
                if ((x / 16 + y / 8) % 4 == 0)
                    v = (x + y) % 2 ? 255 : 0;
                data(h)[size_t(y) * line + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        return h;
    }

    // The pixel bytes of an image, the fourth byte of four-byte pixels left out (the decoder keeps it).
    static std::vector<uint8_t> pixels(uint32_t h)
    {
        const uint32_t bytes = (KRT_get_depth(h) + 1) / 8, line = KRT_get_bytes_per_line(h);
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < KRT_get_height(h); ++y)
            for (uint32_t x = 0; x < KRT_get_width(h) * bytes; ++x)
                if (bytes != 4 || x % 4 != 3)
                    out.push_back(data(h)[size_t(y) * line + x]);
        return out;
    }
};

TEST_F(JpegGolden, ScansAndDecodedPixelsKeepTheirBytes)
{
    struct Case {
        uint32_t type, width, height;
        int quality;
    };
    const Case cases[] = {
        {KRT_BGR24, 48, 24, 16},  {KRT_BGR24, 37, 19, 100},  {KRT_BGRX32, 64, 16, 16},
        {KRT_BGRX32, 21, 9, 400}, {KRT_Y8, 48, 24, 16},      {KRT_Y8, 37, 19, 1},
        {KRT_YUV422, 64, 16, 16}, {KRT_YUV422, 38, 11, 100}, {KRT_RGB24, 40, 16, 16},
    };
    std::ostringstream got;
    for (const Case& c : cases) {
        const uint32_t src = picture(c.type, c.width, c.height);
        const uint32_t j = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_set_Quality_factor(j, c.quality));
        ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
        const auto* scan = static_cast<const uint8_t*>(KRT_image_get_ptr(j, KRT_PTR_JPEG_DATA));
        const std::vector<uint8_t> bytes(scan, scan + KRT_image_get_parameter(j, KRT_PARAM_JPEG_LENGTH));
        got << c.type << ' ' << c.width << 'x' << c.height << " q" << c.quality << " scan " << std::hex
            << digest(bytes) << std::dec;
        for (uint32_t type : {uint32_t(KRT_BGRX32), uint32_t(KRT_YUV422), uint32_t(KRT_Y8)}) {
            const uint32_t out = makeImage(type, 4, 4);
            ASSERT_EQ(0u, KRT_JPEG_decompress(j, out));
            got << ' ' << std::hex << digest(pixels(out)) << std::dec;
        }
        got << '\n';
    }
    // Type, size, quality, the scan's digest, then the digests of the pixels decoded for a BGRX32, a YUV422
    // and a Y8 destination (colour scans give BGRX32 pixels to the last).
    const std::string expected =
        "8 48x24 q16 scan 7fe4ded162eb56d8 c2afb98db2b945f9 dc433719d2666f04 c2afb98db2b945f9\n"
        "8 37x19 q100 scan dfd20fcdd13c70c6 60e82a8fa39b5ba0 a3098adc6a0dfb54 60e82a8fa39b5ba0\n"
        "10 64x16 q16 scan dfa637a8b738bdb8 fcef3bc16a7c6849 663a33594486ded8 fcef3bc16a7c6849\n"
        "10 21x9 q400 scan d1d2d67cf16322bc 3b25b8212f9de005 b12d08a1fd85ec0a 3b25b8212f9de005\n"
        "2 48x24 q16 scan d5c4282c13033b5 54dfb8df7e2ef676 54dfb8df7e2ef676 54dfb8df7e2ef676\n"
        "2 37x19 q1 scan 25fb2f33d97ec20 7d6e604e72e4b6fe 7d6e604e72e4b6fe 7d6e604e72e4b6fe\n"
        "12 64x16 q16 scan 25de37d5a67b8081 f86c9b965be1b070 c7acc8b1cd095f18 f86c9b965be1b070\n"
        "12 38x11 q100 scan d7c6f70bae009764 d4c89fa89d38a194 f38876744b256481 d4c89fa89d38a194\n"
        "7 40x16 q16 scan c1cae7925ac6f7b4 2f95556a009fc6d2 804a5e8885ce436a 2f95556a009fc6d2\n";
    EXPECT_EQ(expected, got.str());
}

} // namespace
