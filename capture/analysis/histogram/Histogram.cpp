// Counting passes and statistics of the per-plane histogram.
#include "Histogram.h"

#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace Varnholt {

// Counts the samples of an interleaved image per plane and derives minimum, maximum, mean,
// variance and standard deviation from the counts. The owner first sets data, size, bit depth,
// plane count and shift, then calls Calculate, which checks the region, rebuilds the bins if their
// layout changed, counts with a loop chosen by sample size and shift, and derives the statistics.
// The getters then read what the last calculation left behind.
CHistogram::CHistogram() = default;

void CHistogram::SetData(const void* data)
{
    // Only the pointer is stored, so the image must stay alive and unchanged until Calculate has
    // returned.
    m_data = data;
}

void CHistogram::SetSize(int width, int height)
{
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
}

void CHistogram::GetSize(int& width, int& height) const
{
    width = static_cast<int>(m_width);
    height = static_cast<int>(m_height);
}

bool CHistogram::SetBitDepth(uint8_t bitDepth)
{
    if (!IsBitDepthSupported(bitDepth))
        return false;
    // The bins keep their old layout until the next Calculate, while GetBinCount follows the new
    // depth at once.
    if (bitDepth != m_bitDepth)
        m_reallocationPending = true;
    m_bitDepth = bitDepth;
    return true;
}

bool CHistogram::SetPlaneCount(uint8_t planeCount)
{
    if (!IsPlaneCountSupported(planeCount))
        return false;
    if (planeCount != m_planeCount)
        m_reallocationPending = true;
    m_planeCount = planeCount;
    return true;
}

uint8_t CHistogram::GetPlaneCount() const
{
    return m_planeCount;
}
void CHistogram::SetShift(uint8_t shift)
{
    m_shift = shift;
}
uint8_t CHistogram::GetShift() const
{
    return m_shift;
}
int CHistogram::GetBinCount() const
{
    // One bin for each value of the bit depth: 12 bits give 4096 bins, numbered 0 to 4095.
    return 1 << m_bitDepth;
}

bool CHistogram::IsBitDepthSupported(uint8_t bitDepth)
{
    return bitDepth == 8 || bitDepth == 10 || bitDepth == 12 || bitDepth == 14 || bitDepth == 16;
}

bool CHistogram::IsPlaneCountSupported(uint8_t planeCount)
{
    return planeCount >= 1 && planeCount <= MaxPlanes;
}

bool CHistogram::IsRoiValid(uint32_t x, uint32_t width, uint32_t y, uint32_t height) const
{
    // Unsigned 32-bit sums as the rule has them; the second test of each pair catches a wrapped sum.
    if (x >= m_width || x + width > m_width)
        return false;
    // Example of a wrapped sum: x = 10 and width = 4294967290 add up to 4, which passes the test
    // above, but the width itself exceeds the image.
    if (width == 0 || width > m_width)
        return false;
    if (y >= m_height || y + height > m_height)
        return false;
    if (height == 0 || height > m_height)
        return false;
    return true;
}

void CHistogram::Calculate(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // A region of 2^32 pixels or more would overflow the pixel count the statistics divide by.
    if (!IsRoiValid(x, width, y, height) || uint64_t(width) * height > UINT32_MAX)
        VHL_THROW_AT(InvalidParameterException, "Varnholt::CHistogram::Calculate", "Invalid ROI");

    // Rebuilding only after a change of depth or plane count spares an allocation on each
    // calculation; Count clears the existing bins itself.
    if (m_reallocationPending) {
        m_bins.assign(m_planeCount, std::vector<uint32_t>(static_cast<size_t>(GetBinCount()), 0));
        m_reallocationPending = false;
    }
    // Depth 8 reads one byte per sample and ignores m_shift; the other depths read 16-bit samples.
    // If no variant matches the shift, Derive is skipped and the earlier statistics stay.
    bool counted = m_bitDepth == 8 ? (Count<uint8_t, 0>(x, y, width, height), true)
                                   : CountShifted<uint16_t>(x, y, width, height);
    // The product is formed in 32 bits, which is enough because the check at the top has refused
    // larger regions.
    if (counted)
        Derive(uint64_t(width * height));
}

