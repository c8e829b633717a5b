// Direct3D 9 graphics context: the Direct3D object of one library initialisation.
#include "d3d_graphics_context.h"

#include <VHLExceptions.h>

namespace Varnholt::KDL {

namespace {
// Creates the Direct3D 9Ex object and checks the machine's adapters before anything is built on
// it. The constructor either finishes with an object whose adapters all passed, or throws with a
// text for the step that failed.
constexpr const char* kFunction = "Varnholt::KDL::CD3DGraphicsContext::CD3DGraphicsContext";
}

CD3DGraphicsContext::CD3DGraphicsContext() : IGraphicsContext(kGraphicsTypeD3D9, ZNX_BUS_FORMAT_BGRX8)
{
    using namespace vhgfx;
    if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, m_d3d)) || !m_d3d)
        throw RuntimeException("Failed to create Direct3D object.", kFunction, __FILE__, __LINE__);
    const UINT adapters = m_d3d->GetAdapterCount();
    if (adapters == 0)
        throw RuntimeException("No available Direct3D display adapter.", kFunction, __FILE__, __LINE__);
    // The final argument asks about windowed mode, which is how devices are created later. A
    // single adapter that fails rejects the whole context.
    for (UINT a = 0; a < adapters; ++a)
        if (FAILED(m_d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true)))
            throw RuntimeException(
                "Direct3D display adapter does not support XRGB8 format. Suppported format not implemented.",
                kFunction, __FILE__, __LINE__);
}

} // namespace Varnholt::KDL
