// The display widget: construction and destruction, the hand-off from the publisher, the display
// thread, and the zoom, fit, square-pixel, full-screen and disable operations.
#include "CDisplay.h"

#include "CDisplayImpl.h"
#include "DisplayMemory.h"
#include "ImageConverter.h"
#include "KdlStatus.h"
#include "PixelFormatHelpers.h"
#include "ToImagePtr.h"

#include <PixelFormat.h>
#include <ReportError.h>

#include <VHLExceptions.h>

#include <QHBoxLayout>
#include <QMetaObject>

#include <chrono>
#include <sstream>

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::IImage;

namespace {

// The wait ends after this time even without a wake-up. The destructor clears running without
// taking displayMutex, so its notification can fall between the thread's check and its sleep; the
// loop then still sees the change at most about 30 ms later.
constexpr auto kWaitForImage = std::chrono::milliseconds(30);
constexpr int kDisplayWindow = KDL_DISPLAY_INIT_WINDOW;
constexpr uint32_t kGraphicsD3D9 = 1;

} // namespace

CDisplay::CImpl::CImpl(CDisplay& owner_, int graphicsLib)
    : library(CKDLRaii::GetInstance(graphicsLib)), owner(owner_),
      primary(std::make_shared<CKDLDisplayRaii>()), secondary(std::make_shared<CKDLDisplayRaii>())
{
    // Each display has two descriptors, A and B: Show fills the one named here while the display
    // may still describe its picture through the other.
    primaryNext = primaryA;
    secondaryNext = secondaryA;
    // What the library cannot take is shown in colour: every format the converter reads has a way
    // to BGR8.
    converter.SetTargetPixelFormat(Varnholt::KivoApi::BGR8);
}

// Only joins, and does not clear running: whoever destroys the object must have ended the loop
// first, as ~CDisplay does, or the join waits forever. After that destructor's own join the thread
// is no longer joinable and nothing happens here.
CDisplay::CImpl::~CImpl()
{
    if (thread.joinable())
        thread.join();
}

// Called from catch blocks, while the exception to report is still the current one. Being
// noexcept, it can serve as the last step of a handler on the display thread, where an escaping
// exception would end the process.
void CDisplay::CImpl::Report(const char* message) const noexcept
{
    ReportCaughtException(message, name);
}

CDisplay::CDisplay(std::string name, int graphicsLib, QWidget* parent)
    : QWidget(parent), m_d(std::make_unique<CImpl>(*this, graphicsLib))
{
    // Signals such as FirstImageSet and ImagePixelFormat may be emitted on a thread other than the
    // receiver's. Qt then queues them and must copy their arguments, which it can do only for
    // registered types.
    RegisterPixelMetaTypes();
    qRegisterMetaType<quint32>("quint32");
    m_d->name = std::move(name);
    m_d->primaryCanvas = new CKDLCanvas(this);
    m_d->secondaryCanvas = new CKDLCanvas(this);
    for (CKDLCanvas* canvas : {m_d->primaryCanvas.data(), m_d->secondaryCanvas.data()}) {
        connect(canvas, &CKDLCanvas::MouseEvent, this, &CDisplay::OnMouseEvent);
        connect(canvas, &CKDLCanvas::MousePressReleaseEvent, this, &CDisplay::OnMousePressReleaseEvent);
        connect(canvas, &CKDLCanvas::WheelEvent, this, &CDisplay::OnWheelEvent);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_d->primaryCanvas);
    layout->addWidget(m_d->secondaryCanvas);

    const std::pair<CKDLDisplayRaii*, CKDLCanvas*> displays[] = {
        {m_d->primary.get(), m_d->primaryCanvas.data()}, {m_d->secondary.get(), m_d->secondaryCanvas.data()}};
    for (const auto& [display, canvas] : displays) {
        // winId() makes Qt create the native window now if the canvas has none yet, so that the
        // handle exists before Init. The three parameters are set first because Init works from
        // them.
        const uint64_t window = canvas->winId();
        const uint32_t vsync = 1;
        display->ParameterSet(kDisplayWindow, &window);
        // The pointer itself is the value: the Qt renderer's drawing widget becomes its child.
        display->ParameterSet(KDL_DISPLAY_INIT_PARENT_CONTEXT, canvas);
        display->ParameterSet(KDL_DISPLAY_INIT_VSYNC, &vsync);
        display->Init();
    }
    connect(&m_d->framerate, &CFramerate::Framerate, this, &CDisplay::Framerate);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CDisplay::OnCustomContextMenuRequested);
    setMouseTracking(true);

    // The alpha canvas starts hidden, outside the layout and unlinked.
    // OnSetSecondaryDisplayVisibility brings it in once an image with an alpha channel is drawn.
    m_d->secondaryCanvas->hide();
    layout->removeWidget(m_d->secondaryCanvas);
    m_d->primary->SetLinkedDisplay(nullptr);
    m_d->secondary->SetLinkedDisplay(nullptr);
    // Last: the thread finds everything it draws with in place.
    m_d->thread = std::thread(&CImpl::ThreadLoop, m_d.get());
}