template <typename Sample>
bool CHistogram::CountShifted(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // One counting variant per shift, so that the inner loop shifts by a constant; a shift above 15
    // matches none of them and counts nothing.
    return CountWithShift<Sample>(x, y, width, height, std::make_integer_sequence<unsigned, 16>());
}

template <typename Sample, unsigned... Shifts>
bool CHistogram::CountWithShift(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                std::integer_sequence<unsigned, Shifts...>)
{
    // The fold stops at the first match: with m_shift = 4 the comparisons with 0 to 3 give false,
    // Count runs with Shift 4, and the remaining variants are not tried.
    return ((m_shift == Shifts ? (Count<Sample, Shifts>(x, y, width, height), true) : false) || ...);
}

template <typename Sample, unsigned Shift>
void CHistogram::Count(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    const uint32_t binCount = static_cast<uint32_t>(GetBinCount());
    const uint32_t last = binCount - 1;
    for (int plane = 0; plane < m_planeCount; ++plane) {
        m_min[plane] = static_cast<int32_t>(last);
        m_max[plane] = 0;
        m_variance[plane] = m_standardDeviation[plane] = m_mean[plane] = 0.0f;
        // The counting loops below only increment, so counts left from the previous image must be
        // cleared first.
        std::fill(m_bins[plane].begin(), m_bins[plane].end(), 0u);
    }

    const Sample* image = static_cast<const Sample*>(m_data);
    // Counted in samples, not bytes. Rows must follow each other without padding, since the image
    // width is the only stride known here.
    const size_t rowLength = size_t(m_width) * m_planeCount;
    const unsigned planes = m_planeCount;
    uint32_t* bins[MaxPlanes] = {};
    for (unsigned plane = 0; plane < planes; ++plane)
        bins[plane] = m_bins[plane].data();

    // A sample at or above the bin count (stray high bits) is counted in the last bin rather than
    // written past the bins. For 8-bit samples with 256 bins the clamp folds away.
    auto bin = [last](Sample sample) { return std::min<uint32_t>(uint32_t(sample) >> Shift, last); };
    // This is an ordinary if, so the branch is also compiled for 16-bit samples, where it never
    // runs; the cast is there to make that compile.
    if (std::is_same<Sample, uint8_t>::value && planes == 1) {
        CountBytes(reinterpret_cast<const uint8_t*>(image), rowLength, x, y, width, height, bins[0]);
        return;
    }
    for (uint32_t row = y; row < y + height; ++row) {
        // With three planes and x = 2 the row starts at sample 6, the first component of the third
        // pixel.
        const Sample* p = image + row * rowLength + size_t(x) * planes;
        const Sample* end = p + size_t(width) * planes;
        // One and three planes have loops of their own without an inner plane loop; two and four
        // planes take the default.
        switch (planes) {
        case 1:
            for (; p != end; ++p)
                ++bins[0][bin(p[0])];
            break;
        case 3:
            for (; p != end; p += 3) {
                ++bins[0][bin(p[0])];
                ++bins[1][bin(p[1])];
                ++bins[2][bin(p[2])];
            }
            break;
        default:
            for (; p != end; p += planes)
                for (unsigned plane = 0; plane < planes; ++plane)
                    ++bins[plane][bin(p[plane])];
            break;
        }
    }
}

