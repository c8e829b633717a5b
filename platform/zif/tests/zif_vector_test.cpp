// Every conversion the library offers, with its vector kernels and with its plain loops only: both
// write the same bytes at every width from 1 to 100 (the kernels handle whole blocks and leave the
// rest of a line to the loops, so each width has its own split). Built from the library's sources,
// whose internal switch turns the kernels off.
#include "formats.h"
#include "simd.h"
#include "zif_test_util.h"

#include <string>

using namespace ziftest;

namespace {

struct Setting {
    uint32_t bayerMethod = 0; // 0: never set
    uint32_t packedOffset = 0;
};

// One conversion at every width, with kernels and without. Each run's destination starts filled
// with a byte of its own, so that a pixel either run leaves unwritten shows as a difference.
class WidthRuns {
public:
    static constexpr uint32_t kHeight = 2; // every mosaic takes it; lines are converted one by one
    static constexpr uint32_t kMaxWidth = 100;

    WidthRuns(const zif::Format& src, const zif::Format& dst, uint32_t bayerMethod, uint32_t packedOffset)
        : src_(src), dst_(dst), offset_(src.packed() ? packedOffset : 0)
    {
        const uint64_t stride = src.lineBytes(kMaxWidth, offset_) + 3;
        pixels_ = noise(stride * kHeight, src.code + offset_);
        // Unpacked samples wider than a byte hold their depth only, as a camera writes them.
        if ((src.kind == zif::Kind::Mono || src.kind == zif::Kind::Mosaic ||
             src.kind == zif::Kind::Interleaved) &&
            src.sampleBytes == 2 && src.bits < 16)
            for (size_t i = 1; i < pixels_.size(); i += 2)
                pixels_[i] &= uint8_t((1u << (src.bits - 8)) - 1);
        out_.resize((dst.lineBytes(kMaxWidth) + 5) * kHeight);
        if (src.mosaic() && !src.hasArrangement)
            in_.set(ZBF_BUFF_BAYCOL, ZBF_BAYCOL_GB);
        if (bayerMethod != 0)
            in_.set(ZBF_BUFF_BAYDEC, bayerMethod);
        if (src.packed())
            in_.set(ZBF_BUFF_PACKED_OFFSET, offset_);
    }

    // The status, and the destination's pixels line after line (no padding).
    int32_t Convert(uint32_t width, bool kernels, std::vector<uint8_t>& lines)
    {
        const uint64_t inStride = src_.lineBytes(width, offset_) + 3;
        const uint64_t line = dst_.lineBytes(width);
        const uint64_t outStride = line + 5;
        std::fill(out_.begin(), out_.end(), kernels ? 0x5A : 0xA5);
        in_.describe(width, kHeight, inStride, src_.code, pixels_.data());
        outDesc_.describe(width, kHeight, outStride, dst_.code, out_.data());
        zif::simd::useVectorKernels(kernels);
        const int32_t status = convert(in_, outDesc_);
        zif::simd::useVectorKernels(true);
        lines.clear();
        for (uint32_t y = 0; y < kHeight; ++y)
            lines.insert(lines.end(), out_.begin() + long(y * outStride),
                         out_.begin() + long(y * outStride + line));
        return status;
    }

private:
    const zif::Format& src_;
    const zif::Format& dst_;
    const uint32_t offset_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> out_;
    Desc in_;
    Desc outDesc_;
};

std::vector<const zif::Format*> AllFormats()
{
    std::vector<const zif::Format*> formats;
    for (uint32_t code = 0xC0022600; code < 0xC0022700; ++code)
        if (const zif::Format* f = zif::findFormat(code))
            formats.push_back(f);
    return formats;
}

std::string Hex(uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

TEST(ZifVectorKernels, EveryConversionWritesWhatThePlainLoopsWriteAtEveryWidth)
{
    const std::vector<const zif::Format*> formats = AllFormats();
    ASSERT_GT(formats.size(), 50u);
    int conversions = 0, wrongWidths = 0;
    std::string firstWrong;
    for (const zif::Format* src : formats) {
        std::vector<Setting> settings{{}};
        if (src->mosaic())
            settings = {{ZBF_BAYDEC_BILINEAR, 0}, {ZBF_BAYDEC_GRADIENT, 0}, {ZBF_BAYDEC_REPLICATE, 0}};
        if (src->packed()) {
            const std::vector<Setting> methods = settings;
            settings.clear();
            for (const Setting& m : methods)
                for (uint32_t offset = 0; offset < src->groupPixels; ++offset)
                    settings.push_back({m.bayerMethod, offset});
        }
        for (const zif::Format* dst : formats) {
            for (const Setting& setting : settings) {
                WidthRuns runs(*src, *dst, setting.bayerMethod, setting.packedOffset);
                std::vector<uint8_t> withKernels, plainLoops;
                // A pair the library refuses is no conversion it offers: asked at a width every
                // format takes (even, for YUV).
                if (runs.Convert(8, true, withKernels) != ZIF_OK)
                    continue;
                ++conversions;
                for (uint32_t width = 1; width <= WidthRuns::kMaxWidth; ++width) {
                    // Refused with kernels or without: YUV of odd width, mosaics narrower than 2.
                    if ((src->kind == zif::Kind::Yuv422 && width % 2 != 0) || (src->mosaic() && width < 2))
                        continue;
                    const auto what = [&] {
                        return Hex(src->code) + " -> " + Hex(dst->code) + " (method " +
                               Hex(setting.bayerMethod) + ", offset " + std::to_string(setting.packedOffset) +
                               ") at width " + std::to_string(width);
                    };
                    ASSERT_EQ(runs.Convert(width, true, withKernels), ZIF_OK) << what();
                    ASSERT_EQ(runs.Convert(width, false, plainLoops), ZIF_OK) << what();
                    if (withKernels != plainLoops && wrongWidths++ == 0)
                        firstWrong = what();
                }
            }
        }
    }
    EXPECT_GT(conversions, 500) << "the table holds the conversions the library offers";
    EXPECT_EQ(wrongWidths, 0) << "first: " << firstWrong;
}

} // namespace
