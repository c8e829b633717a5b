// Shared pieces of the JPEG tests: a scratch folder, PNM pictures made by ImageMagick and read back from
// djpeg, images built from them, and the comparisons the outside decoders are judged by.
#pragma once

#include "krt_jpeg.h"
#include "krt_test_support.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef KRT_DJPEG
#define KRT_DJPEG ""
#endif
#ifndef KRT_CJPEG
#define KRT_CJPEG ""
#endif
#ifndef KRT_RDJPGCOM
#define KRT_RDJPGCOM ""
#endif

namespace krttest {

// The JPEG sub-record of an image.
inline const Tjpeg& tj(uint32_t h)
{
    return *static_cast<const Tjpeg*>(KRT_image_get_ptr(h, KRT_PTR_JPEG));
}

// A picture: width x height samples of 1 (grey) or 3 (red, green, blue) channels, top line first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    Bytes samples;
};

// Reads a binary PGM or PPM file (P5 or P6, maxval 255).
inline Picture readPnm(const std::string& path)
{
    Picture p;
    const Bytes bytes = readFile(path);
    std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(header);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    if ((magic != "P5" && magic != "P6") || maxval != 255)
        return Picture{};
    p.channels = magic == "P5" ? 1 : 3;
    const size_t start = size_t(in.tellg()) + 1;
    const size_t n = size_t(p.width) * p.height * p.channels;
    if (bytes.size() < start + n)
        return Picture{};
    p.samples.assign(bytes.begin() + start, bytes.begin() + start + n);
    return p;
}

inline void writePnm(const std::string& path, const Picture& p)
{
    std::string head = (p.channels == 1 ? "P5\n" : "P6\n") + std::to_string(p.width) + " " +
                       std::to_string(p.height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), p.samples.begin(), p.samples.end());
    writeFile(path, out);
}

class JpegTest : public KrtTest {
protected:
    void SetUp() override
    {
        KrtTest::SetUp();
        char pattern[] = "/tmp/krt-jpeg-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override
    {
        KrtTest::TearDown();
        runTool("rm -rf " + krttest::quoted(dir_));
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // A picture made by ImageMagick from a built-in image or generator, resized exactly.
    Picture magick(const std::string& source, uint32_t width, uint32_t height, bool grey)
    {
        const std::string out = path("src." + std::string(grey ? "pgm" : "ppm"));
        const auto r = runTool(std::string(KRT_IM_CONVERT) + " -seed 7 " + source + " -resize " +
                               std::to_string(width) + "x" + std::to_string(height) + "! " +
                               (grey ? "-colorspace Gray " : "") + "-depth 8 " + krttest::quoted(out));
        EXPECT_EQ(0, r.exitCode) << r.out;
        return readPnm(out);
    }

    // An image of the given type holding a picture (RGB pictures as BGR24, RGB24 or BGRX32).
    static uint32_t imageOf(const Picture& p, uint32_t type)
    {
        const uint32_t h = makeImage(type, p.width, p.height, 4);
        uint8_t* d = data(h);
        const uint32_t bpl = KRT_get_bytes_per_line(h);
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint8_t* s = &p.samples[(size_t(y) * p.width + x) * p.channels];
                uint8_t* o = d + size_t(y) * bpl;
                switch (type) {
                case KRT_Y8:
                    o[x] = s[0];
                    break;
                case KRT_RGB24:
                    o[3 * x] = s[0], o[3 * x + 1] = s[1], o[3 * x + 2] = s[2];
                    break;
                case KRT_BGR24:
                    o[3 * x] = s[2], o[3 * x + 1] = s[1], o[3 * x + 2] = s[0];
                    break;
                default: // BGRX32
                    o[4 * x] = s[2], o[4 * x + 1] = s[1], o[4 * x + 2] = s[0], o[4 * x + 3] = 0;
                    break;
                }
            }
        return h;
    }

    // The picture an image holds (Y8, RGB24, BGR24 or BGRX32), cut to width x height.
    static Picture pictureOf(uint32_t h, uint32_t width, uint32_t height)
    {
        Picture p;
        p.width = width;
        p.height = height;
        const uint32_t type = KRT_image_get_parameter(h, KRT_PARAM_TYPE);
        p.channels = type == KRT_Y8 ? 1 : 3;
        const uint8_t* d = data(h);
        const uint32_t bpl = KRT_get_bytes_per_line(h);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = d + size_t(y) * bpl;
                switch (type) {
                case KRT_Y8:
                    p.samples.push_back(s[x]);
                    break;
                case KRT_RGB24:
                    p.samples.insert(p.samples.end(), {s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                    break;
                case KRT_BGR24:
                    p.samples.insert(p.samples.end(), {s[3 * x + 2], s[3 * x + 1], s[3 * x]});
                    break;
                default:
                    p.samples.insert(p.samples.end(), {s[4 * x + 2], s[4 * x + 1], s[4 * x]});
                    break;
                }
            }
        return p;
    }

    // djpeg's decoding of a JPEG file; the tool's messages (warnings) in `messages`.
    Picture djpeg(const std::string& jpegPath, std::string* messages = nullptr)
    {
        const std::string out = path("djpeg.pnm");
        const auto r = runTool(std::string(KRT_DJPEG) + " -dct int -nosmooth -outfile " +
                               krttest::quoted(out) + " " + krttest::quoted(jpegPath));
        EXPECT_EQ(0, r.exitCode) << r.out;
        if (messages)
            *messages = r.out;
        return readPnm(out);
    }

    static int maxDifference(const Picture& a, const Picture& b)
    {
        if (a.samples.size() != b.samples.size() || a.samples.empty())
            return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.samples.size(); ++i)
            worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
        return worst;
    }

    static double psnr(const Picture& a, const Picture& b)
    {
        if (a.samples.size() != b.samples.size() || a.samples.empty())
            return 0;
        double sum = 0;
        for (size_t i = 0; i < a.samples.size(); ++i) {
            const double d = double(a.samples[i]) - double(b.samples[i]);
            sum += d * d;
        }
        const double mse = sum / double(a.samples.size());
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

private:
    std::string dir_;
};

} // namespace krttest
