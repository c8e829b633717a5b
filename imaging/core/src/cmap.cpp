// Colour maps: entries, standard maps, nearest-colour search and generation from an image's histogram.
#include "image_view.h"
#include "krt_internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kNoRecord = krt::status(KRT_ERR_INVALID_HANDLE);


// Entries a map may hold: never more than its 256 slots, whatever the size field says.
uint32_t validEntries(const tKRT_Image* image)
{
    return std::min<uint32_t>(image->uiCmapSize, KRT_CMAP_ENTRIES);
}

// d squared for d = -255..255 (one table serves the three components).
const std::array<uint32_t, 511>& squares()
{
    // Built once, on the first call. The index is d + 255, so -255 is at 0, 0 at 255 and 255 at
    // 510.
    static const std::array<uint32_t, 511> table = [] {
        std::array<uint32_t, 511> t{};
        for (int d = -255; d <= 255; ++d)
            t[size_t(d + 255)] = uint32_t(d * d);
        return t;
    }();
    return table;
}

// Keeps the lines counted so far between calls; there is one such state, so one generation is in
// progress at a time.
krt::StripState g_generateState;

// The histogram code shifts by 8 minus these widths, so a width above 8 would give an invalid
// shift and has to be refused first.
bool bitsTooWide(const tKRT_CmapInfo& info)
{
    return info.ucRedBits > 8 || info.ucGreenBits > 8 || info.ucBlueBits > 8 || info.ucGreyBits > 8;
}

// Keeps the top bits of each component and joins them with red highest and blue lowest. With 4
// bits each, 200, 100, 50 become 12, 6, 3 and bin 12 * 256 + 6 * 16 + 3 = 3171.
uint32_t binOfRgb(const tKRT_CmapInfo& info, uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t rb = info.ucRedBits, gb = info.ucGreenBits, bb = info.ucBlueBits;
    return ((uint32_t(r) >> (8 - rb)) << (gb + bb)) + ((uint32_t(g) >> (8 - gb)) << bb) +
           (uint32_t(b) >> (8 - bb));
}

// Adds the strip's pixels to the bins and leaves the map alone; histogramToCmap turns the bins
// into colours once the last strip is in.
uint32_t generateOneStrip(tKRT_Image* image)
{
    static const char* const kName = "KRT_cmap_generate_1_strip";
    // A generation runs on one image at a time: another image in the middle of it has no occurrence record.
    if (!image->psCmapInfo)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_STATE), "No cmap info structure");
    tKRT_CmapInfo& info = *image->psCmapInfo;
    if (bitsTooWide(info))
        return krt::fail(kName, krt::status(KRT_ERR_INTERNAL), "More than 8 bits in one colour");
    if (uint32_t viewSt = krt::checkView(kName, *image, krt::Extent::Strip))
        return viewSt;
    auto count = [&](uint32_t bin) {
        // A bin outside those in use is ignored, which keeps the write inside the prepared part.
        // The addition is done unsigned because a signed counter must not overflow.
        if (bin < info.uiBinsInUse)
            info.asBins[bin].iCount = int32_t(uint32_t(info.asBins[bin].iCount) + 1);
    };
    const uint32_t shiftGrey = 8 - info.ucGreyBits;
    for (uint32_t line = 0; line < image->uiStripLines; ++line) {
        const uint8_t* p = image->pData + size_t(line) * image->uiBytesPerLine;
        switch (image->uiType) {
        case KRT_Y8:
            for (uint32_t x = 0; x < image->uiWidth; ++x)
                count(p[x] >> shiftGrey);
            break;
        case KRT_RGB24:
            for (uint32_t x = 0; x < image->uiWidth; ++x, p += 3)
                count(binOfRgb(info, p[0], p[1], p[2]));
            break;
        case KRT_Y16: {
            if (image->uiDataWidth < 8)
                return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Data width must be > 7 for Y16");
            // Brings the sample down to its top 8 bits: with a data width of 12, 0x0ABC shifted by
            // 4 is 0xAB, or 171. The mask below removes bits above the stated width.
            const uint32_t shift = image->uiDataWidth - 8u;
            for (uint32_t x = 0; x < image->uiWidth; ++x) {
                // Samples are stored low byte first and are put together by hand, whatever the
                // machine's own order.
                const uint32_t v = uint32_t(p[2 * x]) | (uint32_t(p[2 * x + 1]) << 8);
                count(((v >> shift) & 0xFF) >> shiftGrey);
            }
            break;
        }
        default:
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unsupported image format");
        }
    }
    return 0;
}