// One byte plane: four partial tables, so that neighbouring equal samples do not wait on each
// other's increment, read eight samples per load, and summed at the end.
void CHistogram::CountBytes(const uint8_t* image, size_t rowLength, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height, uint32_t* bins)
{
    // Each table has 256 entries, matching the 256 bins of depth 8. No sum can overflow, because
    // Calculate limits the region to UINT32_MAX pixels.
    std::vector<uint32_t> partial(4 * 256, 0u);
    uint32_t* t0 = partial.data();
    uint32_t* t1 = t0 + 256;
    uint32_t* t2 = t1 + 256;
    uint32_t* t3 = t2 + 256;
    for (uint32_t row = y; row < y + height; ++row) {
        const uint8_t* p = image + row * rowLength + x;
        const uint8_t* end = p + width;
        // Requiring eight remaining bytes keeps the load inside the region's row.
        for (; end - p >= 8; p += 8) {
            uint64_t eight;
            // memcpy permits a load from an unaligned address, which p is for most values of x.
            std::memcpy(&eight, p, sizeof eight);
            // Bytes 0 and 4 of the load share t0, 1 and 5 share t1, and so on. Byte order does not
            // matter, as the tables are added up in the end.
            ++t0[eight & 0xFF];
            ++t1[(eight >> 8) & 0xFF];
            ++t2[(eight >> 16) & 0xFF];
            ++t3[(eight >> 24) & 0xFF];
            ++t0[(eight >> 32) & 0xFF];
            ++t1[(eight >> 40) & 0xFF];
            ++t2[(eight >> 48) & 0xFF];
            ++t3[eight >> 56];
        }
        // The rest of the row: a width of 19 takes two loads and leaves three bytes for this loop.
        for (; p != end; ++p)
            ++t0[*p];
    }
    for (int i = 0; i < 256; ++i)
        bins[i] = t0[i] + t1[i] + t2[i] + t3[i];
}

// Works on the finished bins, so all results are in bin numbers, after shift and clamp. Example:
// two samples in bin 10 and two in bin 20 give minimum 10, maximum 20, mean 15, variance 25 and
// deviation 5. The variance divides by n, not by n - 1.
void CHistogram::Derive(uint64_t sampleCount)
{
    const int binCount = GetBinCount();
    const float n = static_cast<float>(sampleCount);
    for (int plane = 0; plane < m_planeCount; ++plane) {
        const std::vector<uint32_t>& counts = m_bins[plane];
        for (int i = 0; i < binCount; ++i)
            if (counts[i] != 0) {
                m_min[plane] = i;
                break;
            }
        for (int i = binCount - 1; i >= 0; --i)
            if (counts[i] != 0) {
                m_max[plane] = i;
                break;
            }
        float mean = 0.0f;
        // Bin 0 adds nothing to the mean. The product is formed in 64 bits because a bin number up
        // to 65535 times a large count exceeds 32 bits.
        for (int i = 1; i < binCount; ++i)
            mean += static_cast<float>(uint64_t(i) * counts[i]) / n;
        float variance = 0.0f;
        // Needs the finished mean, hence a second pass over the bins.
        for (int i = 0; i < binCount; ++i) {
            const float d = static_cast<float>(i) - mean;
            variance += static_cast<float>(counts[i]) * d * d / n;
        }
        m_mean[plane] = mean;
        m_variance[plane] = variance;
        m_standardDeviation[plane] = std::sqrt(variance);
    }
}

void CHistogram::CheckPlane(uint8_t plane, const char* function, size_t available) const
{
    // The statistics getters leave available at MaxPlanes, the size of their arrays, so for them
    // the plane count alone decides.
    if (plane >= m_planeCount || plane >= available)
        VHL_THROW_AT(InvalidParameterException, function,
                     "The current pixel format has less than " + std::to_string(plane) + " data planes.");
}

const std::vector<uint32_t>& CHistogram::GetPlane(uint8_t plane) const
{
    // Until a calculation has built the bins of a new plane count there are fewer vectors than planes.
    CheckPlane(plane, "Varnholt::CHistogram::GetPlane", m_bins.size());
    return m_bins[plane];
}

int32_t CHistogram::GetMin(uint8_t plane) const
{
    CheckPlane(plane, "Varnholt::CHistogram::GetMin");
    return m_min[plane];
}

int32_t CHistogram::GetMax(uint8_t plane) const
{
    CheckPlane(plane, "Varnholt::CHistogram::GetMax");
    return m_max[plane];
}

float CHistogram::GetMean(uint8_t plane) const
{
    CheckPlane(plane, "Varnholt::CHistogram::GetMean");
    return m_mean[plane];
}

float CHistogram::GetVariance(uint8_t plane) const
{
    CheckPlane(plane, "Varnholt::CHistogram::GetVariance");
    return m_variance[plane];
}

float CHistogram::GetStandardDeviation(uint8_t plane) const
{
    CheckPlane(plane, "Varnholt::CHistogram::GetStandardDeviation");
    return m_standardDeviation[plane];
}

} // namespace Varnholt
