// A display object: shows the image most recently handed to it in one window, redrawn by a
// processing thread of its own whenever it is woken.
#pragma once

#include "graphics_interfaces.h"
#include "internal_image.h"
#include "window_parameters.h"
#include "zbf_buffer.h"

#include <kdl.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Varnholt::KDL {

class CImage;

// Where a reduction or magnification is converted before it is placed in the back buffer.
struct ReductionBuffer {
    ZbfBuffer buffer;
    std::vector<uint8_t> displayPixels; // display format
    std::vector<uint8_t> imagePixels;   // image format (unpacked for packed mosaics)
    uint32_t width = 0, height = 0, stride = 0, format = 0;
};

class CDisplay {
public:
    explicit CDisplay(std::shared_ptr<IGraphicsContext> context);
    // Stops and joins the threads, puts a caller's window procedure back and frees everything.
    ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    void Init();
    bool IsInitialised() const { return m_initialised; }
    CImage* ImageSet(CImage* image);
    void ParameterGet(uint32_t id, void* value);
    void ParameterSet(uint32_t id, void* value);
    bool TryLock();
    // False when the calling thread does not hold the lock.
    bool Unlock();
    // Why the calling thread cannot destroy the display (nullptr: it can). Destruction joins the
    // processing thread, which draws under the display lock: a thread that holds the lock, or the
    // processing thread itself (in the draw callback), would wait for itself.
    const char* DestroyRefusal() const;

    void SignalNewImage();
    void RequestStop();

    // For the window procedure.
    bool IsOwnWindow() const { return m_ownWindow; }
    void ScrollX(uint32_t code, int64_t position);
    void ScrollY(uint32_t code, int64_t position);
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    void ToggleWholeImage();
    void SetMinimised(bool minimised);
    bool IsWholeImage();
    void MarkWindowClosed();
    vhgfx::HWND Window() const { return m_window.window.load(); }

    // The scale of whole-image mode for an image of w x h in a client area of cw x ch.
    static int32_t WholeImageScale(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch);

    // The zoom factors a display takes: the drawing's scale is twice the factor, a 32-bit number.
    static constexpr int32_t kLargestZoom = INT32_MAX / 2;

private:
    enum class ZoomDirection { None, In, Out };
    struct DrawCallback {
        KDL_DRAW_CALLBACK function = nullptr;
        void* context = nullptr;
    };

    void ProcessingThread();
    void ProcessImage();
    void UpdateScrollBars(bool showH, bool hideH, bool hideV, int64_t zw, int64_t zh, uint32_t pageW,
                          uint32_t pageH, ZoomDirection direction, int32_t scale, uint32_t magnitude,
                          int32_t previousScale, uint32_t& px, uint32_t& py);
    uint32_t UpdateBar(int bar, bool showRequest, int64_t scaled, uint32_t page, ZoomDirection direction,
                       int32_t scale, uint32_t magnitude, int32_t previousScale, double ratio, int32_t pan,
                       uint32_t anchor);
    void RecreateGraphics(uint32_t width, uint32_t height);
    void PrepareReductionBuffer(bool changed, uint32_t iw, uint32_t ih, uint32_t sourceFormat, int32_t scale,
                                uint32_t vw, uint32_t vh, uint32_t sw, uint32_t sh, uint32_t groupW,
                                uint32_t groupH);
    void SetZoomLocked(int32_t zoom);
    void SetTitle(const std::string& title);
    void CheckInitialised(bool wanted, const char* function) const;

    std::shared_ptr<IGraphicsContext> m_context;

    bool m_initialised = false;
    WindowParameters m_window;
    bool m_ownWindow = true;
    std::atomic<bool> m_windowClosed{false};
    bool m_subclassed = false;
    bool m_propertySet = false;
    bool m_minimised = false;
    std::recursive_mutex m_minimiseMutex;
    uint32_t m_screenWidth = 0, m_screenHeight = 0;
    uint32_t m_hBarHeight = 0, m_vBarWidth = 0;
    bool m_hBarShown = false, m_vBarShown = false;
    uint32_t m_scrollX = 0, m_scrollY = 0;
    uint32_t m_pageX = 0, m_pageY = 0;
    std::recursive_mutex m_hMutex, m_vMutex;
    std::shared_ptr<IGraphicsDevice> m_device;
    uint32_t m_verticalSync = 1;
    int32_t m_panX = 0, m_panY = 0;
    std::recursive_mutex m_panMutex;
    int32_t m_keyboardZoom = 0;
    int32_t m_zoom = 0;
    int32_t m_scale = 0;
    int32_t m_savedZoom = 0;
    uint64_t m_zoomAnchor = 0;
    std::recursive_mutex m_zoomMutex;
    uint32_t m_keyboardWholeImage = 0;
    uint32_t m_wholeImage = 0;
    bool m_wasWholeImage = false;
    uint32_t m_keepAspectRatio = 1;
    uint32_t m_noStretch = 1;
    bool m_graphicsChanged = false;
    std::recursive_mutex m_modeMutex;
    CImage* m_image = nullptr;
    std::unique_ptr<CInternalImage> m_internalImage;
    ReductionBuffer m_reduction;
    bool m_rawFromReduction = false;
    std::thread m_processingThread;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_threadEnded{true};
    std::recursive_mutex m_displayLock;
    std::atomic<std::thread::id> m_lockOwner{};
    std::atomic<std::thread::id> m_processingThreadId{};
    uint32_t m_lockDepth = 0; // guarded by the display lock
    bool m_pending = false;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    // Callback and context as one pair, exchanged whole (std::atomic_load / atomic_store).
    std::shared_ptr<const DrawCallback> m_drawCallback = std::make_shared<DrawCallback>();
};

} // namespace Varnholt::KDL