// Empties the slot, stops the loop and joins the thread before anything is taken apart: the thread
// uses the displays, the descriptors and the owner's signals up to its last frame.
CDisplay::~CDisplay()
{
    Update(CImagePtr());
    m_d->running = false;
    m_d->wake.notify_all();
    if (m_d->thread.joinable())
        m_d->thread.join();
    // Unlinked first: neither display may post to one already gone.
    m_d->primary->SetLinkedDisplay(nullptr);
    m_d->secondary->SetLinkedDisplay(nullptr);
    // The displays go before the descriptors and images they show, and before their canvases.
    m_d->primary.reset();
    m_d->secondary.reset();
    m_d.reset();
}

// A hand-off with a single slot: a newer image replaces one the thread has not taken yet, so a
// slow display skips frames instead of queueing them. A null image only empties the slot. Drawing
// happens on the display thread; the caller's thread only compares format and size with the last
// image and emits the changes. No exception leaves the method.
void CDisplay::Update(CImagePtr image)
{
    try {
        CImagePtr replaced;
        {
            std::lock_guard<std::mutex> lock(m_d->displayMutex);
            replaced = m_d->pending;
            m_d->pending = image;
        }
        // Released outside the lock: an acquired image's release requeues its buffer.
        replaced.Release();
        if (!image)
            return;
        m_d->wake.notify_all();
        const PixelFormat format = image->GetPixelFormat();
        if (m_d->lastFormat.exchange(format) != format)
            emit ImagePixelFormat(format);
        const uint32_t width = image->GetWidth(), height = image->GetHeight();
        // Both exchanges run before the test. Inside one || expression, a changed width would skip
        // the height's exchange, leaving the old height to be taken for a change on the next
        // image.
        const bool widthChanged = m_d->lastWidth.exchange(width) != width;
        const bool heightChanged = m_d->lastHeight.exchange(height) != height;
        if (widthChanged || heightChanged) {
            emit ImageResolution(width, height);
        }
        // Checked only for a picture stretched to the window, and reported once until
        // EnableFitToDisplay clears the flag. The throw goes to this method's own catch, which
        // reports it; the image is already in the slot by then and is still drawn.
        if (!m_d->resolutionWarningIssued && IsFitToDisplay() && !IsKeepSquarePixels()) {
            std::string text;
            if (!m_d->CheckResolution(image.get(), text)) {
                m_d->resolutionWarningIssued = true;
                throw Varnholt::NotSupportedException(text, "CDisplay::Update", __FILE__, __LINE__);
            }
        }
    } catch (...) {
        m_d->Report("Display error updating image");
    }
}

