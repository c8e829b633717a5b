// An image handle's object: where the program's pixels are, their size, stride and format.
#pragma once

#include <cstdint>

namespace Varnholt::KDL {

class CImage {
public:
    // Raises the family's exceptions with the texts of the image parameter table.
    void ParameterSet(uint32_t id, void* value);
    void ParameterGet(uint32_t id, void* value) const;
    // Address set, width and height above 0, a supported format, a stride at least the width's
    // line size, and line and image sizes that fit 32 bits.
    bool IsValidImage() const;

    const uint8_t* Address() const { return reinterpret_cast<const uint8_t*>(m_address); }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Stride() const { return m_stride; }
    uint32_t Format() const { return m_format; }

private:
    void UpdateStride();

    uint64_t m_address = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_stride = 0;
    uint32_t m_format = 0;
};

} // namespace Varnholt::KDL