// Turns a bin's component back into the middle of the range it covers: with 4 bits, 12 stands for
// 192 to 207 and gives 8 + 192 = 200. With 8 bits the value is unchanged, and with 0 bits it is
// 128.
uint32_t centreOf(uint32_t key, uint32_t bits)
{
    // The mask drops the components lying above this one in the key, so callers need only shift.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    return ((128u >> bits) + ((key & mask) << (8 - bits))) & 0xFF;
}

// Gives the new map entries to the fullest bins, then records how many bins were filled and what
// percentage of the pixels the chosen bins cover. Entries that were in the map before the
// generation are kept.
uint32_t histogramToCmap(tKRT_Image* image)
{
    static const char* const kName = "histogram_to_cmap";
    tKRT_CmapInfo& info = *image->psCmapInfo;
    if (bitsTooWide(info))
        return krt::fail(kName, krt::status(KRT_ERR_INTERNAL, 1), "more than 8 bits in one colour");
    tKRT_CmapBin* bins = info.asBins;
    const uint32_t nbins = info.uiBinsInUse;
    // The fullest bins come first. The stable sort keeps equal counts in key order, so the same
    // image gives the same map each time.
    std::stable_sort(bins, bins + nbins,
                     [](const tKRT_CmapBin& a, const tKRT_CmapBin& b) { return a.iCount > b.iCount; });
    const uint32_t size = validEntries(image);
    // New colours take the end of the map: with 16 old entries and 256 asked for, 240 are new and
    // start is 16. The minimum keeps the subtraction from going below 0.
    const uint32_t start = size - std::min<uint32_t>(info.uiNewColours, size);
    uint64_t total = 0;
    const bool rgb = image->uiType == KRT_RGB24;
    for (uint32_t k = 0; start + k < size && k < nbins; ++k) {
        const uint32_t key = uint32_t(bins[k].iKey);
        uint8_t* entry = image->pCmap + 4 * (start + k);
        if (rgb) {
            const uint32_t bb = info.ucBlueBits, gb = info.ucGreenBits, rb = info.ucRedBits;
            // Blue is in the lowest bits of the key, as binOfRgb put it: key 3171 with 4 bits each
            // gives red 200, green 104 and blue 56.
            entry[2] = uint8_t(centreOf(key, bb));
            entry[1] = uint8_t(centreOf(key >> bb, gb));
            entry[0] = uint8_t(centreOf(key >> (bb + gb), rb));
        } else {
            entry[0] = entry[1] = entry[2] = uint8_t(centreOf(key, info.ucGreyBits));
        }
        // The bin remembers its map entry; bins that get none keep the -1 set when the generation
        // began.
        bins[k].iColourIndex = int32_t(start + k);
        total += uint32_t(bins[k].iCount);
    }
    uint32_t filled = 0;
    // Counting up to the first empty bin works while the bins are still sorted by count, so this
    // must come before the sort by key.
    while (filled < nbins && bins[filled].iCount != 0)
        ++filled;
    info.uiFilledBins = filled;
    const uint64_t pixels = uint64_t(image->uiHeight) * image->uiWidth;
    // 230400 covered pixels of 640 by 480 give 75. The product is 64 bits wide, so large images do
    // not overflow it, and an image without pixels gives 0.
    info.uiCoverage = uint16_t(pixels ? total * 100 / pixels : 0);
    // Puts each bin back at the position equal to its key, which KRT_cmap_get_occurrences relies
    // on when it indexes by bin.
    std::sort(bins, bins + nbins,
              [](const tKRT_CmapBin& a, const tKRT_CmapBin& b) { return a.iKey < b.iKey; });
    // With fewer filled bins than new entries, the loop above also gave colours to empty bins;
    // those entries become black. The fourth byte of an entry is left as it was.
    for (uint64_t e = uint64_t(start) + filled; e < size; ++e)
        std::memset(image->pCmap + 4 * e, 0, 3);
    return 0;
}