// Takes the pending image, copies it, gives the original back and draws the copy. A format that
// nothing can show does not count as a failure here: ShowPrimary reports it itself and returns
// normally.
void CDisplay::CImpl::ThreadLoop()
{
    // A frame that cannot be copied or drawn (its memory refused, a library failure) is given up and
    // the thread waits for the next: one failure is said once, and again only after a frame showed.
    bool failing = false;
    while (running) {
        try {
            CImagePtr taken;
            {
                std::unique_lock<std::mutex> lock(displayMutex);
                // The predicate is tested under the lock, so an image stored before the wait began
                // is taken at once. After a timeout or a stop the slot may be empty, and the loop
                // goes back to test running.
                wake.wait_for(lock, kWaitForImage, [&] { return pending.IsValid() || !running; });
                if (!pending)
                    continue;
                // taken holds the image before pending lets go of it, so the release under the
                // lock is not the last one.
                taken = pending;
                pending.Release();
            }
            std::shared_ptr<CImage> copy = displayPool.Get();
            if (!copy)
                throw Varnholt::OutOfMemoryException("Failed allocating new CImage.",
                                                     "CDisplay::CImpl::ThreadLoop", __FILE__, __LINE__);
            copy->DeepCopy(*taken.get());
            // The delivered image goes back (for an acquired one, its buffer) as soon as it is copied,
            // outside the lock: an acquired image's release requeues its buffer.
            taken.Release();
            Draw(copy);
            failing = false;
        } catch (...) {
            if (!failing)
                Report("Display error updating image");
            failing = true;
        }
    }
}

// Runs on the display thread for each copied frame. The frame becomes the current image only at
// the end: when a step before that throws, Notify is not reached and GetCurrentImage keeps
// returning the previous frame.
void CDisplay::CImpl::Draw(const std::shared_ptr<CImage>& copy)
{
    CImagePtr image = ToImagePtr(copy);
    framerate.Update(image);
    // Disabling stops only the picture: the frame rate, Notify and the current image go on as
    // usual.
    if (displayDisabled) {
        Clear(*primary, primaryShown);
        Clear(*secondary, alphaShown);
    } else {
        ShowPrimary(copy);
        if (!firstImageSet) {
            firstImageSet = true;
            emit owner.FirstImageSet();
        }
        if (HasAlphaChannel(copy->GetPixelFormat())) {
            RequestSecondaryVisible(true);
            alphaPool.SetDeleteImageFlag(false);
            std::shared_ptr<CImage> alpha = alphaPool.Get();
            if (!alpha)
                throw Varnholt::OutOfMemoryException("Failed allocating new CImage.",
                                                     "CDisplay::CImpl::ThreadLoop", __FILE__, __LINE__);
            CImageConverter::ConvertAlphaToBgra8(*alpha, *copy);
            std::string refusal;
            // alphaShown changes only once the display has taken the new image, so the pixels it
            // described until then stay alive through the call. On a refusal the alpha display is
            // cleared, and the primary one keeps its picture.
            if (Show(*secondary, *alpha, secondaryA, secondaryB, secondaryNext, refusal) == KDL_OK)
                alphaShown = std::move(alpha);
            else
                Clear(*secondary, alphaShown);
        } else {
            Clear(*secondary, alphaShown);
            alphaPool.SetDeleteImageFlag(true);
            RequestSecondaryVisible(false);
        }
    }
    owner.Notify(image);
    // Declared outside the locked block so that the replaced image is released after the mutex is
    // free.
    CImagePtr previous;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        previous = current;
        current = image;
        // Reset in the same locked step as current, so that a reader holding the mutex does not
        // meet the new image with state left from the old one.
        unpacked.Forget();
    }
}

