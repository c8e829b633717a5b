// Direct3D 9 graphics context: the Direct3D object of one library initialisation.
#pragma once

#include "graphics_interfaces.h"

#include <vhgfx/d3d9.h>

namespace Varnholt::KDL {

// Holds the Direct3D object from which devices are created, together with the back buffer format
// and device type they use. Devices, textures and surfaces read the format here, so their pixel
// layouts agree.
class CD3DGraphicsContext : public IGraphicsContext {
public:
    CD3DGraphicsContext();
    const std::shared_ptr<vhgfx::IDirect3D9Ex>& GetDirect3D() const { return m_d3d; }
    vhgfx::D3DFORMAT GetBackBufferFormat() const { return m_backBufferFormat; }
    vhgfx::D3DDEVTYPE GetDeviceType() const { return m_deviceType; }

private:
    std::shared_ptr<vhgfx::IDirect3D9Ex> m_d3d;
    // Has to match the format the constructor tests the adapters for.
    vhgfx::D3DFORMAT m_backBufferFormat = vhgfx::D3DFMT_X8R8G8B8;
    vhgfx::D3DDEVTYPE m_deviceType = vhgfx::D3DDEVTYPE_HAL;
};

} // namespace Varnholt::KDL