// The colourmap entry of an index (*entry), or the reported failure with *entry left null.
uint32_t cmapEntry(const char* routine, uint32_t hImage, uint32_t uiIndex, uint8_t** entry)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(routine, kNoRecord);
    // Cut to 16 bits before the checks, so 65537 addresses entry 1.
    const uint32_t index = uint16_t(uiIndex);
    if (index > image->uiCmapSize || index >= KRT_CMAP_ENTRIES || !image->pCmap)
        return krt::fail(routine, krt::status(KRT_ERR_BAD_PARAMETER),
                         "Illegal colourmap index (> max number of colours)");
    *entry = image->pCmap + 4 * index;
    return 0;
}

} // namespace

namespace krt {

// Rows are red, green, blue and the row number is the colour number. Both the colour map calls and
// the chroma key fill read this table, so changing the order changes both.
const uint8_t kStandardColours[16][3] = {{0, 0, 0},    {0, 0, 152},   {0, 152, 0},   {0, 152, 152},
                                         {152, 0, 0},  {152, 0, 152}, {152, 152, 0}, {152, 152, 152},
                                         {76, 76, 76}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                         {255, 0, 0},  {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

} // namespace krt

using krt::kStandardColours;

extern "C" {

KRT_API uint32_t KRT_cmap_get_RGB_colour(uint32_t hImage, uint32_t uiIndex)
{
    static const char* const kName = "KRT_cmap_get_RGB_colour";
    uint8_t* e = nullptr;
    // Success is told by the entry pointer being set, not by the status.
    if (const uint32_t refused = cmapEntry(kName, hImage, uiIndex, &e); !e)
        return refused;
    // Red is in the highest of the three bytes: 255, 128, 0 give 0xFF8000.
    return (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
}

KRT_API uint32_t KRT_cmap_set_RGB_colour(uint32_t hImage, uint32_t uiIndex, uint32_t uiRed, uint32_t uiGreen,
                                         uint32_t uiBlue)
{
    static const char* const kName = "KRT_cmap_set_RGB_colour";
    uint8_t* e = nullptr;
    if (const uint32_t refused = cmapEntry(kName, hImage, uiIndex, &e); !e)
        return refused;
    // Each component keeps its low 8 bits, so 256 is stored as 0. The entry's fourth byte is not
    // touched.
    e[0] = uint8_t(uiRed);
    e[1] = uint8_t(uiGreen);
    e[2] = uint8_t(uiBlue);
    return 0;
}

KRT_API uint32_t KRT_cmap_set_colour(uint32_t hImage, uint32_t uiIndex, uint32_t uiColour)
{
    static const char* const kName = "KRT_cmap_set_colour";
    if (!krt::record(hImage))
        return krt::fail(kName, kNoRecord);
    const uint32_t colour = uint16_t(uiColour);
    if (colour > 15)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unrecognised colour");
    const uint8_t* c = kStandardColours[colour];
    return KRT_cmap_set_RGB_colour(hImage, uiIndex, c[0], c[1], c[2]);
}

KRT_API uint32_t KRT_cmap_set_type(uint32_t hImage, uint32_t uiType)
{
    static const char* const kName = "KRT_cmap_set_type";
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    switch (uint16_t(uiType)) {
    case 0:
        for (uint32_t j = 0; j < KRT_CMAP_ENTRIES; ++j)
            if (uint32_t status = KRT_cmap_set_RGB_colour(hImage, j, 0, 0, 0))
                return status;
        return 0;
    case 1:
        // The size is raised first because the entry check compares each index with it; a map of
        // size 0 would refuse colour 2. It drops to 16 once the colours are in.
        image->uiCmapSize = 256;
        for (uint32_t j = 0; j < 16; ++j)
            if (uint32_t status = KRT_cmap_set_colour(hImage, j, j))
                return status;
        image->uiCmapSize = 16;
        return 0;
    case 2:
        image->uiCmapSize = 256;
        for (uint32_t j = 0; j < 256; ++j)
            if (uint32_t status = KRT_cmap_set_RGB_colour(hImage, j, j, j, j))
                return status;
        return 0;
    case 3:
        image->uiCmapSize = 256;
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t g = 0; g < 8; ++g)
                for (uint32_t b = 0; b < 4; ++b)
                    if (uint32_t status = KRT_cmap_set_RGB_colour(hImage, r * 32 + g * 4 + b, r * 32 + 31,
                                                                  g * 32 + 31, b * 64 + 31))
                        return status;
        return 0;
    default:
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "Unrecognized colourmap type");
    }
}

// Answers 1 when each entry within the map's size has equal components, which includes a map of
// size 0.
KRT_API uint32_t KRT_cmap_is_grayscale(uint32_t hImage)
{
    static const char* const kName = "KRT_cmap_is_grayscale";
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    if (!image->pCmap)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_STATE), "Colourmap is NULL");
    for (uint32_t i = 0; i < validEntries(image); ++i) {
        const uint8_t* e = image->pCmap + 4 * i;
        if (e[0] != e[1] || e[1] != e[2])
            return 0;
    }
    return 1;
}

