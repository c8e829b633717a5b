// The display library's graphics back-end interfaces: the checks of their base constructors.
#include "graphics_interfaces.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>

namespace Varnholt::KDL {

// Holds what the back ends share: refusing a missing parent object, recording which part of a back
// buffer was written, and replacing a size of 0 by the screen's. Writers add rectangles through
// LockToWrite, and a presenting back end collects their union with TakeChanged, which starts a new
// record. The record itself has no lock here.
IGraphicsDevice::IGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window)
    : m_context(std::move(context)), m_window(window)
{
    if (!m_context)
        throw RuntimeException("Invalid pointer to graphics context.",
                               "Varnholt::KDL::IGraphicsDevice::IGraphicsDevice", __FILE__, __LINE__);
}

IGraphicsTexture::IGraphicsTexture(std::shared_ptr<IGraphicsDevice> device) : m_device(std::move(device))
{
    if (!m_device)
        throw RuntimeException("Invalid pointer to graphics device.",
                               "Varnholt::KDL::IGraphicsTexture::IGraphicsTexture", __FILE__, __LINE__);
}

IGraphicsBackBuffer::IGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device)
    : m_device(std::move(device))
{
    if (!m_device)
        throw RuntimeException("Invalid pointer to graphics device.",
                               "Varnholt::KDL::IGraphicsBackBuffer::IGraphicsBackBuffer", __FILE__, __LINE__);
}

uint8_t* IGraphicsBackBuffer::LockToWrite(const vhgfx::RECT& area)
{
    // Saved because an override of Lock may mark the whole buffer as changed, which would lose the
    // smaller area.
    const vhgfx::RECT before = m_changed;
    uint8_t* pixels = Lock();
    m_changed = before; // the area is known here: not all of the buffer
    // A failed lock or an empty area adds nothing to the record.
    if (!pixels || area.left >= area.right || area.top >= area.bottom)
        return pixels;
    // An empty record is replaced, not joined: a union with {0, 0, 0, 0} would stretch the area to
    // the top left corner.
    if (m_changed.left >= m_changed.right || m_changed.top >= m_changed.bottom) {
        m_changed = area;
        return pixels;
    }
    // Grows to the bounding rectangle: {10, 10, 20, 20} and {15, 5, 40, 18} give {10, 5, 40, 20}.
    // A fully marked buffer stays fully marked.
    m_changed.left = std::min(m_changed.left, area.left);
    m_changed.top = std::min(m_changed.top, area.top);
    m_changed.right = std::max(m_changed.right, area.right);
    m_changed.bottom = std::max(m_changed.bottom, area.bottom);
    return pixels;
}

void IGraphicsBackBuffer::MarkAllChanged()
{
    // The limits are not the buffer's size, so whoever takes this rectangle must clip it.
    m_changed = vhgfx::RECT{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
}

vhgfx::RECT IGraphicsBackBuffer::TakeChanged()
{
    const vhgfx::RECT changed = m_changed;
    m_changed = vhgfx::RECT{};
    return changed;
}

uint32_t ScreenWidthFor(uint32_t requested)
{
    return requested ? requested : static_cast<uint32_t>(vhgfx::GetSystemMetrics(vhgfx::SM_CXVIRTUALSCREEN));
}

uint32_t ScreenHeightFor(uint32_t requested)
{
    return requested ? requested : static_cast<uint32_t>(vhgfx::GetSystemMetrics(vhgfx::SM_CYVIRTUALSCREEN));
}

} // namespace Varnholt::KDL
