// The software Direct3D 9 object: the adapter described by the registry stand-in, device creation.
#include "vhgfx/d3d9.h"

#include "vhgfx/window.h"
#include "window_system.h"

#include <vh_registry.h>

namespace vhgfx {

namespace {

// A value counts only when the key opened and the read returned Ok; every other outcome gives the
// fallback. A stored 0 is returned as 0, so a caller that cannot use 0 has to test for it itself.
uint32_t setting(const std::optional<vhreg::Key>& key, const char* name, uint32_t fallback)
{
    uint32_t value;
    if (key && key->getDword(name, value) == vhreg::Status::Ok)
        return value;
    return fallback;
}

// The texture limits as the settings give them now (the driver's limits may change under a
// running program, and a device made later gets the new ones).
void textureLimits(UINT& width, UINT& height)
{
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    // A setting may lower or raise the default of 16384, but not past 32767: a stored 40000 comes
    // out as 32767.
    width = std::min<UINT>(setting(key, "MaxTextureWidth", 16384), 32767);
    height = std::min<UINT>(setting(key, "MaxTextureHeight", 16384), 32767);
}

} // namespace

// These settings are read once and kept for the life of the object, unlike the texture limits,
// which CreateDeviceEx reads again for each device.
IDirect3D9Ex::IDirect3D9Ex()
{
    auto conn = WindowSystem::instance().connection();
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    // With no setting the count follows the display: one adapter with a connection, none without.
    // With none, each ordinal fails the `adapter >= adapters_` tests below.
    adapters_ = setting(key, "Adapters", conn ? 1 : 0);
    // Windows of another pixel layout cannot take the device's pixels as they are.
    windowedXrgb8_ = setting(key, "WindowedXRGB8", 1) != 0 && conn && conn->bgrxScreen();
    refreshRate_ = setting(key, "RefreshRate", 60);
    // A rate of 0 or above 1000 is replaced, not clamped. The device divides one second by this
    // number to get its refresh period.
    if (refreshRate_ == 0 || refreshRate_ > 1000)
        refreshRate_ = 60;
}

// A bad ordinal is an invalid call; a combination that cannot be shown is merely not available.
// The device type has no influence on the answer.
HRESULT IDirect3D9Ex::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat,
                                      D3DFORMAT backBufferFormat, bool windowed) const
{
    if (adapter >= adapters_)
        return D3DERR_INVALIDCALL;
    const bool backBufferOk = backBufferFormat == D3DFMT_X8R8G8B8 || backBufferFormat == D3DFMT_A8R8G8B8;
    if (!windowed || displayFormat != D3DFMT_X8R8G8B8 || !backBufferOk || !windowedXrgb8_)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The defaults are written into the caller's params, so the format, window, size and buffer count
// chosen here can be read back. Those filled in before a later failure stay filled in.
HRESULT IDirect3D9Ex::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                                     D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode,
                                     std::shared_ptr<IDirect3DDevice9Ex>& device)
{
    device.reset();
    if (!params || adapter >= adapters_ || fullscreenMode || !params->Windowed || params->BackBufferCount > 1)
        return D3DERR_INVALIDCALL;
    if (params->BackBufferFormat == D3DFMT_UNKNOWN)
        params->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (FAILED(CheckDeviceType(adapter, type, D3DFMT_X8R8G8B8, params->BackBufferFormat, true)))
        return D3DERR_NOTAVAILABLE;
    if (params->hDeviceWindow == 0)
        params->hDeviceWindow = focusWindow;
    RECT client;
    if (!GetClientRect(params->hDeviceWindow, client))
        return D3DERR_INVALIDCALL;
    // A windowed device with no size takes its window's client size.
    if (params->BackBufferWidth == 0)
        params->BackBufferWidth = static_cast<UINT>(std::max(client.right, 1));
    if (params->BackBufferHeight == 0)
        params->BackBufferHeight = static_cast<UINT>(std::max(client.bottom, 1));
    UINT maxWidth, maxHeight;
    textureLimits(maxWidth, maxHeight);
    // Tested after the client size has been filled in, so a window larger than the limits is
    // refused as well as an explicit size.
    if (params->BackBufferWidth > maxWidth || params->BackBufferHeight > maxHeight)
        return D3DERR_INVALIDCALL;
    if (params->BackBufferCount == 0)
        params->BackBufferCount = 1;
    D3DCAPS9 caps;
    caps.DeviceType = type;
    caps.AdapterOrdinal = adapter;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps.MaxTextureWidth = maxWidth;
    caps.MaxTextureHeight = maxHeight;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    caps.MaxSimultaneousTextures = 1;
    auto made = std::make_shared<IDirect3DDevice9Ex>(*params, caps, refreshRate_);
    std::shared_ptr<IDirect3DSurface9> back;
    // The constructor cannot report a back buffer without memory, so it is fetched and tested
    // here. `device` is set only after that; on failure it stays empty from the reset above.
    made->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back);
    if (!back || !back->valid())
        return D3DERR_OUTOFVIDEOMEMORY;
    device = std::move(made);
    return D3D_OK;
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, std::shared_ptr<IDirect3D9Ex>& d3d)
{
    d3d.reset();
    if (sdkVersion != D3D_SDK_VERSION)
        return D3DERR_NOTAVAILABLE;
    d3d = std::make_shared<IDirect3D9Ex>();
    return D3D_OK;
}

} // namespace vhgfx
