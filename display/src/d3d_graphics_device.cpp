// Direct3D 9 graphics device: one per display window; presents the back buffer through a textured quad.
#include "d3d_graphics_device.h"

#include "d3d_graphics_buffers.h"
#include "d3d_graphics_context.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Varnholt::KDL {

using namespace vhgfx;

// Shows a display's back buffer in its window through Direct3D 9. The constructor relies on Reset
// to create the device; Render then uploads the changed texels, draws them as a textured quad and
// presents the result. The quad drawn last is remembered between calls: when the next one is
// equal, Render redraws only the changed area. Reset and Clear drop that memory, because the
// pixels it stands for are gone.
CD3DGraphicsDevice::CD3DGraphicsDevice(std::shared_ptr<IGraphicsContext> context, HWND window,
                                       bool verticalSync, uint32_t width, uint32_t height, const void*)
    : IGraphicsDevice(std::move(context), window)
{
    Reset(window, verticalSync, width, height, nullptr);
    m_caps = D3DCAPS9{};
    m_device->GetDeviceCaps(&m_caps);
}

// Releases the current device before creating its successor, so when this throws, m_device is null
// and m_window still names the former window. Textures and surfaces made through the released
// device belong to it and cannot be used with the new one.
void CD3DGraphicsDevice::Reset(HWND window, bool verticalSync, uint32_t width, uint32_t height, const void*)
{
    m_device.reset();
    m_lastFrameValid = false;
    auto* context = dynamic_cast<CD3DGraphicsContext*>(m_context.get());
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = ScreenWidthFor(width);
    pp.BackBufferHeight = ScreenHeightFor(height);
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    // Copy keeps the back buffer's contents after Present, which Render depends on when it redraws
    // only part of a frame. It is also the swap effect that permits source and dirty rectangles in
    // Present.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = true;
    pp.PresentationInterval = verticalSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (context) {
        pp.BackBufferFormat = context->GetBackBufferFormat();
        context->GetDirect3D()->CreateDeviceEx(0, context->GetDeviceType(), 0,
                                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                               &pp, nullptr, m_device);
    }
    // The pointer was reset above, so null here means either a context of another type or a
    // creation that delivered no device.
    if (!m_device)
        throw RuntimeException("Failed to create Direct3D device.",
                               "Varnholt::KDL::CD3DGraphicsDevice::Reset", __FILE__, __LINE__);
    m_window = window;
}

std::pair<uint32_t, uint32_t> CD3DGraphicsDevice::GetMaxTextureSize() const
{
    return {m_caps.MaxTextureWidth, m_caps.MaxTextureHeight};
}

