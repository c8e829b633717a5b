// A display's internal image: copies of the visible source pixels, packed and unpacked work data,
// the buffer descriptions that the conversion library reads and writes, and the graphics buffers.
#pragma once

#include "graphics_interfaces.h"
#include "zbf_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Varnholt::KDL {

class CInternalImage {
public:
    CInternalImage(uint32_t screenWidth, uint32_t screenHeight,
                   const std::shared_ptr<IGraphicsContext>& context,
                   const std::shared_ptr<IGraphicsDevice>& device);
    ~CInternalImage();
    CInternalImage(const CInternalImage&) = delete;
    CInternalImage& operator=(const CInternalImage&) = delete;

    void CreateGraphicsBuffers(const std::shared_ptr<IGraphicsContext>& context,
                               const std::shared_ptr<IGraphicsDevice>& device, uint32_t width,
                               uint32_t height);
    void ReleaseGraphicsBuffers();
    bool HasGraphicsBuffers() const { return m_backBuffer && m_texture; }

    void CreateRawData(uint64_t size);
    void CreatePackRawData(uint64_t size);
    void CreateUnpackRawData(uint64_t size);

    bool IsSameGeometry(uint32_t width, uint32_t height, uint32_t format) const;
    void SetGeometry(uint32_t width, uint32_t height, uint32_t format);
    void SetFormat(uint32_t format);
    void UpdateStride();
    void SetDisplaySize(uint32_t width, uint32_t height);
    void GetDisplaySize(uint32_t& width, uint32_t& height) const;
    void SetUnpackedFormat();

    std::vector<uint8_t>& RawData() { return m_raw; }
    std::vector<uint8_t>& PackedData() { return m_packed; }
    std::vector<uint8_t>& UnpackedData() { return m_unpacked; }
    uint32_t Stride() const { return m_stride; }
    uint32_t Format() const { return m_format; }
    uint32_t UnpackedFormatCode() const { return m_unpackedFormat; }

    // Raw and display buffers for a drawing straight into the back buffer: both width x height,
    // the raw buffer in the current format with lines of its line size (from the packing group's
    // start for packed data), the display buffer with the back buffer's own pitch.
    void SetZBFRawAndDisplayBuffersParameters(uint32_t displayFormat, uint32_t x, uint32_t y, uint32_t width,
                                              uint32_t height, uint32_t packedOffset);
    // Raw buffer width x height with lines of the image width's line size, for a conversion into
    // another buffer (reductions with groups, magnifications).
    void SetZBFRawAndDisplayBufferParameters(uint32_t imageWidth, uint32_t width, uint32_t height, uint32_t x,
                                             uint32_t y);
    void SetZBFRawBuffer(const void* address);
    void SetZBFRawBufferBayerParameters(uint32_t x, uint32_t y);
    void SetZBFPackedDataNotAlligned(uint32_t offset);
    // Describes the packed and unpacked data and converts the one into the other.
    void SetZBFPackedAndUnPackedBuffersParametersAndUnpackImage(uint32_t width, uint32_t height);
    uint32_t GetZBFDisplayBufferWidth() const;
    uint32_t GetZBFDisplayBufferHeight() const;
    uint32_t GetZBFDisplayBufferStride() const;

    // Locks the back buffer to write its top-left width x height pixels (every pixel without sizes).
    uint8_t* LockBackBuffer(uint32_t width, uint32_t height);
    uint8_t* LockBackBuffer();
    bool UnlockBackBuffer();
    uint32_t BackBufferPitch() const { return m_backBuffer ? m_backBuffer->GetPitch() : 0; }
    bool ClearBackBuffer(uint8_t value);
    bool ConvertToDisplay();
    bool ConvertTo(ZBF_HANDLE destination);
    bool Render(IGraphicsDevice* device, int32_t offset, uint32_t width, uint32_t height, bool stretch,
                bool keepAspect);
    void RenderRawMono8(IGraphicsDevice* device, const uint8_t* pixels, uint32_t width, uint32_t height,
                        bool keepAspect);

private:
    void SetBayer(uint32_t x, uint32_t y);
    void SetDisplayItem(uint32_t item, uint32_t value);

    uint32_t m_width = 0, m_height = 0, m_geometryFormat = 0;
    uint32_t m_format = 0; // as drawn: the unpacked equivalent once unpacked
    uint32_t m_unpackedFormat = 0;
    uint32_t m_displayWidth = 0, m_displayHeight = 0;
    uint32_t m_stride = 0;
    std::vector<uint8_t> m_raw, m_packed, m_unpacked;
    std::shared_ptr<IGraphicsBackBuffer> m_backBuffer;
    std::shared_ptr<IGraphicsTexture> m_texture;
    ZbfBuffer m_rawBuffer, m_displayBuffer, m_unpackedBuffer, m_packedBuffer;
    bool m_needsClear = true;
};

} // namespace Varnholt::KDL
