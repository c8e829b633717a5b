// A display's internal image: work data, buffer descriptions and graphics buffers of its drawing.
#include "internal_image.h"

#include "graphics_factory.h"
#include "pixel_formats.h"

#include <VHLExceptions.h>
#include <zif.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Varnholt::KDL {

namespace {

// Turns source pixels into display pixels and hands them to a graphics device. Geometry and format
// come first, because strides and Bayer codes are worked out from them. The parameter setters then
// describe the raw and display buffers, ConvertToDisplay writes the raw pixels into the locked
// back buffer, and Render passes that buffer on. Packed data can first be unpacked through a
// second pair of descriptions. The flag m_needsClear links the steps: new graphics buffers or a
// changed display width, height or stride make the next ClearBackBuffer fill the back buffer.
constexpr const char* kClass = "Varnholt::KDL::CInternalImage::";

// The line comes from the caller because __LINE__ expanded in here would name this function for
// every error. The operation is appended to kClass, so "SetBayer" is reported as
// Varnholt::KDL::CInternalImage::SetBayer.
[[noreturn]] void fail(const char* message, const char* operation, int line)
{
    throw RuntimeException(message, std::string(kClass) + operation, __FILE__, line);
}

void check(bool ok, const char* operation, int line)
{
    if (!ok)
        fail("Error using ZBF buffer.", operation, line);
}

uint32_t u32(uint64_t value, const char* operation, int line)
{
    // Refuses a value that does not fit instead of cutting it: a line of 4294967296 bytes would
    // otherwise become a stride of 0.
    check(value <= UINT32_MAX, operation, line);
    return static_cast<uint32_t>(value);
}

} // namespace

CInternalImage::CInternalImage(uint32_t screenWidth, uint32_t screenHeight,
                               const std::shared_ptr<IGraphicsContext>& context,
                               const std::shared_ptr<IGraphicsDevice>& device)
{
    if (!m_rawBuffer.Create() || !m_displayBuffer.Create())
        fail("Error creating ZBF buffer.", "CInternalImage", __LINE__);
    if (!m_unpackedBuffer.Create())
        fail("Error creating ZBF unpack buffer.", "CInternalImage", __LINE__);
    if (!m_packedBuffer.Create())
        fail("Error creating ZBF ack buffer.", "CInternalImage", __LINE__);
    CreateGraphicsBuffers(context, device, screenWidth, screenHeight);
}

CInternalImage::~CInternalImage()
{
    ReleaseGraphicsBuffers();
}

void CInternalImage::CreateGraphicsBuffers(const std::shared_ptr<IGraphicsContext>& context,
                                           const std::shared_ptr<IGraphicsDevice>& device, uint32_t width,
                                           uint32_t height)
{
    // The old buffers go before the checks, so a null context or device leaves the object with
    // none and HasGraphicsBuffers() returns false.
    ReleaseGraphicsBuffers();
    if (!context)
        fail("Error creating graphics buffers: null pointer to context.", "CreateGraphicsBuffers", __LINE__);
    if (!device)
        fail("Error creating graphics buffers: null pointer to device.", "CreateGraphicsBuffers", __LINE__);
    m_backBuffer = CreateGraphicsBackBuffer(device, width, height);
    m_texture = CreateGraphicsTexture(device, width, height);
    // A new back buffer has not been given its background yet, so the next ClearBackBuffer must
    // fill it even if the drawn area stays the same.
    m_needsClear = true;
}

void CInternalImage::ReleaseGraphicsBuffers()
{
    m_texture.reset();
    m_backBuffer.reset();
}

namespace {

void resizeAndDescribe(std::vector<uint8_t>& data, uint64_t size, ZbfBuffer& buffer)
{
    if (size == 0) {
        // Even an empty buffer keeps 16 zero bytes, so data() points to real storage.
        data.assign(16, 0);
        return;
    }
    data.assign(static_cast<size_t>(size), 0);
    // Comes after assign, which may have moved the bytes to new storage and so made the earlier
    // address useless.
    if (!buffer.SetAddress(data.data()))
        fail("Failed to set address of ZBF buffer.", "CreateRawData", __LINE__);
}

} // namespace

