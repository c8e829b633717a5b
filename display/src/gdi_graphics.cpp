// GDI graphics back end: context, device, texture and back buffer over the GDI-like drawing calls.
#include "gdi_graphics.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>

namespace Varnholt::KDL {

using namespace vhgfx;

// Draws images into a window with GDI calls. The back buffer is a 32-bit DIB section selected into
// a memory device context, so pixels written through the pointer from Lock are what Render copies
// to the window. Render holds the buffer's lock during the copy, and the same flag keeps a writer
// out meanwhile. DrawMono8 bypasses the buffer and sends 8-bit pixels straight to the window. Both
// scaled paths share TargetSize for the drawn size and FillBorders for the rest of the client
// area.
CGDIGraphicsDevice::CGDIGraphicsDevice(std::shared_ptr<IGraphicsContext> context, HWND window)
    : IGraphicsDevice(std::move(context), window), m_background(CreateSolidBrush(RGB(64, 64, 64)))
{
}

// Fits the width first and switches to fitting the height only if the result is too tall. 1920 x
// 1080 in 800 x 800 gives a height of 450, so 800 x 450 is drawn. 1000 x 2000 in 800 x 600 gives
// 1600, over 600, so the height becomes 600 and the width 300. An empty image takes the whole
// client area, which also avoids dividing by zero.
void CGDIGraphicsDevice::TargetSize(int64_t w, int64_t h, int64_t cw, int64_t ch, bool keepAspect, int& tw,
                                    int& th)
{
    tw = static_cast<int>(cw);
    th = static_cast<int>(ch);
    if (!keepAspect || w <= 0 || h <= 0)
        return;
    // 64-bit products: a tall image in a wide window must not overflow into a wrong size.
    const int64_t height = h * cw / w;
    if (height > ch) {
        tw = static_cast<int>(w * ch / h);
        th = static_cast<int>(ch);
    } else {
        th = static_cast<int>(height);
    }
}

// One strip is enough because TargetSize leaves at least one side equal to the client area: the
// strip lies either to the right of the image or below it. The image itself is drawn from the top
// left corner.
void CGDIGraphicsDevice::FillBorders(const HDC& dc, int cw, int ch, int dw, int dh) const
{
    if (cw - dw >= 1)
        FillRect(dc, RECT{dw, 0, cw, ch}, m_background);
    else if (ch - dh >= 1)
        FillRect(dc, RECT{0, dh, cw, ch}, m_background);
}

bool CGDIGraphicsDevice::Render(IGraphicsBackBuffer* backBuffer, IGraphicsTexture*,
                                const RenderParameters& params)
{
    // Only this back end's buffer has a memory context to copy from; a null or foreign buffer is
    // refused.
    auto* buffer = dynamic_cast<CGDIGraphicsBackBuffer*>(backBuffer);
    if (!buffer)
        return false;
    RECT client;
    if (!GetClientRect(m_window, client))
        return false;
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    // The window is not invalidated first: its procedure would wake the display again and the
    // display would redraw without end.
    if (!buffer->Lock())
        return false;
    bool result = false;
    if (HDC dc = GetDC(m_window)) {
        if (params.stretch) {
            // An empty image draws nothing and leaves the result false.
            if (params.width > 0 && params.height > 0) {
                int tw, th;
                TargetSize(params.width, params.height, cw, ch, params.keepAspectRatio != 0, tw, th);
                SetStretchBltMode(dc, COLORONCOLOR);
                result = StretchBlt(dc, 0, 0, tw, th, buffer->GetMemoryContext(), 0, 0,
                                    static_cast<int>(params.width), static_cast<int>(params.height), SRCCOPY);
                FillBorders(dc, cw, ch, tw, th);
            }
        } else {
            // Without stretch the copy is one to one and covers the client area, whatever image
            // size the parameters give.
            result = BitBlt(dc, 0, 0, cw, ch, buffer->GetMemoryContext(), 0, 0, SRCCOPY);
        }
        ReleaseDC(m_window, dc);
    }
    // Reached also when no device context was obtained; otherwise the buffer would stay locked and
    // every later Lock would return null.
    buffer->Unlock();
    return result;
}

void CGDIGraphicsDevice::DrawMono8(const uint8_t* pixels, uint32_t width, uint32_t height, bool keepAspect)
{
    // Built on the first call and kept: entry i is the grey with i in red, green and blue, so byte
    // 128 shows as RGB(128, 128, 128).
    if (!m_greyPalette) {
        m_greyPalette = std::make_unique<BITMAPINFO>();
        m_greyPalette->bmiHeader.biBitCount = 8;
        for (int i = 0; i < 256; ++i)
            m_greyPalette->bmiColors[i] =
                RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    }
    // The upper limits keep the casts to signed 32 bits and the negated height below in range.
    if (!pixels || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return;
    RECT client;
    if (!GetClientRect(m_window, client))
        return;
    HDC dc = GetDC(m_window);
    if (!dc)
        return;
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    int tw, th;
    TargetSize(width, height, cw, ch, keepAspect, tw, th);
    SetStretchBltMode(dc, COLORONCOLOR);
    m_greyPalette->bmiHeader.biWidth = static_cast<int32_t>(width);
    // A negative height marks the lines as top line first.
    m_greyPalette->bmiHeader.biHeight = -static_cast<int32_t>(height);
    // Lines are the image's own line size apart (width bytes), not padded to four bytes.
    StretchDIBits(dc, 0, 0, tw, th, 0, 0, static_cast<int>(width), static_cast<int>(height), pixels, width,
                  *m_greyPalette, DIB_RGB_COLORS, SRCCOPY);
    FillBorders(dc, cw, ch, tw, th);
    ReleaseDC(m_window, dc);
}

// Uses the same brush as the borders, so a cleared window and the strips beside an image have one
// colour.
bool CGDIGraphicsDevice::Clear(uint32_t)
{
    RECT client;
    HDC dc = GetDC(m_window);
    if (dc && GetClientRect(m_window, client))
        FillRect(dc, client, m_background);
    ReleaseDC(m_window, dc);
    return true;
}

CGDIGraphicsBackBuffer::CGDIGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width,
                                               uint32_t height)
    : IGraphicsBackBuffer(std::move(device))
{
    // The base constructor has already refused null; this refuses a device of another back end.
    if (!dynamic_cast<CGDIGraphicsDevice*>(m_device.get()))
        throw RuntimeException("Failed to create GDI back buffer.",
                               "Varnholt::KDL::CGDIGraphicsBackBuffer::CGDIGraphicsBackBuffer", __FILE__,
                               __LINE__);
    InitGDI(m_device->GetWindow(), width, height);
}

void CGDIGraphicsBackBuffer::InitGDI(HWND window, uint32_t width, uint32_t height)
{
    constexpr const char* kFunction = "Varnholt::KDL::CGDIGraphicsBackBuffer::InitGDI";
    HDC windowDc = GetDC(window);
    if (!windowDc)
        throw RuntimeException("Failed to get GDI Device Context.", kFunction, __FILE__, __LINE__);
    // A requested 0 becomes the virtual screen's size before the bitmap is created.
    const uint32_t w = ScreenWidthFor(width), h = ScreenHeightFor(height);
    m_info.bmiHeader = BITMAPINFOHEADER{};
    m_info.bmiHeader.biWidth = static_cast<int32_t>(w);
    m_info.bmiHeader.biHeight = -static_cast<int32_t>(h);
    m_info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    m_dib = CreateDIBSection(windowDc, m_info, DIB_RGB_COLORS, &bits);
    if (!m_dib)
        throw RuntimeException("Failed to create GDI back buffer.", kFunction, __FILE__, __LINE__);
    m_pixels = static_cast<uint8_t*>(bits);
    m_memoryContext = CreateCompatibleDC(windowDc);
    // From here on, blits from the memory context read the same memory that m_pixels points to.
    SelectObject(m_memoryContext, m_dib);
    if (!ReleaseDC(window, windowDc))
        throw RuntimeException("Failed to release GDI Device Context.", kFunction, __FILE__, __LINE__);
    m_width = w; // the size used, the screen's in place of 0
    m_height = h;
    // At 1920 x 1080 in the context's format, the pitch is 7680 bytes and the size 8294400.
    m_pitch = DisplayLineSize(m_device->GetContext()->GetDisplayFormat(), w);
    m_size = m_pitch * h;
}

// Does not wait: while the buffer is locked, a second call gets null. The mutex guards just the
// flag and is not held until Unlock, so callers must check the pointer and pair each successful
// Lock with an Unlock.
uint8_t* CGDIGraphicsBackBuffer::Lock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_locked)
        return nullptr;
    m_locked = true;
    return m_pixels;
}

bool CGDIGraphicsBackBuffer::Unlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locked = false;
    return true;
}

} // namespace Varnholt::KDL
