// Factories of the graphics back ends: the back-end choice with its fallback, and the objects of a
// context's type. A build can add back ends of its own to the table.
#pragma once

#include "graphics_interfaces.h"

#include <functional>

namespace Varnholt::KDL {

struct GraphicsBackEnd {
    uint32_t type = 0;
    std::function<std::shared_ptr<IGraphicsContext>()> createContext;
    std::function<std::shared_ptr<IGraphicsDevice>(const std::shared_ptr<IGraphicsContext>&, vhgfx::HWND,
                                                   bool, uint32_t, uint32_t, const void*)>
        createDevice;
    std::function<std::shared_ptr<IGraphicsTexture>(const std::shared_ptr<IGraphicsDevice>&, uint32_t,
                                                    uint32_t)>
        createTexture;
    std::function<std::shared_ptr<IGraphicsBackBuffer>(const std::shared_ptr<IGraphicsDevice>&, uint32_t,
                                                       uint32_t)>
        createBackBuffer;
};

// Adds (or replaces) a back end. With fallback set it becomes the back end that a choice other
// than the built-in ones falls back to when Direct3D 9 cannot be created (GDI by default).
void AddGraphicsBackEnd(GraphicsBackEnd backEnd, bool fallback);

// 1: Direct3D 9; 2: GDI; a type added to the table: that back end; any other value: Direct3D 9,
// and when that raises anything, the fallback back end.
std::shared_ptr<IGraphicsContext> CreateGraphicsContext(uint32_t choice);
std::shared_ptr<IGraphicsDevice> CreateGraphicsDevice(const std::shared_ptr<IGraphicsContext>& context,
                                                      vhgfx::HWND window, bool verticalSync, uint32_t width,
                                                      uint32_t height, const void* parentContext);
std::shared_ptr<IGraphicsTexture> CreateGraphicsTexture(const std::shared_ptr<IGraphicsDevice>& device,
                                                        uint32_t width, uint32_t height);
std::shared_ptr<IGraphicsBackBuffer> CreateGraphicsBackBuffer(const std::shared_ptr<IGraphicsDevice>& device,
                                                              uint32_t width, uint32_t height);

} // namespace Varnholt::KDL
