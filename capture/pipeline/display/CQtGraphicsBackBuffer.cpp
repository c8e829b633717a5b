// Back buffer of the Qt back end: the frame store's storage, handed to the renderer between Lock
// and Unlock.
#include "CQtGraphicsBackBuffer.h"

#include "CQtGraphicsContext.h"
#include "CQtGraphicsDevice.h"

#include <VHLExceptions.h>

#include <climits>

namespace Varnholt::KDL {

CQtGraphicsBackBuffer::CQtGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width,
                                             uint32_t height)
    : IGraphicsBackBuffer(std::move(device))
{
    constexpr const char* kFunction = "Varnholt::KDL::CQtGraphicsBackBuffer::CQtGraphicsBackBuffer";
    auto* qtDevice = dynamic_cast<CQtGraphicsDevice*>(m_device.get());
    if (!qtDevice)
        throw RuntimeException("Failed creating Qt buffer: invalid pointer to graphics device.", kFunction,
                               __FILE__, __LINE__);
    if (!dynamic_cast<CQtGraphicsContext*>(qtDevice->GetContext().get()))
        throw RuntimeException("Failed creating Qt buffer: invalid pointer to graphics context.", kFunction,
                               __FILE__, __LINE__);
    const uint32_t w = ScreenWidthFor(width), h = ScreenHeightFor(height);
    // Sizes in 64 bits: a large buffer must not wrap into a small allocation. The line of the image
    // view and the base's byte count are 32-bit.
    const uint64_t pitch = uint64_t(w) * 4, bytes = pitch * h;
    if (pitch > INT_MAX || bytes > UINT32_MAX)
        throw RuntimeException("Failed creating Qt buffer: size too large.", kFunction, __FILE__, __LINE__);
    m_store = qtDevice->Store();
    m_width = w;
    m_height = h;
    m_pitch = static_cast<uint32_t>(pitch);
    m_size = static_cast<uint32_t>(bytes);
    m_store->Allocate(w, h, bytes);
}

uint8_t* CQtGraphicsBackBuffer::Lock()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->busy = true;
    return m_store->storage.data();
}

bool CQtGraphicsBackBuffer::Unlock()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->busy = false;
    return true;
}

} // namespace Varnholt::KDL
