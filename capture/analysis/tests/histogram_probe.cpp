// Prints the histogram of a raw interleaved image for the numpy checker:
// probe <file> <width> <height> <bit depth> <planes> <shift> <x> <y> <roi width> <roi height>
#include "histogram/Histogram.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 11) {
        std::fprintf(stderr, "usage: %s file w h depth planes shift x y rw rh\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 16-bit samples need their alignment: copy into a buffer of 16-bit elements.
    std::vector<uint16_t> buffer((bytes.size() + 1) / 2);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(buffer.data()));
    auto arg = [&](int i) { return static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)); };

    Varnholt::CHistogram histogram;
    histogram.SetData(buffer.data());
    histogram.SetSize(static_cast<int>(arg(2)), static_cast<int>(arg(3)));
    if (!histogram.SetBitDepth(static_cast<uint8_t>(arg(4))) ||
        !histogram.SetPlaneCount(static_cast<uint8_t>(arg(5))))
        return 3;
    histogram.SetShift(static_cast<uint8_t>(arg(6)));
    histogram.Calculate(arg(7), arg(8), arg(9), arg(10));
    for (uint8_t plane = 0; plane < histogram.GetPlaneCount(); ++plane) {
        std::printf("stats %d %d %.9g %.9g %.9g\n", histogram.GetMin(plane), histogram.GetMax(plane),
                    double(histogram.GetMean(plane)), double(histogram.GetVariance(plane)),
                    double(histogram.GetStandardDeviation(plane)));
        std::printf("bins");
        for (uint32_t count : histogram.GetPlane(plane))
            std::printf(" %u", count);
        std::printf("\n");
    }
    return 0;
}
