// A display object: initialisation, image hand-over, locks, window requests, processing thread
// and destruction.
#include "display.h"

#include "display_window.h"
#include "graphics_factory.h"
#include "kdl_image.h"
#include "pixel_formats.h"
#include "scroll_links.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <algorithm>
#include <chrono>

namespace Varnholt::KDL {

using vhgfx::HWND;

CDisplay::CDisplay(std::shared_ptr<IGraphicsContext> context) : m_context(std::move(context))
{
    GetScreenSize(m_screenWidth, m_screenHeight);
}

CDisplay::~CDisplay()
{
    // A partner's window procedure must not reach this display once it is going.
    ScrollLinks::Unlink(*this);
    RequestStop();
    if (m_processingThread.joinable())
        m_processingThread.join();
    m_device.reset();
    if (m_subclassed) {
        // The property goes with the procedure, once no call of ours is left in the window.
        try {
            RestoreWindowProcedure(m_window.window.load());
        } catch (...) {
            // A window that is gone already has no procedure to put back.
        }
    } else if (m_ownWindow) {
        // A caller's window that was never taken (an initialisation refused or never run) is
        // the caller's: its thread is not told to quit.
        DestroyOwnWindow(m_window);
    }
    m_internalImage.reset();
}

void CDisplay::RequestStop()
{
    m_stopRequest = true;
    SignalNewImage();
}

void CDisplay::SignalNewImage()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_pending = true;
    }
    m_wakeCondition.notify_one();
}

void CDisplay::Init()
{
    constexpr const char* kFunction = "Varnholt::KDL::CDisplay::Init";
    if (m_initialised)
        throw RuntimeException("Display object is already initialized.", kFunction, __FILE__, __LINE__);
    // Each step is undone when a later one fails: the display stays uninitialised and whole.
    bool windowMade = false;
    try {
        if (m_ownWindow) {
            KDL_DRV_CreateWindow(&m_window);
            windowMade = true;
            KDL_DRV_InitScrollbars(&m_window);
        } else {
            const HWND window = m_window.window.load();
            KDL_DRV_SubClassWindowProcedure(window, this);
            m_subclassed = true;
            std::string text;
            GetWindowTitle(window, text);
            std::lock_guard<std::mutex> lock(m_window.titleMutex);
            m_window.baseTitle = text;
            m_window.title = text;
        }
        if (m_ownWindow) {
            KDL_DRV_AddParamterToWindow(m_window.window.load(), this);
            m_propertySet = true;
        }
        m_device = CreateGraphicsDevice(m_context, m_window.window.load(), m_verticalSync != 0, 0, 0,
                                        m_window.parentContext);
        m_internalImage =
            std::make_unique<CInternalImage>(m_screenWidth, m_screenHeight, m_context, m_device);
        GetScrollBarSizes(m_hBarHeight, m_vBarWidth);
        m_stopRequest = false;
        m_threadEnded = false;
        // A paint that reached the window before the display was attached to it woke nobody, and
        // none may follow: the thread's first turn draws.
        SignalNewImage();
        try {
            m_processingThread = std::thread(&CDisplay::ProcessingThread, this);
        } catch (const std::system_error&) {
            m_threadEnded = true;
            throw RuntimeException("Failed to create processing thread.", kFunction, __FILE__, __LINE__);
        }
        m_initialised = true;
    } catch (...) {
        m_internalImage.reset();
        m_device.reset();
        const HWND window = m_window.window.load();
        if (m_propertySet && window)
            vhgfx::RemoveProp(window, kDisplayProperty);
        m_propertySet = false;
        if (m_subclassed) {
            try {
                RestoreWindowProcedure(window);
            } catch (...) {
                // A window that is gone already has no procedure to put back.
            }
            m_subclassed = false;
        }
        if (windowMade)
            DestroyOwnWindow(m_window);
        throw;
    }
}

CImage* CDisplay::ImageSet(CImage* image)
{
    constexpr const char* kFunction = "Varnholt::KDL::CDisplay::ImageSet";
    if (image && !image->IsValidImage())
        throw RuntimeException("Invalid image.", kFunction, __FILE__, __LINE__);
    // Colour comes from whole 2x2 tiles of the mosaic: a smaller image would be taken and never drawn.
    if (image && IsBayerArrangement(image->Format()) && (image->Width() < 2 || image->Height() < 2))
        throw RuntimeException("A Bayer image needs at least 2x2 pixels.", kFunction, __FILE__, __LINE__);
    if (!m_window.window.load() || m_windowClosed)
        throw RuntimeException("Display window is closed.", kFunction, __FILE__, __LINE__);
    CImage* previous;
    {
        std::lock_guard<std::recursive_mutex> lock(m_displayLock);
        previous = m_image;
        m_image = image;
    }
    RedrawDisplayWindow(m_window.window.load());
    // An adopted window's paint may be held by its toolkit: wake the display as well.
    SignalNewImage();
    return previous;
}

