// The display library's graphics back-end interfaces: context, device, texture and back buffer.
#pragma once

#include <vhgfx/win_types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace Varnholt::KDL {

// The display format of both built-in back ends: blue, green, red and one byte without colour.
constexpr uint32_t ZNX_BUS_FORMAT_BGRX8 = 0xC0022608;
constexpr uint32_t kGraphicsTypeD3D9 = 1;
constexpr uint32_t kGraphicsTypeGDI = 2;
// A back end a program adds to the table of its own build (the capture application's Qt renderer).
constexpr uint32_t kGraphicsTypeQt = 0x10000;
// Grey 64 in red, green and blue: the background of every display.
constexpr uint32_t kBackgroundColour = 0x404040;

// Bytes of a line of width pixels in a display format (every display format has 4 bytes a pixel).
inline uint32_t DisplayLineSize(uint32_t format, uint32_t width)
{
    return format == ZNX_BUS_FORMAT_BGRX8 ? width * 4 : 0;
}

struct RenderParameters {
    int32_t presentationOffset = 0; // horizontal, in back-buffer pixels
    uint32_t width = 0;             // the image size
    uint32_t height = 0;
    uint8_t stretch = 0;
    uint8_t keepAspectRatio = 0;
};

class IGraphicsContext {
public:
    IGraphicsContext(uint32_t type, uint32_t displayFormat) : m_type(type), m_displayFormat(displayFormat) {}
    virtual ~IGraphicsContext() = default;
    // Whether a value may serve as a display's parent context; every back end accepts every value.
    virtual bool IsValidParentContext(const void*) const { return true; }
    uint32_t GetType() const { return m_type; }
    uint32_t GetDisplayFormat() const { return m_displayFormat; }

protected:
    uint32_t m_type;
    uint32_t m_displayFormat;
};

class IGraphicsTexture;
class IGraphicsBackBuffer;

class IGraphicsDevice {
public:
    // The device keeps its context alive: closing the library with displays alive leaves no
    // device on a freed context.
    IGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window);
    virtual ~IGraphicsDevice() = default;
    virtual void Reset(vhgfx::HWND, bool, uint32_t, uint32_t, const void*) {}
    virtual bool Render(IGraphicsBackBuffer*, IGraphicsTexture*, const RenderParameters&) { return false; }
    virtual void DrawMono8(const uint8_t*, uint32_t, uint32_t, bool) {}
    virtual bool Clear(uint32_t) { return true; }
    virtual uint32_t GetType() const = 0;
    virtual std::pair<uint32_t, uint32_t> GetMaxTextureSize() const { return {0, 0}; }

    const std::shared_ptr<IGraphicsContext>& GetContext() const { return m_context; }
    vhgfx::HWND GetWindow() const { return m_window; }

protected:
    std::shared_ptr<IGraphicsContext> m_context;
    vhgfx::HWND m_window;
};

class IGraphicsTexture {
public:
    explicit IGraphicsTexture(std::shared_ptr<IGraphicsDevice> device);
    virtual ~IGraphicsTexture() = default;
    const std::shared_ptr<IGraphicsDevice>& GetDevice() const { return m_device; }

protected:
    std::shared_ptr<IGraphicsDevice> m_device;
};

// Pixels in the display format, lines the format's line size of the width apart, top line first.
class IGraphicsBackBuffer {
public:
    explicit IGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device);
    virtual ~IGraphicsBackBuffer() = default;
    virtual uint8_t* Lock() { return nullptr; }
    virtual bool Unlock() { return false; }
    const std::shared_ptr<IGraphicsDevice>& GetDevice() const { return m_device; }
    uint32_t GetSize() const { return m_size; }
    // Bytes from one line to the next.
    uint32_t GetPitch() const { return m_pitch; }
    uint32_t GetWidth() const { return m_width; } // as requested: 0 means the screen size
    uint32_t GetHeight() const { return m_height; }
    // Locks the pixels to write only the given rectangle: a back end then copies no more than the
    // rectangles written since its last presentation. A plain Lock counts as writing everything.
    uint8_t* LockToWrite(const vhgfx::RECT& area);
    void MarkAllChanged();
    // The rectangle written since the last call (empty when none; reaching past the buffer when
    // all of it), which then counts as unchanged again.
    vhgfx::RECT TakeChanged();

protected:
    std::shared_ptr<IGraphicsDevice> m_device;
    uint32_t m_size = 0;
    uint32_t m_pitch = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    vhgfx::RECT m_changed{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
};

// The virtual screen's size, which a requested size of 0 stands for.
uint32_t ScreenWidthFor(uint32_t requested);
uint32_t ScreenHeightFor(uint32_t requested);

} // namespace Varnholt::KDL
