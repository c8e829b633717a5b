// GDI graphics back end: context, device, texture and back buffer over the GDI-like drawing calls.
#pragma once

#include "graphics_interfaces.h"

#include <vhgfx/gdi.h>

#include <mutex>

namespace Varnholt::KDL {

class CGDIGraphicsContext : public IGraphicsContext {
public:
    CGDIGraphicsContext() : IGraphicsContext(kGraphicsTypeGDI, ZNX_BUS_FORMAT_BGRX8) {}
};

class CGDIGraphicsDevice : public IGraphicsDevice {
public:
    CGDIGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window);
    bool Render(IGraphicsBackBuffer* backBuffer, IGraphicsTexture* texture,
                const RenderParameters& params) override;
    void DrawMono8(const uint8_t* pixels, uint32_t width, uint32_t height, bool keepAspect) override;
    // Fills the client area with the background brush; the colour is not used.
    bool Clear(uint32_t colour) override;
    uint32_t GetType() const override { return kGraphicsTypeGDI; }

    // The drawn size for an image of w x h in a client area of cw x ch: the whole client area, or
    // with keep aspect the largest size of the image's proportions that fits.
    static void TargetSize(int64_t w, int64_t h, int64_t cw, int64_t ch, bool keepAspect, int& tw, int& th);

private:
    void FillBorders(const vhgfx::HDC& dc, int cw, int ch, int dw, int dh) const;
    vhgfx::HBRUSH m_background;
    std::unique_ptr<vhgfx::BITMAPINFO> m_greyPalette;
};

// The texture of the GDI back end holds nothing: presentation copies from the back buffer.
class CGDIGraphicsTexture : public IGraphicsTexture {
public:
    explicit CGDIGraphicsTexture(std::shared_ptr<IGraphicsDevice> device)
        : IGraphicsTexture(std::move(device))
    {
    }
};

class CGDIGraphicsBackBuffer : public IGraphicsBackBuffer {
public:
    CGDIGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width, uint32_t height);
    uint8_t* Lock() override;
    bool Unlock() override;
    const vhgfx::HDC& GetMemoryContext() const { return m_memoryContext; }

private:
    void InitGDI(vhgfx::HWND window, uint32_t width, uint32_t height);
    vhgfx::HDC m_memoryContext;
    vhgfx::HBITMAP m_dib;
    vhgfx::BITMAPINFO m_info;
    uint8_t* m_pixels = nullptr;
    std::mutex m_mutex;
    bool m_locked = false;
};

} // namespace Varnholt::KDL
