// Direct3D 9 graphics device: one per display window; presents the back buffer through a textured quad.
#pragma once

#include "d3d_quad_area.h"
#include "graphics_interfaces.h"

#include <vhgfx/d3d9.h>

namespace Varnholt::KDL {

class CD3DGraphicsDevice : public IGraphicsDevice {
public:
    CD3DGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window, bool verticalSync,
                       uint32_t width, uint32_t height, const void* parentContext);
    void Reset(vhgfx::HWND window, bool verticalSync, uint32_t width, uint32_t height,
               const void* parent) override;
    bool Render(IGraphicsBackBuffer* backBuffer, IGraphicsTexture* texture,
                const RenderParameters& params) override;
    bool Clear(uint32_t colour) override;
    uint32_t GetType() const override { return kGraphicsTypeD3D9; }
    std::pair<uint32_t, uint32_t> GetMaxTextureSize() const override;
    const std::shared_ptr<vhgfx::IDirect3DDevice9Ex>& GetDevice() const { return m_device; }

private:
    // Fills the shown part of the back buffer that the quad leaves uncovered with the background.
    bool FillAroundQuad(vhgfx::IDirect3DSurface9& back, const QuadFrame& frame);

    std::shared_ptr<vhgfx::IDirect3DDevice9Ex> m_device;
    vhgfx::D3DCAPS9 m_caps;
    // The quad last drawn whole into the back buffer: while it stays the same, the back buffer
    // keeps it and the background around it, and only texels uploaded since are drawn again.
    QuadFrame m_lastFrame;
    bool m_lastFrameValid = false;
};

} // namespace Varnholt::KDL
