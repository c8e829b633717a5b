// Segment checks, extraction and statistics of the line profile.
#include "LineProfile.h"

#include "ExceptionSource.h"
#include "PixelFormat.h"
#include "VHLExceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using Varnholt::CPixelFormat;

// Copies one row or column segment out of an image into a 16-bit array per plane and derives
// statistics from it. The expected order is SetImage and SetRoi, then the format, position and
// length checks, then Extract, then GetProfile, and last the single getters. The checks store the
// format data and the repaired segment that Extract relies on. Changes that affect the array sizes
// set m_redimensionPending, and Extract reallocates only then.
CLineProfile::CLineProfile() = default;

void CLineProfile::SetImage(Varnholt::KivoApi::CImagePtr image)
{
    // Only the image is replaced; format data, segment and samples still belong to the previous
    // one until the checks and Extract have run.
    m_image = image;
}

void CLineProfile::SetRoi(uint32_t length, int32_t x, int32_t y)
{
    m_length = length;
    m_x = x;
    m_y = y;
    m_redimensionPending = true;
}

void CLineProfile::GetRoi(uint32_t& length, int32_t& x, int32_t& y) const
{
    length = m_length;
    x = m_x;
    y = m_y;
}

bool CLineProfile::CheckBitsPerComponent()
{
    const uint32_t bits = CPixelFormat::GetBitsPerComponent(static_cast<uint32_t>(m_image->GetPixelFormat()));
    // Accepts 8, 10, 12, 14 and 16 bits. A rejected depth leaves the stored one unchanged, so the
    // caller must not extract after false.
    if (bits < 8 || bits > 16 || bits % 2 != 0)
        return false;
    if (bits != m_bitsPerComponent)
        m_redimensionPending = true;
    m_bitsPerComponent = static_cast<uint8_t>(bits);
    return true;
}

bool CLineProfile::CheckComponentCount()
{
    const uint32_t count = CPixelFormat::GetComponentCount(static_cast<uint32_t>(m_image->GetPixelFormat()));
    if (count < 1 || count > MaxPlanes)
        return false;
    if (count != m_componentCount)
        m_redimensionPending = true;
    m_componentCount = static_cast<uint8_t>(count);
    return true;
}

bool CLineProfile::CheckPosition()
{
    const int64_t width = m_image->GetWidth();
    const int64_t height = m_image->GetHeight();
    bool valid = true;
    // A bad column resets the line as well: for width 640, the position (700, 20) becomes (0, 0)
    // and the result is false.
    if (m_x < 0 || m_x >= width) {
        m_x = m_y = 0;
        valid = false;
    }
    if (m_y < 0 || m_y >= height) {
        m_x = m_y = 0;
        return false;
    }
    return valid;
}

bool CLineProfile::CheckRowLength()
{
    return CheckLength(m_image->GetWidth(), m_x);
}

bool CLineProfile::CheckColumnLength()
{
    return CheckLength(m_image->GetHeight(), m_y);
}

bool CLineProfile::CheckLength(uint32_t extent, int32_t start)
{
    // A zero length means the rest of the row or column from the start, so that an extraction right
    // after this check never reads past the image; the sum is compared without wrap-around.
    const int64_t rest = std::max<int64_t>(0, int64_t(extent) - start);
    // With extent 640, start 600 and length 100, the end 700 lies outside, so the length becomes
    // 40. A zero length is filled in the same way and also returns false. The start must have
    // passed CheckPosition before.
    if (m_length == 0 || int64_t(start) + int64_t(m_length) > int64_t(extent)) {
        m_length = static_cast<uint32_t>(rest);
        m_redimensionPending = true;
        return false;
    }
    return true;
}

