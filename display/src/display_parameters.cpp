// A display object's parameter store: the display parameter table before and after Init.
#include "display.h"

#include "display_window.h"
#include "kdl_image.h"
#include "scroll_links.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Varnholt::KDL {

namespace {

constexpr const char* kGet = "Varnholt::KDL::CDisplay::ParameterGet";
constexpr const char* kSet = "Varnholt::KDL::CDisplay::ParameterSet";

// Copies the bytes rather than casting the pointer, so the caller's address needs neither the
// alignment nor the declared type of T. It must still point to at least sizeof(T) readable bytes,
// as nothing here checks it.
template <typename T> T read(const void* value)
{
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Counterpart of read. Callers name T explicitly, because T alone decides how many bytes land in
// the caller's buffer.
template <typename T> void write(void* value, T v)
{
    std::memcpy(value, &v, sizeof v);
}

// [[noreturn]] lets a switch case end in this call without break or return. The same holds for the
// two helpers below, so a version that could return would let those cases fall into the next one.
[[noreturn]] void refused(bool initialised, const char* function)
{
    throw InvalidEnumException(initialised ? "Invalid parameter for an initialized display object."
                                           : "Invalid parameter for an uninitialized display object.",
                               function, __FILE__, __LINE__);
}

[[noreturn]] void notImplemented(const std::string& name, const char* function, const char* extra = "")
{
    throw RuntimeException("The feature " + name + " is not currently implemented." + extra, function,
                           __FILE__, __LINE__);
}

[[noreturn]] void readOnly(const char* name, const char* function)
{
    throw InvalidEnumException(std::string("Invalid parameter: \"") + name + "\" is read only.", function,
                               __FILE__, __LINE__);
}

} // namespace

// Replaces the current title and leaves baseTitle alone, so callers build each title from the base
// and suffixes do not pile up. The mutex is released before the window is touched, so titleMutex
// is not held while window code runs. Without a window the title is only stored.
void CDisplay::SetTitle(const std::string& title)
{
    {
        std::lock_guard<std::mutex> lock(m_window.titleMutex);
        m_window.title = title;
    }
    if (const vhgfx::HWND window = m_window.window.load())
        vhgfx::SetWindowText(window, title);
}

// Takes the zoom mutex itself and holds it to the end, so the factor, the saved factor and the
// title change together for other callers. Inside it the mode mutex and then the title mutex are
// taken, each released before the next. Code that already holds one of those must not call this,
// or the lock order is reversed.
void CDisplay::SetZoomLocked(int32_t zoom)
{
    std::lock_guard<std::recursive_mutex> zoomLock(m_zoomMutex);
    m_zoom = zoom;
    bool whole;
    {
        std::lock_guard<std::recursive_mutex> modeLock(m_modeMutex);
        whole = m_wholeImage != 0;
    }
    // In whole-image mode the new factor is stored in m_zoom, but the saved factor and the title
    // stay as they were. m_savedZoom therefore keeps the last factor set here while the mode was
    // off.
    if (whole)
        return;
    m_savedZoom = zoom;
    std::string base;
    {
        std::lock_guard<std::mutex> lock(m_window.titleMutex);
        base = m_window.baseTitle;
    }
    // With the base title "Cam", factor 0 gives "Cam 1:1", 3 gives "Cam x3" and -2 gives "Cam
    // x-2".
    SetTitle(base + (zoom == 0 ? std::string(" 1:1") : " x" + std::to_string(zoom)));
}

// The two states have separate tables. Before Init every case of the first switch returns or
// throws, so the second is reached only by an initialised display, where the INIT parameters end
// in the default refusal. How value is read depends on the parameter: mostly it points to the
// data, but for the parent context and the draw callback pair the pointer itself is the data.
void CDisplay::ParameterSet(uint32_t id, void* value)
{
    if (!m_initialised) {
        switch (id) {
        case KDL_DISPLAY_INIT_WINDOW: {
            const auto window = read<uint64_t>(value);
            if (!IsWindowHandle(window))
                throw RuntimeException("Invalid window handle.", kSet, __FILE__, __LINE__);
            // Reached only by a handle that passed the check, so a refused one leaves the earlier
            // choice standing. Clearing m_ownWindow makes Init subclass this window instead of
            // creating one, and keeps the destructor from destroying it.
            m_window.window = window;
            m_ownWindow = false;
            return;
        }
        case KDL_DISPLAY_INIT_TITLE: {
            const std::string title(static_cast<const char*>(value));
            std::lock_guard<std::mutex> lock(m_window.titleMutex);
            // Both titles start equal, with no zoom suffix. For a caller's window Init later
            // overwrites both with the text that window already has.
            m_window.baseTitle = title;
            m_window.title = title;
            return;
        }
        case KDL_DISPLAY_INIT_PARENT_WINDOW: {
            const auto window = read<uint64_t>(value);
            if (!IsWindowHandle(window))
                throw RuntimeException("Invalid window handle.", kSet, __FILE__, __LINE__);
            m_window.parentWindow = window;
            return;
        }
        case KDL_DISPLAY_INIT_FULL_SCREEN:
            notImplemented("KDL_DISPLAY_INIT_FULL_SCREEN", kSet);
        case KDL_DISPLAY_INIT_VSYNC:
            m_verticalSync = read<uint32_t>(value) ? 1 : 0;
            return;
        case KDL_DISPLAY_INIT_PARENT_CONTEXT:
            if (!m_context || !m_context->IsValidParentContext(value))
                throw RuntimeException("Invalid parent context.", kSet, __FILE__, __LINE__);
            // Only the pointer is kept, and Init hands it to CreateGraphicsDevice, so what it
            // points to must live at least until then.
            m_window.parentContext = value;
            return;
        case KDL_DISPLAY_INIT_HW_ACCELERATION:
            notImplemented("KDL_DISPLAY_INIT_HW_ACCELERATION", kSet);
        case KDL_DISPLAY_INIT_BLOCKING:
            notImplemented("KDL_DISPLAY_INIT_BLOCKING", kSet);
        default:
            refused(false, kSet);
        }
    }
    switch (id) {
    case KDL_DISPLAY_XY_ZOOM_FACTOR: {
        const auto zoom = read<int32_t>(value);
        // The limit is INT32_MAX / 2 = 1073741823, whose double, 2147483646, still fits the 32-bit
        // scale. The range is symmetric, so INT32_MIN is refused too.
        if (zoom < -kLargestZoom || zoom > kLargestZoom)
            throw InvalidParameterException(
                "Invalid zoom factor " + std::to_string(zoom) + ": the zoom factor must lie between " +
                    std::to_string(-kLargestZoom) + " and " + std::to_string(kLargestZoom) + ".",
                kSet, __FILE__, __LINE__);
        SetZoomLocked(zoom);
        SignalNewImage();
        return;
    }
    case KDL_DISPLAY_WHOLE_IMAGE: {
        bool on;
        {
            // Mode and change flag are set under one lock, so a reader holding it sees both or
            // neither. The lock ends before the title is built, which keeps the title mutex from
            // being taken inside the mode mutex.
            std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
            m_wholeImage = read<uint32_t>(value) ? 1 : 0;
            m_graphicsChanged = true;
            on = m_wholeImage != 0;
        }
        if (on) {
            std::string base;
            {
                std::lock_guard<std::mutex> lock(m_window.titleMutex);
                base = m_window.baseTitle;
            }
            SetTitle(base + " Whole image");
        }
        SignalNewImage();
        return;
    }
    case KDL_DISPLAY_ZOOM_ANCHOR: {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        // Stored without waking the processing thread: a new anchor alone causes no redraw.
        m_zoomAnchor = read<uint64_t>(value);
        return;
    }
    case KDL_DISPLAY_FORMAT:
        readOnly("KDL_DISPLAY_FORMAT", kSet);
    case KDL_DISPLAY_PAN: {
        int32_t pan[2];
        std::memcpy(pan, value, sizeof pan);
        {
            // Pans add up until the next drawing takes them. A sum past a 32-bit number reaches as far
            // as one would: no scroll position lies beyond it.
            auto add = [](int32_t pending, int32_t by) {
                // The sum is formed in 64 bits because signed 32-bit overflow is undefined. With
                // INT32_MAX pending, a pan of 10 leaves INT32_MAX; 5 pending and a pan of -8 give
                // -3.
                return static_cast<int32_t>(std::clamp<int64_t>(int64_t(pending) + by, INT32_MIN, INT32_MAX));
            };
            // One lock covers both axes, so a pan is added as a whole.
            std::lock_guard<std::recursive_mutex> lock(m_panMutex);
            m_panX = add(m_panX, pan[0]);
            m_panY = add(m_panY, pan[1]);
        }
        SignalNewImage();
        return;
    }
    case KDL_DISPLAY_SCROLL_LINK:
        // Here value points to a variable holding the partner's CDisplay pointer; it is not the
        // partner itself.
        ScrollLinks::Set(*this, read<CDisplay*>(value));
        return;
    case KDL_DISPLAY_KEEP_ASPECT_RATIO: {
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        m_keepAspectRatio = read<uint32_t>(value) ? 1 : 0;
        m_graphicsChanged = true;
        // Takes the wake mutex while the mode mutex is held. The processing thread lets go of the
        // wake mutex before it draws, so it does not take the two in the opposite order there.
        SignalNewImage();
        return;
    }
    case KDL_DISPLAY_STRETCH: {
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        // Stored inverted: a non-zero value clears m_noStretch, and ParameterGet inverts it back.
        // The initial m_noStretch of 1 thus reads as stretching off.
        m_noStretch = read<uint32_t>(value) ? 0 : 1;
        m_graphicsChanged = true;
    }
        SignalNewImage();
        return;
    case KDL_DISPLAY_DRAW_CALLBACK: {
        // The published pair is const and is not edited in place. A copy with one half replaced is
        // swapped in atomically, so a thread that loaded the old pair keeps it whole and alive
        // through its shared_ptr.
        auto pair = std::make_shared<DrawCallback>(*std::atomic_load(&m_drawCallback));
        pair->function = reinterpret_cast<KDL_DRAW_CALLBACK>(value);
        std::atomic_store(&m_drawCallback, std::shared_ptr<const DrawCallback>(std::move(pair)));
        return;
    }
    case KDL_DISPLAY_DRAW_CALLBACK_CONTEXT: {
        auto pair = std::make_shared<DrawCallback>(*std::atomic_load(&m_drawCallback));
        pair->context = value;
        std::atomic_store(&m_drawCallback, std::shared_ptr<const DrawCallback>(std::move(pair)));
        return;
    }
    case KDL_DISPLAY_OVERLAY:
        notImplemented("KDL_DISPLAY_OVERLAY", kSet);
    case KDL_DISPLAY_X_ZOOM_FACTOR:
        notImplemented("KDL_DISPLAY_X_ZOOM_FACTOR", kSet,
                       "\nUse the feature KDL_DISPLAY_XY_ZOOM_FACTOR instead.");
    case KDL_DISPLAY_Y_ZOOM_FACTOR:
        notImplemented("KDL_DISPLAY_Y_ZOOM_FACTOR", kSet,
                       "\nUse the feature KDL_DISPLAY_XY_ZOOM_FACTOR instead.");
    case KDL_DISPLAY_WIDTH:
        readOnly("KDL_DISPLAY_WIDTH", kSet);
    case KDL_DISPLAY_HEIGHT:
        readOnly("KDL_DISPLAY_HEIGHT", kSet);
    default:
        refused(true, kSet);
    }
}

// The first switch answers what can be read in either state and leaves other ids to the second,
// which needs an initialised display. The scroll link can be read before Init, although it can
// only be set afterwards.
void CDisplay::ParameterGet(uint32_t id, void* value)
{
    // Parameters of either state.
    switch (id) {
    case KDL_DISPLAY_INIT_WINDOW:
        write<uint64_t>(value, m_window.window.load());
        return;
    case KDL_DISPLAY_INIT_TITLE: {
        std::lock_guard<std::mutex> lock(m_window.titleMutex);
        // The caller receives a bare pointer, so each thread has its own copy: SetTitle does not
        // change the text behind it, but the same thread's next query overwrites it. The mutex
        // also covers titleCopies, as the lookup may add an entry.
        std::string& copy = m_window.titleCopies[std::this_thread::get_id()];
        copy = m_window.title;
        write<const char*>(value, copy.c_str());
        return;
    }
    case KDL_DISPLAY_INIT_PARENT_WINDOW:
        write<uint64_t>(value, m_window.parentWindow);
        return;
    case KDL_DISPLAY_INIT_FULL_SCREEN:
        notImplemented("KDL_DISPLAY_INIT_FULL_SCREEN", kGet);
    case KDL_DISPLAY_INIT_VSYNC:
        write<uint32_t>(value, m_verticalSync);
        return;
    case KDL_DISPLAY_INIT_PARENT_CONTEXT:
        write<const void*>(value, m_window.parentContext);
        return;
    case KDL_DISPLAY_SCROLL_LINK:
        write<CDisplay*>(value, ScrollLinks::Get(*this));
        return;
    case KDL_DISPLAY_INIT_HW_ACCELERATION:
        notImplemented("KDL_DISPLAY_INIT_HW_ACCELERATION", kGet);
    case KDL_DISPLAY_INIT_BLOCKING:
        notImplemented("KDL_DISPLAY_INIT_BLOCKING", kGet);
    default:
        break;
    }
    if (!m_initialised)
        refused(false, kGet);
    switch (id) {
    case KDL_DISPLAY_XY_ZOOM_FACTOR: {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        write<int32_t>(value, m_zoom);
        return;
    }
    case KDL_DISPLAY_WHOLE_IMAGE:
        write<uint32_t>(value, IsWholeImage() ? 1 : 0);
        return;
    case KDL_DISPLAY_ZOOM_ANCHOR: {
        std::lock_guard<std::recursive_mutex> lock(m_zoomMutex);
        write<uint64_t>(value, m_zoomAnchor);
        return;
    }
    case KDL_DISPLAY_FORMAT:
        write<uint32_t>(value, m_context ? m_context->GetDisplayFormat() : 0);
        return;
    case KDL_DISPLAY_PAN: {
        std::lock_guard<std::recursive_mutex> lock(m_panMutex);
        // These are the pans still waiting for a drawing, not the position reached; that is
        // KDL_DISPLAY_SCROLL_POSITION.
        const int32_t pan[2] = {m_panX, m_panY};
        std::memcpy(value, pan, sizeof pan);
        return;
    }
    case KDL_DISPLAY_SCROLL_POSITION: {
        uint32_t position[2];
        {
            // Each axis has its own mutex, as in ScrollX and ScrollY. They are taken one after the
            // other, not nested, so no lock order arises between them.
            std::lock_guard<std::recursive_mutex> lock(m_hMutex);
            position[0] = m_scrollX;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_vMutex);
            position[1] = m_scrollY;
        }
        std::memcpy(value, position, sizeof position);
        return;
    }
    case KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR: {
        uint32_t cw = 0, ch = 0;
        GetClientSize(m_window, cw, ch);
        // Keeps ImageSet from exchanging the image while its size is read. The processing thread
        // holds this lock while drawing, so the query may wait for a drawing to end; a thread that
        // already holds it through TryLock passes, as the mutex is recursive.
        std::lock_guard<std::recursive_mutex> lock(m_displayLock);
        const int32_t scale = m_image ? WholeImageScale(m_image->Width(), m_image->Height(), cw, ch) : 0;
        // The scale is twice the zoom factor, and the division drops the half towards zero: 7
        // gives 3, -5 gives -2. Without an image the result is 0.
        write<int32_t>(value, scale / 2);
        return;
    }
    case KDL_DISPLAY_KEEP_ASPECT_RATIO: {
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        write<uint32_t>(value, m_keepAspectRatio);
        return;
    }
    case KDL_DISPLAY_STRETCH: {
        std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
        write<uint32_t>(value, m_noStretch ? 0 : 1);
        return;
    }
    case KDL_DISPLAY_D3D_MAX_TEXTURE_RES: {
        // The type is checked first because only the Direct3D 9 device is asked for this limit;
        // other renderers get an exception and value stays untouched.
        if (!m_device || m_device->GetType() != kGraphicsTypeD3D9)
            throw NotSupportedException(
                "Parameter 'KDL_DISPLAY_D3D_MAX_TEXTURE_RES' is not supported for the current renderer.",
                kGet, __FILE__, __LINE__);
        const auto size = m_device->GetMaxTextureSize();
        const uint32_t pair[2] = {size.first, size.second};
        std::memcpy(value, pair, sizeof pair);
        return;
    }
    case KDL_DISPLAY_OVERLAY:
        notImplemented("KDL_DISPLAY_OVERLAY", kGet);
    case KDL_DISPLAY_X_ZOOM_FACTOR:
        notImplemented("KDL_DISPLAY_X_ZOOM_FACTOR", kGet);
    case KDL_DISPLAY_Y_ZOOM_FACTOR:
        notImplemented("KDL_DISPLAY_Y_ZOOM_FACTOR", kGet);
    case KDL_DISPLAY_WIDTH:
        notImplemented("KDL_DISPLAY_WIDTH", kGet);
    case KDL_DISPLAY_HEIGHT:
        notImplemented("KDL_DISPLAY_HEIGHT", kGet);
    default:
        refused(true, kGet);
    }
}

} // namespace Varnholt::KDL
