// Direct3D 9 texture and back buffer of a display's internal image.
#include "d3d_graphics_buffers.h"

#include "d3d_graphics_context.h"
#include "d3d_graphics_device.h"

#include <VHLExceptions.h>

#include <algorithm>

namespace Varnholt::KDL {

namespace {

// The Direct3D device behind a graphics device, checked before the base class sees it so that
// each failure keeps its own text.
std::shared_ptr<IGraphicsDevice> checked(std::shared_ptr<IGraphicsDevice> device, const char* what,
                                         const char* function)
{
    // A null device has to be caught first, because the next test calls through it.
    if (!device)
        throw RuntimeException(std::string("Failed creating Direct3D ") + what +
                                   ": invalid pointer to graphics device.",
                               function, __FILE__, __LINE__);
    // Both concrete types are tested here because the constructors below static_cast the device
    // and its context without looking again. A null context fails its cast too, so it ends in the
    // same error.
    if (!std::dynamic_pointer_cast<CD3DGraphicsContext>(device->GetContext()) ||
        !dynamic_cast<CD3DGraphicsDevice*>(device.get()))
        throw RuntimeException(std::string("Failed creating Direct3D ") + what +
                                   ": invalid pointer to graphics context.",
                               function, __FILE__, __LINE__);
    return device;
}

constexpr const char* kTextureFunction = "Varnholt::KDL::CD3DGraphicsTexture::CD3DGraphicsTexture";
constexpr const char* kBufferFunction = "Varnholt::KDL::CD3DGraphicsBackBuffer::CD3DGraphicsBackBuffer";

} // namespace

// The check runs inside the argument of the base constructor, so an unsuitable device throws
// before the texture's own members are set up. The parameter has been moved from by then, which is
// why the body works on m_device.
CD3DGraphicsTexture::CD3DGraphicsTexture(std::shared_ptr<IGraphicsDevice> device, uint32_t width,
                                         uint32_t height)
    : IGraphicsTexture(checked(std::move(device), "texture", kTextureFunction)),
      m_width(ScreenWidthFor(width)), m_height(ScreenHeightFor(height))
{
    using namespace vhgfx;
    auto& d3d = static_cast<CD3DGraphicsDevice&>(*m_device);
    auto& context = static_cast<CD3DGraphicsContext&>(*m_device->GetContext());
    // UpdateSurface needs a destination in the default pool and a source of the same format, so
    // the texture takes the context's back buffer format, as the system-memory surface below does.
    // One level is enough because Upload writes level 0 only.
    if (!d3d.GetDevice() ||
        FAILED(d3d.GetDevice()->CreateTexture(m_width, m_height, 1, D3DUSAGE_RENDERTARGET,
                                              context.GetBackBufferFormat(), D3DPOOL_DEFAULT, m_texture)) ||
        !m_texture)
        throw RuntimeException("Failed to create Direct3D texture.", kTextureFunction, __FILE__, __LINE__);
}

bool CD3DGraphicsTexture::Upload(vhgfx::IDirect3DDevice9Ex& device, vhgfx::IDirect3DSurface9& source,
                                 const vhgfx::RECT& changed, vhgfx::RECT& uploaded)
{
    using namespace vhgfx;
    // Emptied first, so that each early return below reports that no texels were copied.
    uploaded = RECT{};
    std::shared_ptr<IDirect3DSurface9> level;
    if (FAILED(m_texture->GetSurfaceLevel(0, level)))
        return false;
    const RECT whole{0, 0, source.width(), source.height()};
    const bool everything = changed.left <= 0 && changed.top <= 0 && changed.right >= whole.right &&
                            changed.bottom >= whole.bottom;
    // Until one full copy has succeeded, the texels outside a partial rectangle would be
    // undefined. With a 640 by 480 source, a change of {10, 10, 20, 20} is therefore still copied
    // in full while m_filled is false.
    const bool all = !m_filled || everything;
    if (all) {
        if (FAILED(device.UpdateSurface(&source, nullptr, level.get(), nullptr)))
            return false;
        // Set only after the copy succeeded, so a failed first upload is followed by another full
        // one.
        m_filled = true;
        uploaded = whole;
        return true;
    }
    // Clamped to the source, as UpdateSurface takes no rectangle reaching outside it. For a 640 by
    // 480 source, {-5, 10, 700, 20} becomes {0, 10, 640, 20}.
    const RECT r{std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, whole.right),
                 std::min(changed.bottom, whole.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return true; // nothing written since the last upload
    // The destination corner equals the source corner, so texels keep their position in the
    // texture.
    const POINT at{r.left, r.top};
    if (FAILED(device.UpdateSurface(&source, &r, level.get(), &at)))
        return false;
    uploaded = r;
    return true;
}

CD3DGraphicsBackBuffer::CD3DGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width,
                                               uint32_t height)
    : IGraphicsBackBuffer(checked(std::move(device), "buffer", kBufferFunction))
{
    using namespace vhgfx;
    auto& d3d = static_cast<CD3DGraphicsDevice&>(*m_device);
    auto& context = static_cast<CD3DGraphicsContext&>(*m_device->GetContext());
    const uint32_t w = ScreenWidthFor(width), h = ScreenHeightFor(height);
    // System memory makes the surface both lockable for the writer and a valid source for
    // UpdateSurface.
    if (!d3d.GetDevice() ||
        FAILED(d3d.GetDevice()->CreateOffscreenPlainSurface(w, h, context.GetBackBufferFormat(),
                                                            D3DPOOL_SYSTEMMEM, m_surface)) ||
        !m_surface)
        throw RuntimeException("Failed to create Direct3D offscreen surface.", kBufferFunction, __FILE__,
                               __LINE__);
    // A computed line size that holds until the first successful Lock, which replaces it with the
    // pitch of the locked surface.
    m_pitch = DisplayLineSize(context.GetDisplayFormat(), w);
    m_size = m_pitch * h;
    m_width = width;
    m_height = height;
}

// Locks the whole surface and returns its first pixel, or nullptr on failure, when the pitch and
// the record of changes stay as they were. A successful call is to be paired with Unlock.
uint8_t* CD3DGraphicsBackBuffer::Lock()
{
    vhgfx::D3DLOCKED_RECT locked;
    if (vhgfx::FAILED(m_surface->LockRect(&locked, nullptr, vhgfx::D3DLOCK_NOSYSLOCK)))
        return nullptr;
    m_pitch = static_cast<uint32_t>(locked.Pitch);
    // The caller gets a bare pointer, so nothing tells which pixels it will write; the whole
    // surface has to count as changed.
    MarkAllChanged();
    return static_cast<uint8_t*>(locked.pBits);
}

bool CD3DGraphicsBackBuffer::Unlock()
{
    return vhgfx::SUCCEEDED(m_surface->UnlockRect());
}

} // namespace Varnholt::KDL
