// Software Direct3D 9 device: memory surfaces and textures, pre-transformed textured triangle
// strips, colour fills and presentation into X11 windows.
//
// The calls keep the shape and the documented rules of Direct3D 9 (pixel centres on integer
// coordinates, top-left fill rule, point sampling with wrap addressing, counter-clockwise culling
// by default); objects are held by shared pointers in place of reference counts. Status values:
// 0 success, negative failure.
#pragma once

#include "vhgfx/shared_pixels.h"
#include "vhgfx/win_types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vhgfx {

using HRESULT = int32_t;
using DWORD = uint32_t;
using D3DCOLOR = uint32_t; // 0xAARRGGBB

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868);
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr UINT D3D_SDK_VERSION = 32;
enum D3DFORMAT : uint32_t { D3DFMT_UNKNOWN = 0, D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DRENDERSTATETYPE : uint32_t { D3DRS_SCISSORTESTENABLE = 174 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = 0;
    bool Windowed = false;
    bool EnableAutoDepthStencil = false;
    uint32_t AutoDepthStencilFormat = 0;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

struct D3DDISPLAYMODEEX;

// A region of rectangles, as Present takes its dirty region: the header, then nCount RECTs.
constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
    DWORD dwSize = sizeof(RGNDATAHEADER);
    DWORD iType = RDH_RECTANGLES;
    DWORD nCount = 0;
    DWORD nRgnSize = 0;
    RECT rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD PresentationIntervals = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxStreams = 0;
    DWORD MaxStreamStride = 0;
    DWORD MaxSimultaneousTextures = 0;
};

struct D3DLOCKED_RECT {
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

// Pixels of a surface: X8R8G8B8, lines Pitch bytes apart, top line first.
class VHGFX_EXPORT IDirect3DSurface9 {
public:
    IDirect3DSurface9(int width, int height, D3DPOOL pool, bool presentable);
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    int width() const { return width_; }
    int height() const { return height_; }
    D3DPOOL pool() const { return pool_; }
    uint8_t* bits() { return bits_; }
    size_t pitch() const { return static_cast<size_t>(width_) * 4; }
    bool valid() const { return bits_ != nullptr; }
    // The memory the X server reads from, for a presentable surface.
    SharedPixels* shared() { return shared_.get(); }
    // Returns once a presentation on its way no longer reads the pixels, so that they may change.
    void waitUntilPresented();

private:
    int width_;
    int height_;
    D3DPOOL pool_;
    std::unique_ptr<SharedPixels> shared_;
    std::vector<uint8_t> heap_;
    uint8_t* bits_ = nullptr;
    std::mutex lockMutex_;
    bool locked_ = false;
};

class VHGFX_EXPORT IDirect3DTexture9 {
public:
    IDirect3DTexture9(int width, int height, DWORD usage);
    HRESULT GetSurfaceLevel(UINT level, std::shared_ptr<IDirect3DSurface9>& surface);
    DWORD usage() const { return usage_; }
    const std::shared_ptr<IDirect3DSurface9>& level0() const { return level0_; }

private:
    std::shared_ptr<IDirect3DSurface9> level0_;
    DWORD usage_;
};

class VHGFX_EXPORT IDirect3DVertexBuffer9 {
public:
    IDirect3DVertexBuffer9(UINT length, DWORD fvf) : data_(length), fvf_(fvf) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    const std::vector<uint8_t>& data() const { return data_; }
    DWORD fvf() const { return fvf_; }

private:
    std::vector<uint8_t> data_;
    DWORD fvf_;
    bool locked_ = false;
};

struct SoftwareAdapterSettings;

class VHGFX_EXPORT IDirect3DDevice9Ex {
public:
    IDirect3DDevice9Ex(const D3DPRESENT_PARAMETERS& params, const D3DCAPS9& caps, UINT refreshRate);

    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          std::shared_ptr<IDirect3DTexture9>& texture, void* sharedHandle = nullptr);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        std::shared_ptr<IDirect3DSurface9>& surface, void* sharedHandle = nullptr);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               std::shared_ptr<IDirect3DVertexBuffer9>& buffer, void* sharedHandle = nullptr);
    // Copies a system-memory surface (or a part) into a default-pool surface.
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint);
    HRESULT SetStreamSource(UINT stream, std::shared_ptr<IDirect3DVertexBuffer9> buffer, UINT offset, UINT stride);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetTexture(DWORD stage, std::shared_ptr<IDirect3DTexture9> texture);
    // Only the scissor test is a render state here. With it on, drawing and Clear leave the pixels
    // outside the scissor rectangle alone; the rectangle starts as the whole back buffer.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect) const;
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          std::shared_ptr<IDirect3DSurface9>& surface);
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
    // Shows the back buffer's source rectangle in the destination rectangle of the window's
    // client area (whole back buffer and whole client area when null), scaled when they differ.
    // Returns once the pixels are on their way: the X server reads them while the caller goes on,
    // and the device's next change of the back buffer waits for that read. With a copy swap effect
    // a dirty region (back-buffer coordinates) limits a one-to-one presentation to its rectangles
    // while the window shows what the last whole presentation with the same rectangles left there;
    // after the window was exposed, or for other rectangles, all of the source is shown.
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                    const RGNDATA* dirtyRegion);

private:
    void waitForRefresh();
    // The part of the back buffer that drawing and clearing may change: the scissor rectangle or all.
    RECT drawableRect() const;
    D3DPRESENT_PARAMETERS params_;
    D3DCAPS9 caps_;
    std::chrono::nanoseconds refreshPeriod_;
    std::shared_ptr<IDirect3DSurface9> backBuffer_;
    std::shared_ptr<IDirect3DVertexBuffer9> stream_;
    UINT streamOffset_ = 0;
    UINT streamStride_ = 0;
    DWORD fvf_ = 0;
    std::shared_ptr<IDirect3DTexture9> texture_;
    bool inScene_ = false;
    bool scissorTest_ = false;
    // What the window last received in full, which a dirty region may then add to.
    struct Presented {
        HWND window = 0;
        uint64_t exposures = 0;
        uint32_t mark = 0; // a request sent just before the put
        RECT source, dest;
        bool valid = false;
    } presented_;
    RECT scissor_{};
    std::unique_ptr<SharedPixels> scaled_; // a stretched presentation on its way to the window
};

// The adapter as the settings in the registry stand-in describe it.
class VHGFX_EXPORT IDirect3D9Ex {
public:
    IDirect3D9Ex();
    UINT GetAdapterCount() const { return adapters_; }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            bool windowed) const;
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode,
                           std::shared_ptr<IDirect3DDevice9Ex>& device);

private:
    UINT adapters_ = 0;
    bool windowedXrgb8_ = false;
    UINT refreshRate_ = 60;
};

VHGFX_EXPORT HRESULT Direct3DCreate9Ex(UINT sdkVersion, std::shared_ptr<IDirect3D9Ex>& d3d);

// Where the adapter settings live in the registry stand-in (HKEY_LOCAL_MACHINE).
constexpr const char* kVirtualGraphicsKey = "SOFTWARE\\Varnholt\\VirtualGraphics";

} // namespace vhgfx
