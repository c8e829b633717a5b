// Factories of the graphics back ends: the back-end choice with its fallback, and the objects of a
// context's type. A build can add back ends of its own to the table.
#include "graphics_factory.h"

#include "d3d_graphics_buffers.h"
#include "d3d_graphics_context.h"
#include "d3d_graphics_device.h"
#include "gdi_graphics.h"

#include <VHLExceptions.h>

#include <map>
#include <mutex>

namespace Varnholt::KDL {

namespace {

// Keeps a table from back-end type to the functions that create its objects, and creates contexts,
// devices, textures and back buffers through it. Creation runs in that order: a choice selects the
// context, the device is made for the context, and textures and back buffers are made for the
// device. After the context is chosen, its type alone decides which entry is used, so the objects
// of one display come from one back end. The mutex guards both the entries and the fallback type.
struct BackEndTable {
    std::mutex mutex;
    std::map<uint32_t, GraphicsBackEnd> entries;
    uint32_t fallback = kGraphicsTypeGDI;

    // Registers both built-in back ends, so types 1 and 2 have entries before any lookup or
    // addition can reach the table.
    BackEndTable()
    {
        GraphicsBackEnd d3d;
        d3d.type = kGraphicsTypeD3D9;
        d3d.createContext = [] { return std::make_shared<CD3DGraphicsContext>(); };
        d3d.createDevice = [](const std::shared_ptr<IGraphicsContext>& c, vhgfx::HWND w, bool vsync,
                              uint32_t width, uint32_t height, const void* parent) {
            return std::make_shared<CD3DGraphicsDevice>(c, w, vsync, width, height, parent);
        };
        d3d.createTexture = [](const std::shared_ptr<IGraphicsDevice>& d, uint32_t w, uint32_t h) {
            return std::make_shared<CD3DGraphicsTexture>(d, w, h);
        };
        d3d.createBackBuffer = [](const std::shared_ptr<IGraphicsDevice>& d, uint32_t w, uint32_t h) {
            return std::make_shared<CD3DGraphicsBackBuffer>(d, w, h);
        };
        entries[d3d.type] = d3d;

        GraphicsBackEnd gdi;
        gdi.type = kGraphicsTypeGDI;
        gdi.createContext = [] { return std::make_shared<CGDIGraphicsContext>(); };
        // Vertical sync, size and parent context have no use here and are dropped; GDI needs only
        // the context and the window.
        gdi.createDevice = [](const std::shared_ptr<IGraphicsContext>& c, vhgfx::HWND w, bool, uint32_t,
                              uint32_t, const void*) { return std::make_shared<CGDIGraphicsDevice>(c, w); };
        // The size is ignored because the GDI texture holds no pixels.
        gdi.createTexture = [](const std::shared_ptr<IGraphicsDevice>& d, uint32_t, uint32_t) {
            return std::make_shared<CGDIGraphicsTexture>(d);
        };
        gdi.createBackBuffer = [](const std::shared_ptr<IGraphicsDevice>& d, uint32_t w, uint32_t h) {
            return std::make_shared<CGDIGraphicsBackBuffer>(d, w, h);
        };
        entries[gdi.type] = gdi;
    }
};

BackEndTable& table()
{
    // Constructed on the first call, and by the language's rules only once even with several
    // threads. A back end may therefore be added during static initialisation of another source
    // file.
    static BackEndTable t;
    return t;
}

// The table's entry for a type; an empty entry for an unknown type.
GraphicsBackEnd entry(uint32_t type)
{
    // The entry is copied under the mutex and its functions run after the mutex is released, so a
    // slow creation does not block other lookups and a creating function may itself use the table.
    std::lock_guard<std::mutex> lock(table().mutex);
    auto it = table().entries.find(type);
    return it == table().entries.end() ? GraphicsBackEnd{} : it->second;
}

} // namespace

// Adding a type that is already present replaces its entry for later creations, including the
// built-in types 1 and 2. Objects that already exist are not touched.
void AddGraphicsBackEnd(GraphicsBackEnd backEnd, bool fallback)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    if (fallback)
        table().fallback = backEnd.type;
    table().entries[backEnd.type] = std::move(backEnd);
}

std::shared_ptr<IGraphicsContext> CreateGraphicsContext(uint32_t choice)
{
    // An explicit choice of a built-in type has no fallback: what its creation throws reaches the
    // caller.
    if (choice == kGraphicsTypeD3D9 || choice == kGraphicsTypeGDI)
        return entry(choice).createContext();
    // An added back end is likewise called outside the try block. An unknown type yields an empty
    // entry, whose missing function sends the choice on to Direct3D 9.
    if (GraphicsBackEnd chosen = entry(choice); chosen.createContext)
        return chosen.createContext();
    try {
        return entry(kGraphicsTypeD3D9).createContext();
    } catch (...) {
        // For example, choice 0 with no entry of its own ends here when Direct3D 9 throws, and
        // gets GDI unless another fallback was set.
        uint32_t fallback;
        {
            // The inner block releases the mutex before entry() locks it again; the mutex is not
            // recursive, so holding it across that call would deadlock.
            std::lock_guard<std::mutex> lock(table().mutex);
            fallback = table().fallback;
        }
        return entry(fallback).createContext();
    }
}

std::shared_ptr<IGraphicsDevice> CreateGraphicsDevice(const std::shared_ptr<IGraphicsContext>& context,
                                                      vhgfx::HWND window, bool verticalSync, uint32_t width,
                                                      uint32_t height, const void* parentContext)
{
    if (!context)
        throw RuntimeException("Invalid pointer to graphics context.", "Varnholt::KDL::CreateGraphicsDevice",
                               __FILE__, __LINE__);
    // A type without an entry, or an entry without this function, gives a null device rather than
    // an exception, so callers have to check the result.
    GraphicsBackEnd backEnd = entry(context->GetType());
    if (!backEnd.createDevice)
        return nullptr;
    return backEnd.createDevice(context, window, verticalSync, width, height, parentContext);
}

std::shared_ptr<IGraphicsTexture> CreateGraphicsTexture(const std::shared_ptr<IGraphicsDevice>& device,
                                                        uint32_t width, uint32_t height)
{
    if (!device)
        throw RuntimeException("Invalid pointer to graphics device.", "Varnholt::KDL::CreateGraphicsTexture",
                               __FILE__, __LINE__);
    // The type is read from the device's context, not from the device's own GetType. As with
    // devices, a missing function gives null.
    GraphicsBackEnd backEnd = entry(device->GetContext()->GetType());
    return backEnd.createTexture ? backEnd.createTexture(device, width, height) : nullptr;
}

std::shared_ptr<IGraphicsBackBuffer> CreateGraphicsBackBuffer(const std::shared_ptr<IGraphicsDevice>& device,
                                                              uint32_t width, uint32_t height)
{
    if (!device)
        throw RuntimeException("Invalid pointer to graphics device.",
                               "Varnholt::KDL::CreateGraphicsBackBuffer", __FILE__, __LINE__);
    GraphicsBackEnd backEnd = entry(device->GetContext()->GetType());
    return backEnd.createBackBuffer ? backEnd.createBackBuffer(device, width, height) : nullptr;
}

} // namespace Varnholt::KDL
