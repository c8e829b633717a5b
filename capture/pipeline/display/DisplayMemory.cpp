// The memory a display keeps for each image it shows.
#include "DisplayMemory.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

uint64_t Times(uint64_t a, uint64_t b)
{
    return a != 0 && b > kMost / a ? kMost : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b)
{
    return b > kMost - a ? kMost : a + b;
}

} // namespace

uint64_t DisplayBytesPerImage(uint64_t payload, uint64_t width, uint64_t height)
{
    const uint64_t pixels = Times(width, height);
    // The widget copies each image before drawing it and holds the drawn one while it copies the next.
    uint64_t bytes = Times(payload, 2);
    // The library keeps the image packed and raw (a mosaic's raw lines unpacked, two bytes a pixel).
    bytes = Plus(bytes, payload);
    bytes = Plus(bytes, std::max(payload, Times(pixels, 2)));
    // The Qt renderer's frame: four bytes a pixel at 1:1.
    bytes = Plus(bytes, Times(pixels, 4));
    // A format the library does not take is converted to BGR8 first.
    return Plus(bytes, Times(pixels, 3));
}