// Tries the image as it is, then converted to BGR8. primaryShown is whichever of the two the
// display describes, held for as long as it does.
void CDisplay::CImpl::ShowPrimary(const std::shared_ptr<CImage>& copy)
{
    const PixelFormat format = copy->GetPixelFormat();
    std::string why;
    // refusedFormat is the last format that had to be converted. Its first frame is offered
    // directly, refused and then converted; the second goes straight to the conversion. A frame of
    // another format is still offered directly.
    if (format != refusedFormat) {
        if (Show(*primary, *copy, primaryA, primaryB, primaryNext, why) == KDL_OK) {
            primaryShown = copy;
            unshownFormat = 0;
            return;
        }
        // Refused: the display still describes the previous image, which stays held.
    }
    try {
        std::shared_ptr<CImage> converted = convertedPool.Get();
        if (!converted)
            throw Varnholt::OutOfMemoryException("Failed allocating new CImage.",
                                                 "CDisplay::CImpl::ThreadLoop", __FILE__, __LINE__);
        converter.Convert(*converted, *copy);
        if (Show(*primary, *converted, primaryA, primaryB, primaryNext, why) == KDL_OK) {
            refusedFormat = format;
            primaryShown = std::move(converted);
            unshownFormat = 0;
            return;
        }
    } catch (...) {
        // A failed conversion is kept as the reason for the report below instead of reaching
        // ThreadLoop, so the display is still cleared.
        why = QualifyCurrentException("", "Unknown Error.", "").GetDetails();
    }
    // Nothing can show it: the display is cleared rather than left on the previous picture.
    Clear(*primary, primaryShown);
    // The conversion no longer works for this format, so the next frame of it is offered directly
    // again.
    if (refusedFormat == format)
        refusedFormat = 0;
    // Reported once for a run of frames of the same format. Any frame shown sets unshownFormat
    // back to 0, after which the same format would be reported again.
    if (unshownFormat == format)
        return;
    unshownFormat = format;
    std::ostringstream details;
    details << "Images of pixel format ";
    if (Varnholt::CPixelFormat::IsSupported(format))
        details << Varnholt::CPixelFormat::GetDesc(format);
    else
        details << "0x" << std::hex << format << std::dec;
    details << " cannot be displayed";
    if (!why.empty())
        details << ": " << why;
    ReportQualifiedError(
        CQualifiedError("Display error updating image", details.str(), ErrorSeverity::Error, name));
}

// Describes the image in the spare descriptor and hands that to the display. From the start: A is
// used, nothing was shown before, so next becomes B; then B is used, A comes back as previous, and
// next becomes A. On failure next stays as it was, so the following call overwrites the refused
// descriptor and not the one on display. text is set only on failure.
etKDLStat CDisplay::CImpl::Show(CKDLDisplayRaii& display, const IImage& image, CKDLImageRaii& a,
                                CKDLImageRaii& b, KDL_IMAGE_HANDLE& next, std::string& text)
{
    const KDL_IMAGE_HANDLE used = next;
    try {
        CKDLImageRaii::ToKDL(image, used);
    } catch (...) {
        // A format the pixel-format table lacks is not described: the display was not asked.
        text = QualifyCurrentException("", "Unknown Error.", "").GetDetails();
        return KDL_ERROR_FAILED;
    }
    KDL_IMAGE_HANDLE previous = nullptr;
    const etKDLStat status = display.ImageSet(used, &previous);
    if (status != KDL_OK) {
        text = LastKdlErrorText();
        return status;
    }
    // The descriptor shown until now is free to describe the next image; with none shown, the one
    // not just used.
    next = previous ? previous : (used == static_cast<KDL_IMAGE_HANDLE>(a) ? b : a);
    return status;
}

// The image is let go only after the display has stopped describing it; the other way round, the
// display could read freed pixels.
void CDisplay::CImpl::Clear(CKDLDisplayRaii& display, std::shared_ptr<CImage>& shown)
{
    // A display that refuses even this (its window closed) keeps describing the image it has.
    if (display.ImageSet(nullptr, nullptr) == KDL_OK)
        shown.reset();
}

// Called on the display thread, while widgets and layouts may be touched only on the thread that
// owns them, hence the queued call. The slot is found by its name at run time: renaming it without
// changing the string still compiles, but the call then fails.
void CDisplay::CImpl::RequestSecondaryVisible(bool visible)
{
    // Asked when it changes: a queued call per frame would only repeat the last one.
    if (secondaryRequested == int(visible))
        return;
    secondaryRequested = visible;
    QMetaObject::invokeMethod(&owner, "OnSetSecondaryDisplayVisibility", Qt::QueuedConnection,
                              Q_ARG(bool, visible));
}

