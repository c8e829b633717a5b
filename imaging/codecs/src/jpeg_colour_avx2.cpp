// AVX2 colour stage of the JPEG encoder: an MCU of BGR24 or BGRX32 pixels straight into its level-shifted
// luminance and chroma blocks, by the encoder's fixed-point rule (no 4:2:2 raster in between).
#include "jpeg_dct_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KRT_AVX2 __attribute__((target("avx2")))

namespace krtjpeg::simd {

namespace {

struct Channels {
    __m256i b, g, r;
};

// Blue, green and red of eight pixels in 32-bit lanes. Three-byte pixels come from two 16-byte loads that
// end with the eighth pixel, so nothing past the pixels is read.
KRT_AVX2 inline Channels channels(const uint8_t* p, int bytesPerPixel)
{
    __m256i v;
    if (bytesPerPixel == 4) {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
    }
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return {_mm256_and_si256(v, byte), _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
            _mm256_and_si256(_mm256_srli_epi32(v, 16), byte)};
}

KRT_AVX2 inline __m256i weigh(__m256i a, int32_t ka, __m256i b, int32_t kb, __m256i c, int32_t kc)
{
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(ka)),
                                             _mm256_mullo_epi32(b, _mm256_set1_epi32(kb))),
                            _mm256_mullo_epi32(c, _mm256_set1_epi32(kc)));
}

// Sums of neighbouring lanes: the eight pixel pairs of sixteen pixels, in order.
KRT_AVX2 inline __m256i pairSums(__m256i left, __m256i right)
{
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(left, right), 0xD8);
}

KRT_AVX2 inline void store(int32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

} // namespace

// Luminance (306 r + 601 g + 117 b) >> 10 lies in 0..255 and chroma (512 b - 339 g - 173 r) >> 11 and
// (512 r - 429 g - 83 b) >> 11 over pixel-pair sums in -128..127, so the level-shifted samples are those
// values less 128 (luminance) or as they stand (chroma), which the 4:2:2 bytes would have given.
KRT_AVX2 void colourMcuAvx2(const uint8_t* pixels, size_t stride, int bytesPerPixel, int32_t* blocks)
{
    const __m256i level = _mm256_set1_epi32(128);
    for (int y = 0; y < 8; ++y) {
        const uint8_t* line = pixels + size_t(y) * stride;
        const Channels left = channels(line, bytesPerPixel);
        const Channels right = channels(line + 8 * bytesPerPixel, bytesPerPixel);
        store(blocks + 8 * y,
              _mm256_sub_epi32(_mm256_srai_epi32(weigh(left.r, 306, left.g, 601, left.b, 117), 10), level));
        store(
            blocks + 64 + 8 * y,
            _mm256_sub_epi32(_mm256_srai_epi32(weigh(right.r, 306, right.g, 601, right.b, 117), 10), level));
        const __m256i b = pairSums(left.b, right.b), g = pairSums(left.g, right.g),
                      r = pairSums(left.r, right.r);
        store(blocks + 128 + 8 * y, _mm256_srai_epi32(weigh(b, 512, g, -339, r, -173), 11));
        store(blocks + 192 + 8 * y, _mm256_srai_epi32(weigh(r, 512, g, -429, b, -83), 11));
    }
}

} // namespace krtjpeg::simd

#else

namespace krtjpeg::simd {

void colourMcuAvx2(const uint8_t*, size_t, int, int32_t*) {}

} // namespace krtjpeg::simd

#endif