void CInternalImage::CreateRawData(uint64_t size)
{
    resizeAndDescribe(m_raw, size, m_rawBuffer);
}
void CInternalImage::CreatePackRawData(uint64_t size)
{
    resizeAndDescribe(m_packed, size, m_packedBuffer);
}
void CInternalImage::CreateUnpackRawData(uint64_t size)
{
    resizeAndDescribe(m_unpacked, size, m_unpackedBuffer);
}

bool CInternalImage::IsSameGeometry(uint32_t width, uint32_t height, uint32_t format) const
{
    // Compares with the source format, not m_format: after unpacking, m_format holds another code
    // and a packed image would look new each time.
    return width == m_width && height == m_height && format == m_geometryFormat;
}

void CInternalImage::SetGeometry(uint32_t width, uint32_t height, uint32_t format)
{
    m_width = width;
    m_height = height;
    m_geometryFormat = format;
    // Last, because SetFormat works out the stride from m_width.
    SetFormat(format);
}

void CInternalImage::SetFormat(uint32_t format)
{
    m_format = format;
    UpdateStride();
}

void CInternalImage::UpdateStride()
{
    m_stride = static_cast<uint32_t>(LineSize(m_format, m_width));
}

void CInternalImage::SetDisplaySize(uint32_t width, uint32_t height)
{
    m_displayWidth = width;
    m_displayHeight = height;
}

void CInternalImage::GetDisplaySize(uint32_t& width, uint32_t& height) const
{
    width = m_displayWidth;
    height = m_displayHeight;
}

void CInternalImage::SetUnpackedFormat()
{
    // Other formats leave m_unpackedFormat as it was, so it counts only while the geometry format
    // is a packed one. SetGeometry has to run first.
    if (IsPackedMono(m_geometryFormat) || IsPackedBayer(m_geometryFormat))
        m_unpackedFormat = UnpackedFormat(m_geometryFormat);
}

void CInternalImage::SetBayer(uint32_t x, uint32_t y)
{
    if (!IsBayerArrangement(m_format))
        return;
    // The colour pattern repeats every 2 x 2 pixels, so a view that starts at an odd x or y begins
    // on another colour and needs another code.
    check(m_rawBuffer.Set(ZBF_BUFF_BAYCOL, BayerCodeFor(m_format, x, y)) &&
              m_rawBuffer.Set(ZBF_BUFF_BAYDEC, ZBF_BAYDEC_BILINEAR),
          "SetBayer", __LINE__);
}

void CInternalImage::SetDisplayItem(uint32_t item, uint32_t value)
{
    uint32_t current = 0;
    check(m_displayBuffer.Get(item, current), "SetDisplayItem", __LINE__);
    // An unchanged value ends here without raising m_needsClear; otherwise each drawing of the
    // same size would make the whole back buffer be filled again.
    if (current == value)
        return;
    check(m_displayBuffer.Set(item, value), "SetDisplayItem", __LINE__);
    m_needsClear = true; // the drawn area moved: what lies outside it must become background again
}

void CInternalImage::SetZBFRawAndDisplayBuffersParameters(uint32_t displayFormat, uint32_t x, uint32_t y,
                                                          uint32_t width, uint32_t height,
                                                          uint32_t packedOffset)
{
    constexpr const char* op = "SetZBFRawAndDisplayBuffersParameters";
    // The line is measured from the start of the packing group: a width of 101 with a packedOffset
    // of 3 gives the line size of 104 pixels. The sum is made in 64 bits so that it cannot wrap.
    const uint32_t line = u32(LineSize(m_format, uint64_t(width) + packedOffset), op, __LINE__);
    check(m_rawBuffer.Set(ZBF_BUFF_WIDTH, width) && m_rawBuffer.Set(ZBF_BUFF_HEIGHT, height) &&
              m_rawBuffer.Set(ZBF_BUFF_STRIDE, line) &&
              m_rawBuffer.Set(ZBF_DST_FORMAT, ConversionFormat(m_format)),
          op, __LINE__);
    SetBayer(x, y);
    SetDisplayItem(ZBF_BUFF_WIDTH, width);
    SetDisplayItem(ZBF_BUFF_HEIGHT, height);
    // Lines of the back buffer as it was made (it may be wider than the screen).
    SetDisplayItem(ZBF_BUFF_STRIDE, BackBufferPitch());
    // Written directly and not through SetDisplayItem, so a change of format alone does not ask
    // for a clear.
    check(m_displayBuffer.Set(ZBF_DST_FORMAT, displayFormat), op, __LINE__);
}

