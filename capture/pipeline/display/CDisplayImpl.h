// The private part of the display widget: canvases, pools, library handles, the pending and current
// images, the display thread and the mouse state.
#pragma once

#include "CDisplay.h"
#include "CKDLCanvas.h"
#include "CKDLDisplayRaii.h"
#include "CKDLImageRaii.h"
#include "CKDLRaii.h"
#include "Framerate.h"
#include "ImageConverter.h"
#include "ImagePool.h"
#include "UnpackedCopy.h"

#include <KivoApi/CImage.h>

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct CDisplay::CImpl {
    CImpl(CDisplay& owner, int graphicsLib);
    ~CImpl();

    // The display thread's loop, and one drawn image of it.
    void ThreadLoop();
    void Draw(const std::shared_ptr<Varnholt::KivoApi::CImage>& copy);
    // Describes the image to the descriptor due next and shows it; the descriptors alternate. The
    // library's status: a refused image leaves the display on its previous descriptor, and why is in
    // text.
    etKDLStat Show(CKDLDisplayRaii& display, const Varnholt::KivoApi::IImage& image, CKDLImageRaii& a,
                   CKDLImageRaii& b, KDL_IMAGE_HANDLE& next, std::string& text);
    // The copy on the primary display: as it is, else converted to a format the library takes, else
    // a cleared display and one report.
    void ShowPrimary(const std::shared_ptr<Varnholt::KivoApi::CImage>& copy);
    // Clears the display; what it described is let go only once it is cleared.
    void Clear(CKDLDisplayRaii& display, std::shared_ptr<Varnholt::KivoApi::CImage>& shown);
    void RequestSecondaryVisible(bool visible);

    // Passes when Direct3D 9 can hold the image or another renderer draws; text tells why not.
    bool CheckResolution(const Varnholt::KivoApi::IImage* image, std::string& text);
    // Zoom and scroll for the pointer read-out: the Qt renderer draws 1:1 at (0, 0) whatever is set.
    void ReadOutGeometry(int& zoom, QPoint& scroll);
    bool MapToImage(const Varnholt::KivoApi::IImage& image, const QPoint& point, QPoint& pixel);
    // The value of a valid pixel of the current image, unpacking a packed image first.
    Pixel ReadPixel(const Varnholt::KivoApi::CImagePtr& image, const QPoint& pixel);
    // Inside a catch block: the report of what was caught, with the display's name as source.
    void Report(const char* message) const noexcept;

    std::string name;
    QPointer<CKDLCanvas> primaryCanvas;
    QPointer<CKDLCanvas> secondaryCanvas;
    CImagePool displayPool;
    CImagePool alphaPool;
    std::shared_ptr<CKDLRaii> library;
    CDisplay& owner;
    bool fullScreen = false;
    std::atomic<bool> running{true};
    std::atomic<bool> displayDisabled{false};
    std::mutex displayMutex;
    std::condition_variable wake;
    Varnholt::KivoApi::CImagePtr pending;
    Varnholt::KivoApi::CImagePtr current;
    CUnpackedCopy unpacked;
    CKDLImageRaii primaryA, primaryB, secondaryA, secondaryB;
    // The descriptor each display is given next (display thread only).
    KDL_IMAGE_HANDLE primaryNext = nullptr, secondaryNext = nullptr;
    // The images whose pixels the primary and the secondary display describe, held until the display
    // is given another or cleared (display thread only).
    std::shared_ptr<Varnholt::KivoApi::CImage> primaryShown;
    std::shared_ptr<Varnholt::KivoApi::CImage> alphaShown;
    // Images of formats the library does not take, converted for the primary display.
    CImagePool convertedPool;
    CImageConverter converter;
    // The last format the library refused (then converted without asking again), and the last one
    // reported as not shown (display thread only).
    PixelFormat refusedFormat = 0;
    PixelFormat unshownFormat = 0;
    // The visibility last asked of the GUI thread (display thread only).
    int secondaryRequested = -1;
    bool firstImageSet = false;
    std::shared_ptr<CKDLDisplayRaii> primary;
    std::shared_ptr<CKDLDisplayRaii> secondary;
    CFramerate framerate;
    std::thread thread;
    std::atomic<int> lastMouseX{0}, lastMouseY{0};
    std::atomic<PixelFormat> lastFormat{0};
    std::atomic<uint32_t> lastWidth{0}, lastHeight{0};
    bool drag = false;
    QPoint dragAnchor;
    std::mutex mouseMutex;
    int wheelAccumulator = 0;
    std::atomic<bool> resolutionWarningIssued{false};
};
