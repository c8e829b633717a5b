// Prints the line profile of a raw image for the numpy checker:
// probe <file> <width> <height> <pixel format> <padding> <length> <x> <y> <row 1 | column 0>
#include "lineprofile/LineProfile.h"

#include <KivoApi/CImage.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace Varnholt::KivoApi;

// Runs one line profile over a raw file and prints, for each plane, a stats line followed by a
// samples line. The arguments become an image and a segment; CLineProfile checks the format,
// repairs the segment and extracts the samples, and its getters supply the statistics. Exit code 2
// means a wrong argument count, 3 a format the profile refuses.
int main(int argc, char** argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s file w h format padding length x y row\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Base 0 lets strtoll read hexadecimal with a 0x prefix as well as decimal, which suits pixel
    // format values.
    auto arg = [&](int i) { return std::strtoll(argv[i], nullptr, 0); };
    auto image = std::make_shared<CImage>(uint32_t(arg(2)), uint32_t(arg(3)), KivoPixelFormat(arg(4)),
                                          uint32_t(arg(5)), bytes.data());
    CLineProfile profile;
    profile.SetImage(CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image))));
    profile.SetRoi(uint32_t(arg(6)), int32_t(arg(7)), int32_t(arg(8)));
    const bool row = arg(9) != 0;
    if (!profile.CheckBitsPerComponent() || !profile.CheckComponentCount())
        return 3;
    // A false result means that the segment was repaired, not that extraction must stop, so
    // neither result is tested.
    profile.CheckPosition();
    row ? profile.CheckRowLength() : profile.CheckColumnLength();
    profile.Extract(row);
    const CLineProfile::Planes& planes = profile.GetProfile();
    for (uint8_t j = 0; j < planes.size(); ++j) {
        std::printf("stats %d %d %.9g %.9g %.9g\n", profile.GetMin(j), profile.GetMax(j),
                    double(profile.GetMean(j)), double(profile.GetVariance(j)),
                    double(profile.GetStandardDeviation(j)));
        std::printf("samples");
        for (uint16_t sample : planes[j])
            std::printf(" %u", sample);
        std::printf("\n");
    }
    return 0;
}