void CInternalImage::SetZBFRawAndDisplayBufferParameters(uint32_t imageWidth, uint32_t width, uint32_t height,
                                                         uint32_t x, uint32_t y)
{
    constexpr const char* op = "SetZBFRawAndDisplayBufferParameters";
    // Lines step by the full image width: a view 100 pixels wide in an image of 640 needs the line
    // size of 640 pixels to reach the next row.
    const uint32_t line = u32(LineSize(m_format, imageWidth), op, __LINE__);
    check(m_rawBuffer.Set(ZBF_BUFF_WIDTH, width) && m_rawBuffer.Set(ZBF_BUFF_HEIGHT, height) &&
              m_rawBuffer.Set(ZBF_BUFF_STRIDE, line) &&
              m_rawBuffer.Set(ZBF_DST_FORMAT, ConversionFormat(m_format)),
          op, __LINE__);
    SetBayer(x, y);
    SetDisplayItem(ZBF_BUFF_WIDTH, width);
    SetDisplayItem(ZBF_BUFF_HEIGHT, height);
    // Stride() now gives this line size until SetFormat, SetGeometry or UpdateStride works it out
    // again from m_width.
    m_stride = line;
}

void CInternalImage::SetZBFRawBuffer(const void* address)
{
    check(address && m_rawBuffer.SetAddress(address), "SetZBFRawBuffer", __LINE__);
}

void CInternalImage::SetZBFRawBufferBayerParameters(uint32_t x, uint32_t y)
{
    SetBayer(x, y);
}

void CInternalImage::SetZBFPackedDataNotAlligned(uint32_t offset)
{
    if (!m_rawBuffer.Set(ZBF_BUFF_PACKED_OFFSET, offset))
        fail("Error assigning ZBF packed data not alligned.", "SetZBFPackedDataNotAlligned", __LINE__);
}

void CInternalImage::SetZBFPackedAndUnPackedBuffersParametersAndUnpackImage(uint32_t width, uint32_t height)
{
    constexpr const char* op = "SetZBFPackedAndUnPackedBuffersParametersAndUnpackImage";
    // Needs SetUnpackedFormat, CreatePackRawData and CreateUnpackRawData beforehand, for the
    // format and the two work areas used below.
    const uint32_t stride = u32(LineSize(m_unpackedFormat, width), op, __LINE__);
    // Uses the source format, since m_format may already be the unpacked one.
    const uint32_t packedLine = u32(LineSize(m_geometryFormat, width), op, __LINE__);
    check(m_packedBuffer.Set(ZBF_BUFF_WIDTH, width) && m_packedBuffer.Set(ZBF_BUFF_HEIGHT, height) &&
              m_packedBuffer.Set(ZBF_BUFF_STRIDE, packedLine) &&
              m_packedBuffer.Set(ZBF_DST_FORMAT, m_geometryFormat) &&
              m_packedBuffer.Set(ZBF_BUFF_PACKED_OFFSET, 0),
          op, __LINE__);
    if (!m_packedBuffer.SetAddress(m_packed.data()))
        fail("Error using ZBF packed buffer.", op, __LINE__);
    check(m_unpackedBuffer.Set(ZBF_BUFF_WIDTH, width) && m_unpackedBuffer.Set(ZBF_BUFF_HEIGHT, height) &&
              m_unpackedBuffer.Set(ZBF_BUFF_STRIDE, stride) &&
              m_unpackedBuffer.Set(ZBF_DST_FORMAT, m_unpackedFormat),
          op, __LINE__);
    if (!m_unpackedBuffer.SetAddress(m_unpacked.data()))
        fail("Error using ZBF Unpacked buffer.", op, __LINE__);
    ZIF_Convert(m_packedBuffer.Get(), m_unpackedBuffer.Get());
}

