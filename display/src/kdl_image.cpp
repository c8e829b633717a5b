// An image handle's object: the image parameter table and the validity check of a display.
#include "kdl_image.h"

#include "pixel_formats.h"

#include <VHLExceptions.h>
#include <kdl.h>

#include <cstring>

namespace Varnholt::KDL {

namespace {
constexpr const char* kSet = "Varnholt::KDL::CImage::ParameterSet";
constexpr const char* kGet = "Varnholt::KDL::CImage::ParameterGet";
} // namespace

// On a new image, width and format may be set in either order: the first call returns while the
// other is still 0, the second computes the line.
void CImage::UpdateStride()
{
    if (m_width == 0 || m_format == 0)
        return;
    // A line that does not fit 32 bits leaves a stride of 0: the image is then not valid.
    const uint64_t line = LineSize(m_format, m_width);
    m_stride = line <= UINT32_MAX ? static_cast<uint32_t>(line) : 0;
}

void CImage::ParameterSet(uint32_t id, void* value)
{
    if (!value)
        throw RuntimeException("Invalid pointer to image parameter value.", kSet, __FILE__, __LINE__);
    uint32_t v = 0;
    switch (id) {
    case KDL_IMAGE_ADDRESS:
        // For the address the pointer itself is the value and is stored unread; width, height and
        // format are read through it.
        m_address = reinterpret_cast<uint64_t>(value);
        return;
    case KDL_IMAGE_WIDTH:
        // Copied bytewise, so the caller's four bytes need no alignment.
        std::memcpy(&v, value, sizeof v);
        m_width = v;
        UpdateStride();
        return;
    case KDL_IMAGE_HEIGHT:
        std::memcpy(&v, value, sizeof v);
        m_height = v;
        return;
    case KDL_IMAGE_PIXEL_FORMAT:
        std::memcpy(&v, value, sizeof v);
        m_format = v;
        UpdateStride();
        return;
    case KDL_IMAGE_STRIDE:
        throw NotSupportedException("Setting the image stride is not currently supported.", kSet, __FILE__,
                                    __LINE__);
    default:
        throw InvalidEnumException("Invalid parameter.", kSet, __FILE__, __LINE__);
    }
}

void CImage::ParameterGet(uint32_t id, void* value) const
{
    if (!value)
        throw RuntimeException("Invalid pointer to image parameter value.", kGet, __FILE__, __LINE__);
    switch (id) {
    case KDL_IMAGE_ADDRESS:
        // Writes eight bytes where the other parameters write four, so the caller's storage must
        // be large enough for the address.
        std::memcpy(value, &m_address, sizeof m_address);
        return;
    case KDL_IMAGE_WIDTH:
        std::memcpy(value, &m_width, sizeof m_width);
        return;
    case KDL_IMAGE_HEIGHT:
        std::memcpy(value, &m_height, sizeof m_height);
        return;
    case KDL_IMAGE_PIXEL_FORMAT:
        std::memcpy(value, &m_format, sizeof m_format);
        return;
    case KDL_IMAGE_STRIDE:
        std::memcpy(value, &m_stride, sizeof m_stride);
        return;
    default:
        throw InvalidEnumException("Invalid parameter.", kGet, __FILE__, __LINE__);
    }
}

bool CImage::IsValidImage() const
{
    // A width or format set back to 0 leaves the old stride standing, so these checks are what
    // rejects such an image.
    if (m_address == 0 || m_width == 0 || m_height == 0 || !IsSupportedFormat(m_format))
        return false;
    const uint64_t line = LineSize(m_format, m_width);
    // The product is taken in 64 bits because 32 would wrap: a stride of 65536 over 65536 lines is
    // 4294967296, one above the limit, and would come out as 0.
    return m_stride != 0 && m_stride >= line && static_cast<uint64_t>(m_stride) * m_height <= UINT32_MAX;
}

} // namespace Varnholt::KDL