KRT_API uint32_t KRT_image_is_colour(uint32_t hImage)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail("KRT_image_is_colour", kNoRecord);
    const uint32_t type = image->uiType;
    // The range test depends on the numeric order of the format constants: a format added between
    // these two counts as colour.
    if ((type >= KRT_RGB8 && type <= KRT_CMYK32) || type == KRT_JPEG_STAGE_106)
        return 1;
    // The answer is compared with 1 so that a failure status, as for an image without a map, is
    // not taken for grey; such an image counts as colour.
    if (type == KRT_PALETTED)
        return KRT_cmap_is_grayscale(hImage) == 1 ? 0 : 1;
    return 0;
}

// Compares by the sum of squared component differences. The result is 0 for an unknown image, an
// absent map or an empty one, which a caller cannot tell from entry 0 being nearest.
KRT_API uint32_t KRT_cmap_find_closest_colour(uint32_t hImage, uint32_t uiRed, uint32_t uiGreen,
                                              uint32_t uiBlue)
{
    tKRT_Image* image = krt::record(hImage);
    if (!image || !image->pCmap)
        return 0;
    const auto& sq = squares();
    const int r = int(uint8_t(uiRed)), g = int(uint8_t(uiGreen)), b = int(uint8_t(uiBlue));
    // The largest possible distance is 3 * 65025 = 195075, so the first entry beats this starting
    // value.
    uint32_t best = 31234567, bestIndex = 0;
    for (uint32_t i = 0; i < validEntries(image); ++i) {
        const uint8_t* e = image->pCmap + 4 * i;
        const uint32_t d =
            sq[size_t(r - e[0] + 255)] + sq[size_t(g - e[1] + 255)] + sq[size_t(b - e[2] + 255)];
        // The strict comparison leaves a tie with the lower index.
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex & 0xFF;
}

// The caller owns the result until it is put in an image record. It comes from malloc and must be
// released with free, as KRT_cmap_destroy_info does; null means there was no memory.
KRT_API tKRT_CmapInfo* KRT_cmap_create_info(void)
{
    auto* info = static_cast<tKRT_CmapInfo*>(std::malloc(sizeof(tKRT_CmapInfo)));
    if (!info)
        return nullptr;
    for (auto& bin : info->asBins)
        bin = {170, 170, 170};
    info->uiBinsInUse = 0;
    // Four bits for each colour make 4096 bins and eight grey bits make 256, both within the limit
    // of 12 bits that KRT_cmap_generate sets.
    info->ucRedBits = info->ucGreenBits = info->ucBlueBits = 4;
    info->ucGreyBits = 8;
    info->uiNewColours = 256;
    info->aucSpare1[0] = info->aucSpare1[1] = 0;
    info->uiFilledBins = 0;
    info->uiCoverage = 0;
    info->aucSpare2[0] = info->aucSpare2[1] = 0;
    return info;
}

KRT_API uint32_t KRT_cmap_destroy_info(uint32_t hImage)
{
    if (tKRT_Image* image = krt::record(hImage)) {
        std::free(image->psCmapInfo);
        // Clearing the pointer makes a second call harmless and lets the next generation create a
        // new record.
        image->psCmapInfo = nullptr;
    }
    return 0;
}

// Copies size, colours and occurrence record. A source without a record leaves the destination's
// record as it is.
KRT_API uint32_t KRT_cmap_copy(uint32_t hSource, uint32_t hDestination)
{
    static const char* const kName = "KRT_cmap_copy";
    tKRT_Image* in = krt::record(hSource);
    tKRT_Image* out = krt::record(hDestination);
    if (!in || !out)
        return krt::fail(kName, kNoRecord);
    if (in == out)
        return 0;
    // The occurrence record the copy needs is had before anything changes: a copy refused for memory leaves
    // the destination's map as it was, not its size and entries copied without the record.
    if (in->psCmapInfo && !out->psCmapInfo) {
        out->psCmapInfo = KRT_cmap_create_info();
        if (!out->psCmapInfo)
            return krt::fail(kName, krt::status(KRT_ERR_MEMORY), "Cannot create cmap info structure");
    }
    out->uiCmapSize = in->uiCmapSize;
    if (in->pCmap && out->pCmap)
        for (uint32_t i = 0; i < validEntries(in); ++i)
            std::memcpy(out->pCmap + 4 * i, in->pCmap + 4 * i, 3);
    if (in->psCmapInfo)
        std::memcpy(out->psCmapInfo, in->psCmapInfo, sizeof(tKRT_CmapInfo));
    return 0;
}

// Builds new map entries from an image delivered in strips. The first call of a run prepares the
// bins, each process call counts its strip, and the one that reaches the image height makes the
// colours and ends the run.
KRT_API uint32_t KRT_cmap_generate(uint32_t hImage, uint32_t uiColours, uint32_t uiMode)
{
    static const char* const kName = "KRT_cmap_generate";
    if (uint32_t status = KRT_image_check(hImage))
        return krt::fail(kName, status, "Corrupt image");
    tKRT_Image* image = krt::record(hImage);
    if (image->uiStripLines == 0)
        return 0;
    const uint32_t type = image->uiType;
    if (type != KRT_Y8 && type != KRT_RGB24 && type != KRT_Y16)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unsupported image format");
    krt::StripState& st = g_generateState;
    st.claimFor({hImage});
    // Every refusal is decided before the image's map or occurrence record changes: the counting itself
    // cannot fail once the bins, the pixels' form and the lines this call reads are known good.
    if (type == KRT_Y16 && image->uiDataWidth < 8)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Data width must be > 7 for Y16");
    const bool starting = st.state == krt::kIdle;
    // The map can grow or stay the same size, since the existing entries are kept: with 16 in use,
    // 8 is refused.
    if (starting && (uiColours > KRT_CMAP_ENTRIES || uiColours < image->uiCmapSize))
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "Illegal number of colours");
    // Holds a new record until all checks have passed, so a refusal frees it and the image keeps
    // having none.
    std::unique_ptr<tKRT_CmapInfo, void (*)(void*)> fresh(nullptr, std::free);
    if (starting && !image->psCmapInfo) {
        fresh.reset(KRT_cmap_create_info());
        if (!fresh)
            return krt::fail(kName, krt::status(KRT_ERR_MEMORY), "Cannot create cmap info structure");
    }
    const tKRT_CmapInfo* bins = fresh ? fresh.get() : image->psCmapInfo;
    if (bins && bitsTooWide(*bins))
        return krt::fail(kName, krt::status(KRT_ERR_INTERNAL), "More than 8 bits in one colour");
    const uint32_t exponent = !bins ? 0
                              : type == KRT_RGB24
                                  ? uint32_t(bins->ucRedBits) + bins->ucGreenBits + bins->ucBlueBits
                                  : bins->ucGreyBits;
    // Twelve bits make 4096 bins; a wider key is refused before the bins are written.
    if (starting && exponent > 12)
        return krt::fail(kName, krt::status(KRT_ERR_INTERNAL), "Array size overflow");
    if (uint16_t(uiMode) == KRT_STRIP_PROCESS) {
        const uint64_t had = starting ? 0 : uint32_t(st.count);
        // The last strip may claim more lines than remain: at height 100, with 96 done and strips
        // of 16, 4 lines are checked. When starting, the old count is disregarded because it is
        // reset further down.
        const uint32_t lines = had + image->uiStripLines < image->uiHeight ? image->uiStripLines
                               : had < image->uiHeight                     ? image->uiHeight - uint32_t(had)
                                                                           : 0;
        if (uint32_t viewSt = krt::checkLines("KRT_cmap_generate_1_strip", *image, lines))
            return starting ? viewSt : krt::stripFailed(st, viewSt);
    }
    if (starting) {
        st.count = 0;
        if (fresh)
            image->psCmapInfo = fresh.release();
        tKRT_CmapInfo& info = *image->psCmapInfo;
        // The number of new colours needs the old size, so it is worked out before the size is
        // replaced.
        info.uiNewColours = uint16_t(uiColours - image->uiCmapSize);
        image->uiCmapSize = uint16_t(uiColours);
        info.uiBinsInUse = 1u << exponent;
        for (uint32_t i = 0; i < info.uiBinsInUse; ++i)
            info.asBins[i] = {int32_t(i), 0, -1};
        st.state = krt::kBusy;
        st.bind({hImage});
    }
    switch (uint16_t(uiMode)) {
    case KRT_STRIP_PROCESS: {
        // The sum is 64 bits wide, so a large count cannot wrap and hide that the image is
        // finished.
        if (uint64_t(st.count) + image->uiStripLines < image->uiHeight) {
            if (uint32_t status = generateOneStrip(image))
                return krt::stripFailed(st, status);
            st.count += int32_t(image->uiStripLines);
            return 0;
        }
        // The surplus lines are cut off in the image record too, so that generateOneStrip reads
        // just those that remain.
        image->uiStripLines = image->uiHeight - std::min<uint32_t>(uint32_t(st.count), image->uiHeight);
        uint32_t status = generateOneStrip(image);
        if (status == 0)
            status = histogramToCmap(image);
        // The run ends whether or not the last step succeeded, so the next call starts a new one.
        st.state = krt::kIdle;
        return status;
    }
    case KRT_STRIP_RESET:
        st.state = krt::kIdle;
        return 0;
    default:
        return 0;
    }
}

// Gives the pixel count of one bin. While a generation is under way this is the count of the
// strips so far.
KRT_API uint32_t KRT_cmap_get_occurrences(uint32_t hImage, uint32_t uiBin)
{
    static const char* const kName = "KRT_cmap_get_occurrences";
    tKRT_Image* image = krt::record(hImage);
    if (!image)
        return krt::fail(kName, kNoRecord);
    if (!image->psCmapInfo)
        return krt::fail(kName, kNoRecord, "No cmap info structure");
    // Keeps the low 16 bits of the bin number, so 65536 reads bin 0.
    const uint32_t bin = uiBin % 65536;
    if (bin >= KRT_CMAP_BINS)
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "Bin out of range");
    return uint32_t(image->psCmapInfo->asBins[bin].iCount);
}

} // extern "C"