void CLineProfile::Extract(bool alongRow)
{
    const uint32_t bitsPerPixel =
        CPixelFormat::GetBitsPerPixel(static_cast<uint32_t>(m_image->GetPixelFormat()));
    // Without a pending change the arrays keep their size and are simply overwritten.
    if (m_redimensionPending) {
        m_planes.assign(m_componentCount, std::vector<uint16_t>(m_length, 0));
        m_redimensionPending = false;
    }
    const uint64_t stride = m_image->GetStride();
    // Start is y full strides plus x pixels in bytes: with stride 1920 and 24 bits per pixel, (10,
    // 2) lies at 3840 + 30 = 3870.
    const uint8_t* first = static_cast<const uint8_t*>(m_image->GetData()) +
                           uint64_t(uint32_t(m_y)) * stride + (uint32_t(m_x) * bitsPerPixel) / 8;
    const bool bytes = m_bitsPerComponent == 8;
    // Along a row the step is one pixel, for example 3 components of 2 bytes = 6; along a column
    // it is a whole stride, which includes any row padding. Depths above 8 bits are read as two
    // bytes per component.
    const uint64_t distance = alongRow ? uint64_t(m_componentCount) * (bytes ? 1 : 2) : stride;
    if (bytes)
        Copy<uint8_t>(first, distance);
    else
        Copy<uint16_t>(first, distance);
}

template <typename Component> void CLineProfile::Copy(const uint8_t* first, uint64_t distance)
{
    // The loop follows the allocated size and not m_length, so writing stays inside the arrays.
    const size_t length = m_planes.empty() ? 0 : m_planes[0].size();
    for (size_t k = 0; k < length; ++k, first += distance)
        for (size_t j = 0; j < m_planes.size(); ++j) {
            Component component;
            // memcpy avoids a misaligned 16-bit read, since the address may be odd.
            std::memcpy(&component, first + j * sizeof(Component), sizeof(Component));
            m_planes[j][k] = component;
        }
}

// The statistics are computed here and not in Extract, so GetMin and the other getters return
// older values until this has run. The returned reference shows the live arrays, which the next
// Extract overwrites.
const CLineProfile::Planes& CLineProfile::GetProfile()
{
    const Planes planes = m_planes;
    for (size_t j = 0; j < planes.size() && j < MaxPlanes; ++j) {
        const std::vector<uint16_t>& samples = planes[j];
        if (samples.empty()) {
            // No samples, nothing to derive: all statistics 0.
            m_min[j] = m_max[j] = 0;
            m_mean[j] = m_variance[j] = m_standardDeviation[j] = 0.0f;
            continue;
        }
        const auto extremes = std::minmax_element(samples.begin(), samples.end());
        m_min[j] = *extremes.first;
        m_max[j] = *extremes.second;
        float sum = 0.0f;
        for (uint16_t sample : samples)
            sum += static_cast<float>(sample);
        const float mean = sum / static_cast<float>(samples.size());
        // Second pass, because the mean must be known first: 10, 20 and 30 have mean 20 and
        // squares 100 + 0 + 100, so the variance is 200 / 2 = 100 and the deviation 10.
        float squares = 0.0f;
        for (uint16_t sample : samples) {
            const float d = static_cast<float>(sample) - mean;
            squares += d * d;
        }
        // Sample variance: a single sample gives 0 / 0, not a number.
        const float variance = squares / static_cast<float>(uint64_t(samples.size()) - 1);
        m_mean[j] = mean;
        m_variance[j] = variance;
        m_standardDeviation[j] = std::sqrt(variance);
    }
    return m_planes;
}

// Tests against the component count stored by the last successful CheckComponentCount: with 3
// components, planes 0 to 2 pass and 3 throws.
void CLineProfile::CheckPlane(uint8_t plane, const char* function) const
{
    // The messages name the line profile's own source file, as its users know it.
    if (plane >= m_componentCount || plane >= MaxPlanes)
        throw Varnholt::CExceptionSource(function, "vh_LineProfile", __LINE__, "InvalidParameterException")
            .Create<Varnholt::InvalidParameterException>("The current pixel format has less than " +
                                                         std::to_string(plane) + " data planes.");
}

int32_t CLineProfile::GetMin(uint8_t plane) const
{
    CheckPlane(plane, "CLineProfile::GetMin");
    return m_min[plane];
}

int32_t CLineProfile::GetMax(uint8_t plane) const
{
    CheckPlane(plane, "CLineProfile::GetMax");
    return m_max[plane];
}

float CLineProfile::GetMean(uint8_t plane) const
{
    CheckPlane(plane, "CLineProfile::GetMean");
    return m_mean[plane];
}

float CLineProfile::GetVariance(uint8_t plane) const
{
    CheckPlane(plane, "CLineProfile::GetVariance");
    return m_variance[plane];
}

float CLineProfile::GetStandardDeviation(uint8_t plane) const
{
    CheckPlane(plane, "CLineProfile::GetStandardDeviation");
    return m_standardDeviation[plane];
}
