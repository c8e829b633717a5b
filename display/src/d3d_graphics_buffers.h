// Direct3D 9 texture and back buffer of a display's internal image.
#pragma once

#include "graphics_interfaces.h"

#include <vhgfx/d3d9.h>

namespace Varnholt::KDL {

class CD3DGraphicsTexture : public IGraphicsTexture {
public:
    CD3DGraphicsTexture(std::shared_ptr<IGraphicsDevice> device, uint32_t width, uint32_t height);
    const std::shared_ptr<vhgfx::IDirect3DTexture9>& GetTexture() const { return m_texture; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    // Copies the changed rectangle of the back buffer's surface into the texture (all of it the
    // first time, or when the rectangle reaches past the surface) and answers the texels copied
    // in `uploaded`.
    bool Upload(vhgfx::IDirect3DDevice9Ex& device, vhgfx::IDirect3DSurface9& source,
                const vhgfx::RECT& changed, vhgfx::RECT& uploaded);

private:
    std::shared_ptr<vhgfx::IDirect3DTexture9> m_texture;
    bool m_filled = false; // the texture holds the whole surface once
    uint32_t m_width;
    uint32_t m_height;
};

class CD3DGraphicsBackBuffer : public IGraphicsBackBuffer {
public:
    CD3DGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width, uint32_t height);
    uint8_t* Lock() override;
    bool Unlock() override;
    const std::shared_ptr<vhgfx::IDirect3DSurface9>& GetSurface() const { return m_surface; }

private:
    std::shared_ptr<vhgfx::IDirect3DSurface9> m_surface;
};

} // namespace Varnholt::KDL
