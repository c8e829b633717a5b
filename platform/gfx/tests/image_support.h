// Test images: deterministic patterns, PPM files, window captures and ImageMagick comparisons.
#pragma once

#include "gfx_test_support.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace gfxtest {

// BGRX pixels, lines width * 4 bytes apart.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A pattern in which neighbouring pixels differ, so that any wrong sample shows.
inline Image pattern(int width, int height, uint32_t seed = 1)
{
    Image img{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    uint32_t s = seed * 2654435761u + 12345;
    for (auto& p : img.pixels) {
        s = s * 1664525u + 1013904223u;
        p = (s >> 8) & 0xFFFFFF;
    }
    return img;
}

inline void writePpm(const Image& img, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.width << " " << img.height << "\n255\n";
    for (uint32_t p : img.pixels) {
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                             static_cast<char>(p & 0xFF)};
        out.write(rgb, 3);
    }
}

// 8-bit grey pixels written as a PGM file.
inline void writePgm(const std::vector<uint8_t>& grey, int width, int height, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(width) * height);
}

// Captures the window's area as the X server shows it (ImageMagick's import) into a PNG file.
inline bool capture(vhgfx::HWND hwnd, const std::string& path)
{
    return run("import -window " + std::to_string(hwnd) + " 'png24:" + path + "' 2>/dev/null") == 0;
}

// Captures a region of a window: the client area without scroll bars.
inline bool captureRegion(vhgfx::HWND hwnd, int w, int h, const std::string& path)
{
    const std::string whole = path + ".whole.png";
    if (!capture(hwnd, whole))
        return false;
    return run("convert '" + whole + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
               "+0+0 +repage 'png24:" + path + "'") == 0;
}

} // namespace gfxtest
