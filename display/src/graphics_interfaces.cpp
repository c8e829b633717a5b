// The display library's graphics back-end interfaces: the checks of their base constructors.
#include "graphics_interfaces.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

namespace Varnholt::KDL {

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

uint32_t ScreenWidthFor(uint32_t requested)
{
    return requested ? requested : static_cast<uint32_t>(vhgfx::GetSystemMetrics(vhgfx::SM_CXVIRTUALSCREEN));
}

uint32_t ScreenHeightFor(uint32_t requested)
{
    return requested ? requested : static_cast<uint32_t>(vhgfx::GetSystemMetrics(vhgfx::SM_CYVIRTUALSCREEN));
}

} // namespace Varnholt::KDL
