// The UV-to-hue table the chroma key and the HSI conversion share.
#include "krt_colour.h"
#include "krt_internal.h"
#include "shared_tables.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

// One entry for each pair of 8-bit chroma values, 256 * 256; the first value is the high byte of
// the index, the second the low byte.
constexpr uint32_t kEntries = 65536;
std::atomic<uint16_t*> g_hue{nullptr};

// Fills the table; near-grey chroma (both within 6 of 128) gets one fixed hue unless exact is asked.
uint32_t generate(bool exact)
{
    static const char* const kName = "KRT_CK_generate_UV_to_hue_LUT";
    // Held through the whole fill, so a release cannot free the table while it is being written.
    krt::LibraryLock lock;
    uint16_t* table = g_hue.load();
    const bool fresh = table == nullptr;
    if (fresh) {
        table = static_cast<uint16_t*>(std::malloc(kEntries * sizeof(uint16_t)));
        if (!table)
            return krt::fail(kName, krt::status(KRT_ERR_MEMORY));
    }
    const double pi = std::acos(-1.0);
    uint32_t result = 0;
    for (uint32_t i = 0; i < kEntries; ++i) {
        const int x = int(i >> 8) - 128;
        const int y = int(i & 0xFF) - 128;
        double angle;
        if (!exact && x >= -6 && x <= 6 && y >= -6 && y <= 6) {
            // This is 300 degrees, which the steps below turn into 300.5, then 180.5, and store as
            // 180.
            angle = 5.0 * pi / 3.0;
        } else {
            angle = std::atan2(double(y), double(x));
            if (angle < 0)
                angle += 2 * pi;
        }
        // The half makes the later truncation round to nearest. For x = 0, y = -100 the angle is
        // 270, so 270.5 less 120 gives 150.
        double degrees = angle * 180.0 / pi + 0.5;
        if (degrees > 359.4)
            degrees = 0;
        double hue = degrees - 120;
        if (hue < 0)
            hue += 360;
        table[i] = uint16_t(int(hue));
        if (table[i] > 359) {
            result = krt::fail(kName, krt::status(KRT_ERR_INTERNAL), "Hue out of range");
            break;
        }
    }
    if (fresh)
        g_hue.store(table);
    return result;
}

} // namespace

namespace krt {

const uint16_t* hueTable()
{
    return g_hue.load();
}

uint32_t ensureHueTable()
{
    // An existing table is kept, whichever of the two variants filled it.
    return g_hue.load() ? 0 : generate(false);
}

void releaseHueTable()
{
    LibraryLock lock;
    // The pointer is cleared as it is taken, so a second release frees null, which does nothing.
    // Pointers obtained earlier from hueTable must not be used after this.
    std::free(g_hue.exchange(nullptr));
}

} // namespace krt

extern "C" {

KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT(void)
{
    return generate(false);
}

KRT_API uint32_t KRT_CK_generate_UV_to_hue_LUT_TC06(void)
{
    return generate(true);
}

KRT_API uint32_t KRT_CK_destroy_UV_to_hue_LUT(void)
{
    krt::releaseHueTable();
    return 0;
}

} // extern "C"
