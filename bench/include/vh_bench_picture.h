// A test picture as camera images look: smooth shading, edges, texture and a little noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vhbench {

// width × height pixels of `channels` interleaved 8-bit samples, the same for the same arguments.
inline std::vector<uint8_t> CameraPicture(uint32_t width, uint32_t height, int channels)
{
    std::vector<uint8_t> v(size_t(width) * height * channels);
    uint32_t noise = 7;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const double shade = 128 + 60 * std::sin(x * 0.004) * std::cos(y * 0.003);
            const double texture = ((x / 97 + y / 61) % 3) * 20 + 10 * std::sin(x * 0.3 + y * 0.2);
            for (int c = 0; c < channels; ++c) {
                const double value = shade + texture * (c + 1) / 2.0 + double((noise >> (16 + c)) & 7) - 4;
                v[(size_t(y) * width + x) * channels + c] =
                    uint8_t(std::lround(std::fmin(255, std::fmax(0, value))));
            }
        }
    return v;
}

} // namespace vhbench