bool CDisplay::TryLock()
{
    if (!m_displayLock.try_lock())
        return false;
    m_lockOwner = std::this_thread::get_id();
    ++m_lockDepth;
    return true;
}

bool CDisplay::Unlock()
{
    if (m_lockOwner.load() != std::this_thread::get_id())
        return false;
    if (--m_lockDepth == 0)
        m_lockOwner = std::thread::id();
    m_displayLock.unlock();
    return true;
}

const char* CDisplay::DestroyRefusal() const
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_lockOwner.load() == self)
        return "The display lock is held by the calling thread: unlock it before destroying the display.";
    if (m_processingThreadId.load() == self)
        return "A display cannot be destroyed from its own drawing.";
    return nullptr;
}

void CDisplay::ProcessingThread()
{
    m_processingThreadId = std::this_thread::get_id();
    m_threadEnded = false;
    while (!m_stopRequest && m_window.window.load()) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            if (!m_pending &&
                !m_wakeCondition.wait_for(lock, std::chrono::milliseconds(30), [&] { return m_pending; }))
                continue;
            m_pending = false;
        }
        if (m_stopRequest || !m_window.window.load())
            break;
        try {
            std::lock_guard<std::recursive_mutex> lock(m_displayLock);
            if (m_image)
                ProcessImage();
            else if (m_device && !m_windowClosed)
                m_device->Clear(kBackgroundColour);
        } catch (...) {
            // A failed drawing is tried again when the display is next woken.
        }
    }
    m_processingThreadId = std::thread::id();
    m_threadEnded = true;
}

// Requests of the window procedure.

namespace {

// One axis's scroll position after a scroll-bar code.
void scrollBy(uint32_t& scroll, uint32_t page, uint32_t code, int64_t position)
{
    switch (code) {
    case vhgfx::SB_LINEUP:
        scroll = scroll > 0 ? scroll - 1 : 0;
        break;
    // A bar holds positions up to INT32_MAX: steps down stop there (the drawing then keeps the
    // position within the image), however many come before it draws.
    case vhgfx::SB_LINEDOWN:
        scroll = static_cast<uint32_t>(std::min<int64_t>(int64_t(scroll) + 1, INT32_MAX));
        break;
    case vhgfx::SB_PAGEUP:
        scroll = scroll > page ? scroll - page : 0;
        break;
    case vhgfx::SB_PAGEDOWN:
        scroll = static_cast<uint32_t>(std::min<int64_t>(int64_t(scroll) + page, INT32_MAX));
        break;
    case vhgfx::SB_THUMBTRACK:
        scroll = static_cast<uint32_t>(std::clamp<int64_t>(position, 0, INT32_MAX));
        break;
    default:
        break;
    }
}

} // namespace

void CDisplay::ScrollX(uint32_t code, int64_t position)
{
    std::lock_guard<std::recursive_mutex> lock(m_hMutex);
    scrollBy(m_scrollX, m_pageX, code, position);
}

void CDisplay::ScrollY(uint32_t code, int64_t position)
{
    std::lock_guard<std::recursive_mutex> lock(m_vMutex);
    scrollBy(m_scrollY, m_pageY, code, position);
}

void CDisplay::ZoomIn()
{
    // The zoom keys stop at the largest zoom factor.
    if (m_keyboardWholeImage == 1 || m_keyboardZoom >= kLargestZoom)
        return;
    int32_t zoom = ++m_keyboardZoom;
    ParameterSet(KDL_DISPLAY_XY_ZOOM_FACTOR, &zoom);
}

void CDisplay::ZoomOut()
{
    if (m_keyboardWholeImage == 1 || m_keyboardZoom <= -kLargestZoom)
        return;
    int32_t zoom = --m_keyboardZoom;
    ParameterSet(KDL_DISPLAY_XY_ZOOM_FACTOR, &zoom);
}

void CDisplay::ResetZoom()
{
    if (m_keyboardWholeImage == 1)
        return;
    m_keyboardZoom = 0;
    int32_t zoom = 0;
    ParameterSet(KDL_DISPLAY_XY_ZOOM_FACTOR, &zoom);
}

void CDisplay::ToggleWholeImage()
{
    m_keyboardWholeImage = m_keyboardWholeImage == 1 ? 0 : 1;
    uint32_t on = m_keyboardWholeImage;
    ParameterSet(KDL_DISPLAY_WHOLE_IMAGE, &on);
}

void CDisplay::SetMinimised(bool minimised)
{
    std::lock_guard<std::recursive_mutex> lock(m_minimiseMutex);
    m_minimised = minimised;
}

bool CDisplay::IsWholeImage()
{
    std::lock_guard<std::recursive_mutex> lock(m_modeMutex);
    return m_wholeImage != 0;
}

void CDisplay::MarkWindowClosed()
{
    m_windowClosed = true;
}

} // namespace Varnholt::KDL
