// The data-stream row's acquisition set-up: opening it over a stream, the producer gates, live and
// single-sequence acquisition, and the parts it lends to the application's windows.
#include "GenTLItemStream.h"

#include "AcqEngine.h"
#include "CommandLine/CommandLineController.h"
#include "Device.h"
#include "DeviceW.h"
#include "DisplayableItem.h"
#include "DisplayMemory.h"
#include "Events/EventController.h"
#include "Events/EventModel.h"
#include "ExceptionSource.h"
#include "Framerate.h"
#include "GenTLItemDevice.h"
#include "ImageCounter.h"
#include "ProducerGates.h"
#include "ReportError.h"
#include "SequenceRecorderController.h"
#include "SequenceRecorderModel.h"
#include "Stream.h"
#include "TL.h"
#include "VHLExceptions.h"
#include "controllers/GenICamFeatureBrowserController.h"

#include "CDisplay.h"
#include "CoreApp/Model/GuiItem.h"
#include "StatusBar/ItemStatusBarController.h"
#include "histogram/HistogramWidget.h"


namespace {

void ReportGate(const char* message, const std::string& version, const char* facility, const char* minimum,
                const std::string& source)
{
    ReportQualifiedError(CQualifiedError(message,
                                         "v" + version + " of the GenTL Producer is not compatible with " +
                                             "KivoCapture's " + facility + ". Use " + minimum + " or higher.",
                                         ErrorSeverity::Warning, source));
}

} // namespace

void CGenTLItemStream::Open(std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device, int displayMode)
{
    if (!stream)
        VHL_THROW(RuntimeException, "Null pointer for DataStream.");
    // IsOpen() goes by this pointer and is true from here on, while Live and Snap go by m_engine
    // and keep throwing until the set-up is handed over at the end.
    m_stream = stream;
    m_live = false;
    const std::string source = stream->GetParentDevice()->GetDevInfo().GetDisplayName();

    // Built in locals: a failure below releases what was made so far and keeps the members.
    auto featureBrowser = std::make_shared<CGenICamFeatureBrowserController>();
    auto displayable =
        std::make_shared<CDisplayableItem>(QString::fromStdString(source), displayMode, this, m_cameraIcon);
    CItemStatusBarController* statusBar = displayable->GetStatusBarController();
    CDisplay* display = displayable->GetDisplay();
    statusBar->SetAcqRateVisible(true);
    SetGuiItem(display, this);
    auto recorder = std::make_shared<CSequenceRecorderController>();
    SetGuiItem(recorder.get(), this);
    SetGuiItem(displayable->GetHistogramWidget(), this);
    SetGuiItem(displayable->GetLineProfileWidget(), this);
    auto framerate = std::make_shared<CFramerate>();
    auto counter = std::make_shared<CImageCounter>();

    // Connected before the observers are attached to the engine, so that no count or rate is
    // emitted unheard. Qt drops a connection when either end is destroyed, so a failure further
    // down needs no disconnecting.
    connect(framerate.get(), &CFramerate::Framerate, statusBar,
            &CItemStatusBarController::SetAcquisitionFramerate);
    connect(counter.get(), &CImageCounter::ImageCount, statusBar,
            &CItemStatusBarController::SetTotalAcquiredFrames);
    connect(recorder.get(), &CSequenceRecorderController::RecordingComplete, this,
            &CGenTLItemStream::OnRecordComplete);
    connect(display, &CDisplay::FirstImageSet, this, &CGenTLItemStream::OnFirstImageSet);

    std::shared_ptr<CAcqEngine> engine = CAcqEngine::Create(stream, std::move(device));
    // The display's and the analyses' copies of each image are judged with the ring.
    engine->SetImageCopies(&SourceBytesPerImage);
    // Every image reaches them in this order, on the engine's thread.
    engine->Attach(display);
    // The recorder's model is the observer, not its controller; Close has to detach the same
    // pointer. The engine is given raw pointers here, and the row's shared pointers keep the
    // observers alive.
    engine->Attach(recorder->GetModel());
    engine->Attach(framerate.get());
    engine->Attach(counter.get());

    std::shared_ptr<CCommandLineController> commandLine;
    std::shared_ptr<CEventController> events;
    try {
        ApplyProducerGates(source, commandLine, events);
    } catch (...) {
        // Nothing may stay attached to an engine that dies with the observers.
        engine->SetObservers({});
        throw;
    }

    // Moving a shared_ptr cannot throw, so once the gates are passed the members change together.
    // The raw pointers attached above stay valid, since only the ownership moves.
    m_featureBrowser = std::move(featureBrowser);
    m_displayableItem = std::move(displayable);
    m_recorder = std::move(recorder);
    m_framerate = std::move(framerate);
    m_counter = std::move(counter);
    m_engine = std::move(engine);
    m_commandLine = std::move(commandLine);
    m_events = std::move(events);

    // Italic marks an open row in the tree; Close sets the font upright again.
    QFont font = this->font();
    font.setItalic(true);
    setFont(font);
}

