// The Qt back end's entry in the display library's back-end table.
#include "QtGraphicsBackEnd.h"

#include "CQtGraphicsBackBuffer.h"
#include "CQtGraphicsContext.h"
#include "CQtGraphicsDevice.h"
#include "CQtGraphicsTexture.h"

#include <graphics_factory.h>

#include <mutex>

namespace Varnholt::KDL {

// Fills one table entry with factory lambdas, through which the library makes the Qt context, then
// a device on that context, then textures and back buffers on that device.
void RegisterQtGraphicsBackEnd()
{
    static std::once_flag once;
    // CKDLRaii's constructor comes here for every new instance, so later calls must add no second
    // entry; a call that throws leaves the flag unset and the next one tries again.
    std::call_once(once, [] {
        GraphicsBackEnd qt;
        qt.type = kGraphicsTypeQt;
        qt.createContext = [] { return std::make_shared<CQtGraphicsContext>(); };
        qt.createDevice = [](const std::shared_ptr<IGraphicsContext>& context, vhgfx::HWND window, bool vsync,
                             uint32_t width, uint32_t height, const void* parent) {
            return std::make_shared<CQtGraphicsDevice>(context, window, vsync, width, height, parent);
        };
        qt.createTexture = [](const std::shared_ptr<IGraphicsDevice>& device, uint32_t, uint32_t) {
            return std::make_shared<CQtGraphicsTexture>(device);
        };
        // The device must be a CQtGraphicsDevice, whose frame store the buffer shares; the
        // constructor throws for another.
        qt.createBackBuffer = [](const std::shared_ptr<IGraphicsDevice>& device, uint32_t width,
                                 uint32_t height) {
            return std::make_shared<CQtGraphicsBackBuffer>(device, width, height);
        };
        AddGraphicsBackEnd(std::move(qt), true);
    });
}

} // namespace Varnholt::KDL