uint32_t CInternalImage::GetZBFDisplayBufferWidth() const
{
    uint32_t v = 0;
    check(m_displayBuffer.Get(ZBF_BUFF_WIDTH, v), "GetZBFDisplayBufferWidth", __LINE__);
    return v;
}

uint32_t CInternalImage::GetZBFDisplayBufferHeight() const
{
    uint32_t v = 0;
    check(m_displayBuffer.Get(ZBF_BUFF_HEIGHT, v), "GetZBFDisplayBufferHeight", __LINE__);
    return v;
}

uint32_t CInternalImage::GetZBFDisplayBufferStride() const
{
    uint32_t v = 0;
    check(m_displayBuffer.Get(ZBF_BUFF_STRIDE, v), "GetZBFDisplayBufferStride", __LINE__);
    return v;
}

uint8_t* CInternalImage::LockBackBuffer()
{
    return m_backBuffer ? m_backBuffer->Lock() : nullptr;
}

uint8_t* CInternalImage::LockBackBuffer(uint32_t width, uint32_t height)
{
    const auto cut = [](uint32_t v) {
        // RECT holds signed 32-bit edges: 4294967295 would turn into -1, so it is cut to
        // 2147483647.
        return static_cast<int32_t>(std::min<uint32_t>(v, std::numeric_limits<int32_t>::max()));
    };
    return m_backBuffer ? m_backBuffer->LockToWrite(vhgfx::RECT{0, 0, cut(width), cut(height)}) : nullptr;
}

bool CInternalImage::UnlockBackBuffer()
{
    return m_backBuffer && m_backBuffer->Unlock();
}

bool CInternalImage::ClearBackBuffer(uint8_t value)
{
    if (!m_needsClear)
        return true;
    uint8_t* pixels = LockBackBuffer();
    // m_needsClear stays set when the lock fails, so the next call tries again.
    if (!pixels)
        return false;
    // Fills by bytes, not by pixels: with several bytes to a pixel, each of them gets the same
    // value.
    std::memset(pixels, value, m_backBuffer->GetSize());
    UnlockBackBuffer();
    m_needsClear = false;
    return true;
}

bool CInternalImage::ConvertToDisplay()
{
    // Locks just the area given by the display description, so the parameters have to be set
    // before this call.
    uint8_t* pixels = LockBackBuffer(GetZBFDisplayBufferWidth(), GetZBFDisplayBufferHeight());
    if (!pixels)
        return false;
    // The address is set anew for each conversion, as it holds only for the current lock. If it is
    // refused, the conversion is skipped and the back buffer is still unlocked below.
    const bool ok =
        m_displayBuffer.SetAddress(pixels) && ZIF_Convert(m_rawBuffer.Get(), m_displayBuffer.Get()) == ZIF_OK;
    UnlockBackBuffer();
    return ok;
}

bool CInternalImage::ConvertTo(ZBF_HANDLE destination)
{
    return ZIF_Convert(m_rawBuffer.Get(), destination) == ZIF_OK;
}

bool CInternalImage::Render(IGraphicsDevice* device, int32_t offset, uint32_t width, uint32_t height,
                            bool stretch, bool keepAspect)
{
    if (!device)
        fail("Failed to render. Invalid pointer to graphics device.", "Render", __LINE__);
    RenderParameters params;
    params.presentationOffset = offset;
    params.width = width;
    params.height = height;
    params.stretch = stretch;
    params.keepAspectRatio = keepAspect;
    device->Render(m_backBuffer.get(), m_texture.get(), params);
    return false;
}

void CInternalImage::RenderRawMono8(IGraphicsDevice* device, const uint8_t* pixels, uint32_t width,
                                    uint32_t height, bool keepAspect)
{
    if (!device)
        fail("Failed to render. Invalid pointer to graphics device.", "RenderRawMono8", __LINE__);
    // Draws straight from the given pixels; the back buffer, the texture and m_needsClear play no
    // part.
    device->DrawMono8(pixels, width, height, keepAspect);
}

} // namespace Varnholt::KDL