// Runs later than the frame that asked for it, so the alpha display may already hold an image when
// its canvas appears. The two displays are linked to each other only while both are visible.
void CDisplay::OnSetSecondaryDisplayVisibility(bool fVisible)
{
    try {
        auto* layout = qobject_cast<QHBoxLayout*>(this->layout());
        CKDLCanvas* canvas = m_d->secondaryCanvas.data();
        if (!layout || !canvas)
            return;
        canvas->setVisible(fVisible);
        if (fVisible) {
            // The canvas may be in the layout already; adding it only when absent keeps it there
            // once.
            if (layout->indexOf(canvas) < 0)
                layout->addWidget(canvas);
            m_d->primary->SetLinkedDisplay(m_d->secondary.get());
            m_d->secondary->SetLinkedDisplay(m_d->primary.get());
        } else {
            layout->removeWidget(canvas);
            m_d->primary->SetLinkedDisplay(nullptr);
            m_d->secondary->SetLinkedDisplay(nullptr);
        }
    } catch (...) {
        m_d->Report("Display error showing the alpha display");
    }
}

// Applies to one graphics library only; with another, or without an image, the answer is true.
// Each side is compared on its own: with a maximum of 8192 x 8192, an image of 10000 x 2000 fails
// on its width. text is written only when the answer is false.
bool CDisplay::CImpl::CheckResolution(const IImage* image, std::string& text)
{
    if (!image || library->GetGraphicsLibrary() != kGraphicsD3D9)
        return true;
    const QSize maximum = primary->GetMaxTextureResolution();
    if (image->GetWidth() <= uint32_t(maximum.width()) && image->GetHeight() <= uint32_t(maximum.height()))
        return true;
    std::ostringstream out;
    out << "The current image resolution (" << image->GetWidth() << " x " << image->GetHeight()
        << ") exceeds the maximum resolution supported by Direct3D on your system (" << maximum.width()
        << " x " << maximum.height() << ").\n"
        << "To resolve this problem, close all display windows or restart the application and choose "
           "\"Non-hardware Accelerated Display\" from the 'View' menu";
    text = out.str();
    return false;
}

// Fit mode is left first, since it sets the scale itself. The anchor, the last mouse position, is
// set before the zoom that uses it, and both displays get the same values to stay aligned. The
// signal carries the zoom read back from the display, which may differ from the one asked for.
void CDisplay::SetZoom(int zoom)
{
    try {
        if (IsFitToDisplay())
            EnableFitToDisplay(false);
        const QPoint anchor(m_d->lastMouseX, m_d->lastMouseY);
        m_d->primary->SetZoomAnchor(anchor);
        m_d->secondary->SetZoomAnchor(anchor);
        m_d->primary->SetZoom(zoom);
        m_d->secondary->SetZoom(zoom);
        emit ZoomChanged(GetZoom());
    } catch (...) {
        m_d->Report("Display error setting zoom");
    }
}

// Never returns 0: a display reporting 0, or a failure, gives 1.
int CDisplay::GetZoom()
{
    try {
        const int zoom = m_d->primary->GetZoom();
        return zoom == 0 ? 1 : zoom;
    } catch (...) {
        m_d->Report("Display error setting zoom");
        return 1;
    }
}