// Fills the two out-parameters and leaves null whatever is not granted, which the rest of the row
// takes as "not there". The gates are independent: a refused console does not keep the events
// controller from being made. Without an opened device both stay null and nothing is reported.
void CGenTLItemStream::ApplyProducerGates(const std::string& source,
                                          std::shared_ptr<CCommandLineController>& commandLine,
                                          std::shared_ptr<CEventController>& events)
{
    const std::shared_ptr<CDeviceW> opened = m_device ? m_device->GetDevice() : nullptr;
    if (!opened)
        return;
    const std::shared_ptr<CTL> tl = opened->GetTL();
    const uint32_t version = tl->GetTLVersion();
    const std::string vendor = tl->GetTLVendor();
    // A device that is not CoaXPress gets no console and no warning either; the warning is for a
    // producer version that falls short.
    if (m_device->IsCoaXPressDevice()) {
        if (IsCommandLineCompatible(version, vendor)) {
            commandLine = std::make_shared<CCommandLineController>();
            commandLine->AttachDevice(true, m_device);
        } else {
            ReportGate("Command Line not available", tl->GetStringTLVersion(), "Command Line", "v1.3.2.0",
                       source);
        }
    }
    if (IsEventHandlingCompatible(version, vendor))
        events = std::make_shared<CEventController>();
    else
        ReportGate("Events Controller not available", tl->GetStringTLVersion(), "event handling", "v1.3.2.0",
                   source);
    // Only a warning comes of this gate: the row holds no I/O controller, so there is nothing to
    // create or withhold.
    if (!IsIoControllerCompatible(version, vendor))
        ReportGate("I/O Controller not available", tl->GetStringTLVersion(), "I/O Controller", "v1.2.1.0",
                   source);
}

void CGenTLItemStream::Live(const std::function<void()>& discardOld)
{
    if (!m_engine)
        VHL_THROW(RuntimeException, "Null pointer for acquisition engine.");
    // The lambda captures locals by reference, so it may run only while Start is still on the
    // stack. An exception from Start leaves m_live as it was.
    m_engine->Start([&] {
        if (discardOld)
            discardOld();
        m_counter->ResetCount();
        // Null when the producer failed the event gate.
        if (m_events)
            m_events->GetEventModel()->ResetAll();
        // Switched off before the clearing, so that no frame can be recorded into the sequence
        // just emptied.
        m_recorder->SetRecordingEnabled(false);
        m_recorder->ClearSequence();
        m_recorder->SetFrameCount(m_engine->GetBufferCount());
    });
    m_live = true;
}

void CGenTLItemStream::Snap(const std::function<void()>& discardOld)
{
    if (!m_engine)
        VHL_THROW(RuntimeException, "Null pointer for acquisition engine.");
    m_engine->Start([&] {
        if (discardOld)
            discardOld();
        m_counter->ResetCount();
        // The old frames go before the target is set: with them still there, a target at or below
        // their number would complete the new recording before any frame of it arrived.
        m_recorder->ClearSequence();
        // One frame per engine buffer: 16 buffers make a sequence of 16. Were 20 old frames still
        // held, that target would already be met. Recording is enabled last, when the sequence is
        // empty and the target stands.
        m_recorder->SetFrameCount(m_engine->GetBufferCount());
        m_recorder->SetRecordingEnabled(true);
    });
}

// Passes the recorder's signal on with this row as argument, so that a listener to several streams
// can tell which one finished.
void CGenTLItemStream::OnRecordComplete()
{
    emit RecordComplete(this);
}

void CGenTLItemStream::OnFirstImageSet()
{
    // Set before the signal goes out, so that a slot asking IsFirstImageSet() gets true.
    m_firstImageSet = true;
    emit FirstImageSet(this);
}

QTabWidget* CGenTLItemStream::GetFeatureBrowserWidget() const
{
    // Borrowed, as with the getters below: Close lets go of the controller behind it, so callers
    // should ask again rather than keep the pointer.
    return m_featureBrowser ? m_featureBrowser->GetWidget() : nullptr;
}

QWidget* CGenTLItemStream::GetCommandLineView() const
{
    // Null on an open row too, when the device is not CoaXPress or the producer is too old for the
    // console.
    return m_commandLine ? m_commandLine->GetView() : nullptr;
}

CDisplay* CGenTLItemStream::GetDisplay() const
{
    // The display, status bar, histogram and line profile all come from the one displayable item,
    // so they appear together in Open and go together in Close.
    return m_displayableItem ? m_displayableItem->GetDisplay() : nullptr;
}

CItemStatusBarController* CGenTLItemStream::GetStatusBarController() const
{
    return m_displayableItem ? m_displayableItem->GetStatusBarController() : nullptr;
}

CHistogramController* CGenTLItemStream::GetHistogramController() const
{
    return m_displayableItem ? m_displayableItem->GetHistogramController() : nullptr;
}

CLineProfileController* CGenTLItemStream::GetLineProfileController() const
{
    return m_displayableItem ? m_displayableItem->GetLineProfileController() : nullptr;
}