bool CD3DGraphicsDevice::Render(IGraphicsBackBuffer* backBuffer, IGraphicsTexture* texture,
                                const RenderParameters& params)
{
    auto* source = dynamic_cast<CD3DGraphicsBackBuffer*>(backBuffer);
    auto* target = dynamic_cast<CD3DGraphicsTexture*>(texture);
    if (!source || !target || !m_device)
        return false;

    // The texture takes only what was written into the back buffer since the last upload.
    RECT uploaded;
    if (!target->Upload(*m_device, *source->GetSurface(), source->TakeChanged(), uploaded)) {
        source->MarkAllChanged(); // tried again in full next time
        return false;
    }
    std::shared_ptr<IDirect3DVertexBuffer9> vertices;
    // 96 bytes hold four vertices of 24 bytes: x, y, z, rhw and two texture coordinates, each a
    // 4-byte float.
    if (FAILED(m_device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_TEX1,
                                            D3DPOOL_DEFAULT, vertices)))
        return false;

    RECT client;
    if (!GetClientRect(m_window, client))
        return false;
    double w = target->GetWidth(), h = target->GetHeight();
    if (params.stretch) {
        // An image of no size has no scale: nothing to draw (instead of dividing by zero).
        if (params.width == 0 || params.height == 0)
            return false;
        // The scale comes from the image size but is applied to the texture size, which may be
        // larger. A 400 by 200 image in an 800 by 600 client area gives 2 and 3, or 2 for both
        // when the aspect ratio is kept; a texture 512 wide then spans 1024 pixels, of which the
        // image fills 800.
        double sx = static_cast<double>(client.right - client.left) / params.width;
        double sy = static_cast<double>(client.bottom - client.top) / params.height;
        if (params.keepAspectRatio)
            sx = sy = std::min(sx, sy);
        w *= sx;
        h *= sy;
    }
    std::shared_ptr<IDirect3DSurface9> back;
    if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back)))
        return false;
    if (w == 0 || h == 0)
        return false;

    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Keeps the size of the client area, so Present copies without scaling; the offset only
    // selects which columns are shown.
    RECT sourceRect = client;
    sourceRect.left += params.presentationOffset;
    sourceRect.right += params.presentationOffset;
    // Only the part of the back buffer that the presentation shows is drawn; of that, only what
    // the changed texels cover when the same quad was drawn there last time.
    const QuadFrame frame{target->GetTexture().get(), fw, fh,
                          ShownPart(sourceRect, back->width(), back->height())};
    const bool sameFrame = m_lastFrameValid && frame == m_lastFrame;
    // Stays false until the scene has ended successfully, so a failure while drawing makes the
    // next call draw the full shown part again.
    m_lastFrameValid = false;
    RECT drawn = frame.shown;
    // With an unchanged quad, the uploaded texels are mapped to the screen area they cover.
    // Otherwise the full shown part is drawn, and the area beside the quad is coloured first
    // because it may hold an earlier frame.
    if (sameFrame) {
        drawn = ScreenAreaOf(uploaded, frame, static_cast<int>(target->GetWidth()),
                             static_cast<int>(target->GetHeight()));
    } else if (!FillAroundQuad(*back, frame)) {
        return false;
    }

    // Corners in strip order: top left, top right, bottom left, bottom right. Direct3D 9 puts
    // pixel centres at whole coordinates, so a width of 100 runs from -0.01 to 99.01 and covers
    // columns 0 to 99.
    const float quad[24] = {-0.01f, -0.01f, 0.5f,       1.0f,       0.0f,   0.0f,       fw - 0.99f, -0.01f,
                            0.5f,   1.0f,   1.0f,       0.0f,       -0.01f, fh - 0.99f, 0.5f,       1.0f,
                            0.0f,   1.0f,   fw - 0.99f, fh - 0.99f, 0.5f,   1.0f,       1.0f,       1.0f};
    void* data = nullptr;
    if (FAILED(vertices->Lock(0, 0, &data, 0)))
        return false;
    std::memcpy(data, quad, sizeof quad);
    vertices->Unlock();

    // The quad is always submitted whole and the scissor rectangle cuts it down, so a partial
    // redraw samples the same texels as a full one.
    if (FAILED(m_device->SetStreamSource(0, vertices, 0, 24)) ||
        FAILED(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1)) ||
        FAILED(m_device->SetTexture(0, target->GetTexture())) || FAILED(m_device->SetScissorRect(&drawn)) ||
        FAILED(m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1)) || FAILED(m_device->BeginScene()))
        return false;
    const bool drawnOk = SUCCEEDED(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
    // EndScene runs even after a failed draw, since an open scene would make the next BeginScene
    // fail.
    if (FAILED(m_device->EndScene()) || !drawnOk)
        return false;
    m_lastFrame = frame;
    m_lastFrameValid = true;
    // Only the drawn pixels are dirty: the window keeps the rest from the last presentation.
    struct {
        RGNDATAHEADER header;
        RECT rect;
    } dirty;
    dirty.header.nCount = drawn.left < drawn.right && drawn.top < drawn.bottom ? 1 : 0;
    dirty.header.nRgnSize = sizeof(RECT);
    dirty.header.rcBound = drawn;
    dirty.rect = drawn;
    // The local struct is passed as RGNDATA, whose rectangles start at Buffer, so there must be no
    // gap after the header.
    static_assert(offsetof(RGNDATA, Buffer) == sizeof(RGNDATAHEADER), "the rectangles follow the header");
    return SUCCEEDED(m_device->Present(&sourceRect, &client, 0, reinterpret_cast<const RGNDATA*>(&dirty)));
}

bool CD3DGraphicsDevice::FillAroundQuad(IDirect3DSurface9& back, const QuadFrame& frame)
{
    for (const RECT& r : AroundQuad(frame))
        if (FAILED(m_device->ColorFill(&back, &r, kBackgroundColour)))
            return false;
    return true;
}

bool CD3DGraphicsDevice::Clear(uint32_t colour)
{
    if (!m_device)
        return false;
    m_lastFrameValid = false; // the whole back buffer takes the colour
    // Render leaves the scissor test on, and it would confine the clear to the rectangle drawn
    // last.
    m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    const bool cleared = SUCCEEDED(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0));
    // Presents even if clearing failed, but reports success only when both calls worked.
    return SUCCEEDED(m_device->Present(nullptr, nullptr, 0, nullptr)) && cleared;
}

} // namespace Varnholt::KDL
