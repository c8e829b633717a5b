// Icon 101 of the display library: a small screen showing a grey wedge under a red corner mark,
// drawn from the 16 colours of the standard palette.
#include "kdl_icon.h"

namespace Varnholt::KDL {

namespace {

constexpr uint32_t kBlack = 0xFF000000, kNavy = 0xFF000080, kSilver = 0xFFC0C0C0, kGrey = 0xFF808080,
                   kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

void picture(std::vector<uint32_t>& out, int n)
{
    out.push_back(static_cast<uint32_t>(n));
    out.push_back(static_cast<uint32_t>(n));
    const int frame = n / 16; // 2 pixels at 32, 1 at 16
    const int foot = n / 4;   // the stand below the screen
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint32_t c = 0; // transparent
            const bool screenArea = y < n - foot;
            if (screenArea) {
                const bool border = x < frame || y < frame || x >= n - frame || y >= n - foot - frame;
                if (border)
                    c = kBlack;
                else if (x + y < n / 2)
                    c = kRed; // the corner mark
                else
                    c = (x - frame) * 3 > (n - foot - y) * 2 ? kSilver : kNavy; // a wedge of grey on blue
                if (!border && x > n / 2 && y > n / 2 && ((x + y) & 1))
                    c = kGrey;
            } else if (x >= n * 3 / 8 && x < n * 5 / 8) {
                c = y == n - 1 ? kBlack : kWhite;
            }
            out.push_back(c);
        }
    }
}

} // namespace

const std::vector<uint32_t>& DisplayIcon()
{
    static const std::vector<uint32_t> icon = [] {
        std::vector<uint32_t> data;
        picture(data, 32);
        picture(data, 16);
        return data;
    }();
    return icon;
}

} // namespace Varnholt::KDL
