// Per-plane histogram and statistics of an interleaved image inside a rectangular region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Varnholt {

// A plain calculator without locking: its owner serialises configuration, calculation and reading.
class CHistogram {
public:
    CHistogram();

    // Borrows the image; the caller keeps ownership.
    void SetData(const void* data);
    void SetSize(int width, int height);
    void GetSize(int& width, int& height) const;
    // Returns false and changes nothing for an unsupported depth; SetPlaneCount does the same for
    // its count.
    bool SetBitDepth(uint8_t bitDepth);
    bool SetPlaneCount(uint8_t planeCount);
    uint8_t GetPlaneCount() const;
    // Right shift applied to 16-bit samples before binning. A sample of 0xFFF0 with shift 4 falls
    // into bin 4095.
    void SetShift(uint8_t shift);
    uint8_t GetShift() const;
    int GetBinCount() const;

    static bool IsBitDepthSupported(uint8_t bitDepth);
    static bool IsPlaneCountSupported(uint8_t planeCount);
    // Note the argument order: x, width, y, height.
    bool IsRoiValid(uint32_t x, uint32_t width, uint32_t y, uint32_t height) const;

    // Throws InvalidParameterException "Invalid ROI" for a region outside the image.
    void Calculate(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    // Refers to the calculator's own bins, which the next Calculate overwrites or replaces; copy
    // them to keep them longer.
    const std::vector<uint32_t>& GetPlane(uint8_t plane) const;
    int32_t GetMin(uint8_t plane) const;
    int32_t GetMax(uint8_t plane) const;
    float GetMean(uint8_t plane) const;
    float GetVariance(uint8_t plane) const;
    float GetStandardDeviation(uint8_t plane) const;

private:
    // Sizes the statistics arrays and the table of bin pointers in Count, and bounds the plane
    // count.
    static constexpr int MaxPlanes = 4;

    template <typename Sample, unsigned Shift>
    void Count(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    template <typename Sample> bool CountShifted(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    template <typename Sample, unsigned... Shifts>
    bool CountWithShift(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        std::integer_sequence<unsigned, Shifts...>);
    static void CountBytes(const uint8_t* image, size_t rowLength, uint32_t x, uint32_t y, uint32_t width,
                           uint32_t height, uint32_t* bins);
    void Derive(uint64_t sampleCount);
    void CheckPlane(uint8_t plane, const char* function, size_t available = MaxPlanes) const;

    const void* m_data = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // Zero means not set yet; the setters for depth and plane count refuse zero.
    uint8_t m_bitDepth = 0;
    uint8_t m_planeCount = 0;
    uint8_t m_shift = 0;
    int32_t m_min[MaxPlanes] = {};
    int32_t m_max[MaxPlanes] = {};
    float m_variance[MaxPlanes] = {};
    float m_standardDeviation[MaxPlanes] = {};
    float m_mean[MaxPlanes] = {};
    // Indexed by plane first, then by bin.
    std::vector<std::vector<uint32_t>> m_bins;
    // Starts true so that the first Calculate builds the bins.
    bool m_reallocationPending = true;
};

} // namespace Varnholt
