// Samples and statistics along one row or column segment of an image, one array per colour plane.
#pragma once

#include <KivoApi/CImagePtr.h>

#include <cstdint>
#include <vector>

// A plain calculator without locking: its owner serialises configuration, extraction and reading,
// and runs the checks before every extraction (the extraction trusts the checked segment).
class CLineProfile {
public:
    using Planes = std::vector<std::vector<uint16_t>>;

    CLineProfile();

    void SetImage(Varnholt::KivoApi::CImagePtr image);
    void SetRoi(uint32_t length, int32_t x, int32_t y);
    void GetRoi(uint32_t& length, int32_t& x, int32_t& y) const;

    // Each check repairs the segment or the format data against the current image and returns
    // whether they were already correct.
    bool CheckBitsPerComponent();
    bool CheckComponentCount();
    bool CheckPosition();
    bool CheckRowLength();
    bool CheckColumnLength();

    void Extract(bool alongRow);
    // Derives the statistics of every plane, then returns the planes.
    const Planes& GetProfile();

    int32_t GetMin(uint8_t plane) const;
    int32_t GetMax(uint8_t plane) const;
    float GetMean(uint8_t plane) const;
    float GetVariance(uint8_t plane) const;
    float GetStandardDeviation(uint8_t plane) const;

private:
    static constexpr int MaxPlanes = 4;

    bool CheckLength(uint32_t extent, int32_t start);
    void CheckPlane(uint8_t plane, const char* function) const;
    template <typename Component> void Copy(const uint8_t* first, uint64_t distance);

    Varnholt::KivoApi::CImagePtr m_image;
    uint32_t m_length = 0xFFFFFFFFu;
    int32_t m_x = 0;
    int32_t m_y = 0;
    uint8_t m_componentCount = 0;
    uint8_t m_bitsPerComponent = 0;
    bool m_redimensionPending = false;
    Planes m_planes;
    int32_t m_min[MaxPlanes] = {};
    int32_t m_max[MaxPlanes] = {};
    float m_variance[MaxPlanes] = {};
    float m_standardDeviation[MaxPlanes] = {};
    float m_mean[MaxPlanes] = {};
};