// An image too large for the stretched mode throws to the caller before anything changes, because
// the check stands outside the try block. Failures of the display itself are only reported.
// Clearing the flag first lets Update warn again under the new setting.
void CDisplay::EnableFitToDisplay(bool enable)
{
    m_d->resolutionWarningIssued = false;
    if (enable && !IsKeepSquarePixels()) {
        std::string text;
        // Null until a first frame has been drawn; the check then passes, and Update tests the
        // images that follow.
        CImagePtr image = GetCurrentImage();
        if (!m_d->CheckResolution(image.get(), text))
            throw Varnholt::NotSupportedException(text, "CDisplay::EnableFitToDisplay", __FILE__, __LINE__);
    }
    try {
        const uint32_t value = enable ? 1 : 0;
        m_d->primary->ParameterSet(KDL_DISPLAY_WHOLE_IMAGE, &value);
        m_d->secondary->ParameterSet(KDL_DISPLAY_WHOLE_IMAGE, &value);
        emit ZoomChanged(GetZoom());
    } catch (...) {
        m_d->Report("Display error setting zoom");
    }
}

bool CDisplay::IsFitToDisplay()
{
    try {
        return m_d->primary->IsFitToDisplay();
    } catch (...) {
        m_d->Report("Display error setting zoom");
        return false;
    }
}

// The counterpart of the check in EnableFitToDisplay: whichever of the two settings completes the
// pair of fitting and stretching tests the current image. Nothing is caught here, so the caller
// gets the exception and the setting stays unchanged.
void CDisplay::SetKeepSquarePixels(bool keep)
{
    if (!keep && IsFitToDisplay()) {
        std::string text;
        CImagePtr image = GetCurrentImage();
        if (!m_d->CheckResolution(image.get(), text))
            throw Varnholt::NotSupportedException(text, "CDisplay::SetKeepSquarePixels", __FILE__, __LINE__);
    }
    // The library's parameter is the inverse: keeping square pixels means no stretching, so true
    // gives 0.
    const uint32_t stretch = keep ? 0 : 1;
    m_d->primary->ParameterSet(KDL_DISPLAY_STRETCH, &stretch);
}

bool CDisplay::IsKeepSquarePixels()
{
    return m_d->primary->IsKeepSquarePixels();
}

void CDisplay::SetFullScreen(bool fullScreen)
{
    if (fullScreen) {
        // setWindowFlags hides the widget, so a show call has to follow in both branches.
        // Qt::Dialog turns the embedded widget into a window of its own, and Qt::Widget puts it
        // back into its parent.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        showFullScreen();
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setWindowFlags(Qt::Widget);
        showNormal();
    }
    m_d->fullScreen = fullScreen;
}

bool CDisplay::IsFullScreen() const
{
    return m_d->fullScreen;
}

// Only sets the flag that Draw reads for each frame: the picture on display stays until the next
// image arrives.
void CDisplay::SetDisplayDisabled(bool disabled)
{
    m_d->displayDisabled = disabled;
}

bool CDisplay::IsDisplayDisabled() const
{
    return m_d->displayDisabled;
}

// Returns a counted reference taken under the lock, so the image stays valid after the thread
// moves on. It is the thread's own copy: holding it keeps no acquisition buffer back. Null before
// the first frame.
CImagePtr CDisplay::GetCurrentImage()
{
    try {
        std::lock_guard<std::mutex> lock(m_d->displayMutex);
        return m_d->current;
    } catch (...) {
        m_d->Report("Display error getting current image");
        return CImagePtr();
    }
}

QPoint CDisplay::GetScrollPosition()
{
    return m_d->primary->GetScrollPosition();
}

QSize CDisplay::GetMaxTextureResolution()
{
    return m_d->primary->GetMaxTextureResolution();
}

void CDisplay::OnCustomContextMenuRequested(QPoint position)
{
    // The widget passes itself along, so that one receiver can serve several displays; the
    // position is in this widget's coordinates.
    emit DisplayContextMenuRequested(this, position);
}

// In fit mode the scale follows the window size, so a resize changes the zoom without a call to
// SetZoom, and listeners have to be told here.
void CDisplay::resizeEvent(QResizeEvent*)
{
    try {
        if (IsFitToDisplay())
            emit ZoomChanged(GetZoom());
    } catch (...) {
        m_d->Report("Display error setting zoom");
    }
}

void CDisplay::showEvent(QShowEvent*) {}
