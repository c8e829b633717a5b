// The central controller's selection handlers and the action states they set.
#include "CoreApp/Model/GuiItem.h"
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/DisplayableItem.h"
#include "CoreApp/Model/FileItem.h"
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ModelItemType.h"

#include "CDisplay.h"
#include "DeviceW.h"
#include "ProducerGates.h"
#include "TL.h"
#include "histogram/HistogramController.h"
#include "histogram/HistogramWidget.h"
#include "lineprofile/LineProfileController.h"

namespace {

// Whether the stream's producer is the maker's, from the version that has the I/O editor on.
bool PassesIoEditorGate(CGenTLItemStream* stream)
{
    // The stream is dereferenced at once, so the caller must pass a real one;
    // OnGenTLStreamSelected does so by testing for an open stream first. A device that is not
    // open, or has no TL object, fails the gate.
    CGenTLItemDevice* device = stream->GetDevice();
    std::shared_ptr<CDeviceW> opened = device ? device->GetDevice() : nullptr;
    if (!opened || !opened->GetTL())
        return false;
    return IsIoControllerCompatible(opened->GetTL()->GetTLVersion(), opened->GetTL()->GetTLVendor());
}

// Whether one of the device's streams is live or recording: the device then takes no configuration
// file, as a load would change the images under the running stream's buffers.
bool AnyStreamAcquires(const CGenTLItemDevice* device)
{
    // The null test sits in the loop condition, so a null device has no rows to visit and the
    // answer is false. Child rows of other types are skipped, and the type test is what makes the
    // static_cast below valid.
    for (int row = 0; device && row < device->rowCount(); ++row) {
        const QStandardItem* child = device->child(row, 0);
        if (child && child->type() == ModelItemTypeStream) {
            const auto* stream = static_cast<const CGenTLItemStream*>(child);
            if (stream->IsLive() || stream->IsRecording())
                return true;
        }
    }
    return false;
}

} // namespace

// Starts from everything disabled and then turns back on the few actions a device row supports. A
// closed device gets Connect alone; an open one also gets the configuration actions, unless one of
// its streams is live or recording.
void CKivoCaptureController::OnGenTLDeviceSelected(CGenTLItemDevice* device)
{
    RunHandler(
        "Error attempting to select Device", [&] { return m_d->model.GetItemName(device); },
        [&] {
            kivocapture& w = m_d->mainWindow;
            if (device)
                w.SelectTreeIndex(m_d->proxy.mapFromSource(device->index()));
            ShowFeatureBrowser(device, QString::fromStdString(m_d->model.GetItemName(device)));
            // The device row is the row of nothing usable but for connecting and configuring.
            DisableAcquisitionActions();
            const bool open = device && device->IsOpen();
            // Must come after DisableAcquisitionActions, which disables Connect, clears its mark
            // and disables the configuration actions; called the other way round, these settings
            // would be lost.
            w.EnableConnect(true);
            w.SetConnectChecked(open);
            // DisableAcquisitionActions leaves these three marks alone, so a mark from a stream
            // selected earlier has to be cleared here.
            w.SetLiveChecked(false);
            w.SetSnapChecked(false);
            w.SetHistogramChecked(false);
            w.EnableConfigurationActions(open && !AnyStreamAcquires(device));
        });
}

// Sets the action states from three facts: open, live and recording. A null stream is accepted and
// gives a disabled row with empty panes.
void CKivoCaptureController::OnGenTLStreamSelected(CGenTLItemStream* stream)
{
    RunHandler(
        "Error attempting to selecting image source", [&] { return m_d->model.GetItemName(stream); },
        [&] {
            kivocapture& w = m_d->mainWindow;
            if (stream)
                w.SelectTreeIndex(m_d->proxy.mapFromSource(stream->index()));
            ShowFeatureBrowser(stream, stream ? QString::fromStdString(m_d->model.GetWindowTitle(stream))
                                              : QString());
            // Also sets the display actions and the histogram and line profile marks as a side
            // effect; the returned display is needed further down for the display-disable mark.
            const CDisplay* display = SelectDisplayable(stream);
            const bool open = stream && stream->IsOpen();
            // Both facts imply an open stream, and the test for open also keeps a null stream from
            // being dereferenced.
            const bool live = open && stream->IsLive();
            const bool recording = open && stream->IsRecording();
            w.SetLiveChecked(live);
            w.SetSnapChecked(recording);
            if (stream)
                w.SetBufferCount(stream->GetBufferCount());
            w.EnableConnect(stream != nullptr);
            w.SetConnectChecked(open);
            // Live and Snap lock each other out but not themselves: while live, Live stays enabled
            // and Snap is disabled; while recording it is the reverse. Buffer count and
            // configuration need a stream that is open and doing neither.
            w.EnableLive(open && !recording);
            w.EnableSnap(open && !live);
            w.EnableSoftwareTrigger(open);
            w.EnableHistogram(open);
            w.EnableLineProfile(open);
            w.EnableBufferCount(open && !live && !recording);
            w.EnableConfigurationActions(open && !live && !recording);
            w.EnableCloseFile(false);
            w.EnableSaveImage(open && stream->IsFirstImageSet());
            w.EnableSaveImageSequence(false);
            // The order of the test matters: PassesIoEditorGate does not accept a null stream, and
            // the check for open rules that out.
            w.EnableIOEditor(open && PassesIoEditorGate(stream));
            w.SetDisplayDisableChecked(display && display->IsDisplayDisabled());
        });
}

// Brings the item's display and analysis widgets to the front and returns the display, or null. An
// item without a displayable set, or no item at all, still passes through: the display actions are
// disabled, a null display is selected, and the histogram and line profile marks are cleared.
CDisplay* CKivoCaptureController::SelectDisplayable(CModelItem* item)
{
    kivocapture& w = m_d->mainWindow;
    const std::shared_ptr<CDisplayableItem> set = item ? item->GetDisplayableItem() : nullptr;
    CDisplay* display = set ? set->GetDisplay() : nullptr;
    // Without a display these three marks keep their last values; the actions are disabled just
    // below instead.
    if (display) {
        w.SetFullScreenChecked(display->IsFullScreen());
        w.SetFitToDisplayChecked(display->IsFitToDisplay());
        w.SetKeepSquarePixelsChecked(display->IsKeepSquarePixels());
    }
    w.EnableDisplayActions(display != nullptr, m_d->acceleration3D);
    if (set) {
        w.SelectHistogram(set->GetHistogramWidget());
        w.SelectLineProfile(set->GetLineProfileWidget());
    }
    w.SelectDisplay(display);
    // The set may exist without a display, so these marks depend on the set and its controllers,
    // not on the display.
    w.SetHistogramChecked(set && set->GetHistogramController()->IsEnabled());
    w.SetLineProfileChecked(set && set->GetLineProfileController()->IsEnabled());
    return display;
}

// A null item skips the selection and pane changes, but the action states are still set, with no
// display.
void CKivoCaptureController::OnFileSelected(CFileItem* item)
{
    RunHandler(
        "Error attempting to select file", [&] { return m_d->model.GetItemName(item); },
        [&] {
            kivocapture& w = m_d->mainWindow;
            const CDisplay* display = nullptr;
            if (item) {
                w.SelectTreeIndex(m_d->proxy.mapFromSource(item->index()));
                ResetFeatureBrowserPane();
                display = SelectDisplayable(item);
                w.SetLiveChecked(false);
                w.SetSnapChecked(false);
            }
            // SelectDisplayable has set the histogram and line profile marks, which this call does
            // not touch; both calls are needed for a complete state.
            SetImageRowActions(display, true);
        });
}

// Shared by file rows and sequence rows, which have no device to connect or run. The flag picks
// the difference: true enables closing the file and saving one image, false enables saving the
// sequence. The display may be null and then counts as not disabled.
void CKivoCaptureController::SetImageRowActions(const CDisplay* display, bool file)
{
    kivocapture& w = m_d->mainWindow;
    w.EnableConnect(false);
    w.SetConnectChecked(false);
    w.EnableLive(false);
    w.SetLiveChecked(false);
    w.EnableSnap(false);
    w.SetSnapChecked(false);
    w.EnableSoftwareTrigger(false);
    w.EnableHistogram(true);
    w.EnableLineProfile(true);
    w.EnableBufferCount(false);
    w.EnableConfigurationActions(false);
    w.EnableCloseFile(file);
    w.EnableSaveImage(file);
    w.EnableSaveImageSequence(!file);
    w.EnableIOEditor(false);
    w.SetDisplayDisableChecked(display && display->IsDisplayDisabled());
}

void CKivoCaptureController::OnGenTLOtherSelected(CGenTLItem* item)
{
    RunHandler(
        "Error attempting to select Item", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (item)
                m_d->mainWindow.SelectTreeIndex(m_d->proxy.mapFromSource(item->index()));
            ResetFeatureBrowserPane();
            DisableAcquisitionActions();
        });
}

void CKivoCaptureController::OnItemOtherSelected()
{
    RunHandler("Error attempting to select Item", [&] {
        ResetFeatureBrowserPane();
        DisableAcquisitionActions();
    });
}

// The tree shows the proxy's rows, while the model knows its own, so the index is mapped to the
// source first. The selection handlers map the other way when they move the tree to an item.
void CKivoCaptureController::OnTreeViewPressed(const QModelIndex& index)
{
    RunHandler(
        "Error attempting to select image source",
        [&] { return m_d->model.GetItemNameFromIndex(m_d->proxy.mapToSource(index)); },
        [&] { m_d->model.SelectIndex(m_d->proxy.mapToSource(index)); });
}

// The item is looked up before RunHandler because both callables use it. A widget without an item
// leaves the selection as it is.
void CKivoCaptureController::OnWidgetSelected(QObject* widget)
{
    QStandardItem* item = GetGuiItem(widget);
    RunHandler(
        "Error attempting to select image source", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (item)
                m_d->model.SelectItem(item);
        });
}

void CKivoCaptureController::OnDisplayClosed(QObject* widget)
{
    QStandardItem* item = GetGuiItem(widget);
    RunHandler(
        "Error attempting to close image source", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (!item)
                return;
            // CloseImageSource takes no argument, so the row whose window was closed has to be the
            // selected one before it is called.
            m_d->model.SelectItem(item);
            // Read before the close, since a file or sequence item may no longer exist afterwards.
            // A stream row outlives the close and is selected again.
            const bool stream = item->type() == ModelItemTypeStream;
            CloseImageSource();
            // A closed file or sequence row is gone: the first selectable row is looked up after the
            // close, so that it cannot be the row just closed.
            m_d->model.SelectItem(stream ? item : m_d->model.GetFirstSelectableItem());
        });
}

// Puts the placeholders into all three panes together, so that no browser, command line or events
// page of an earlier row stays behind under the neutral title.
void CKivoCaptureController::ResetFeatureBrowserPane()
{
    kivocapture& w = m_d->mainWindow;
    w.SelectBrowserWidgets(w.GetFeatureBrowserPlaceholder(), w.GetCommandLinePlaceholder(),
                           w.GetEventsPlaceholder());
    w.SetFeatureBrowserTitle("Feature Browser");
}

// The common base for rows that cannot acquire. A caller that wants an action enabled has to do so
// after this call.
void CKivoCaptureController::DisableAcquisitionActions()
{
    kivocapture& w = m_d->mainWindow;
    w.EnableConnect(false);
    w.SetConnectChecked(false);
    w.EnableLive(false);
    w.EnableSnap(false);
    w.EnableSoftwareTrigger(false);
    w.EnableHistogram(false);
    w.EnableLineProfile(false);
    w.EnableBufferCount(false);
    w.EnableConfigurationActions(false);
    w.EnableCloseFile(false);
    w.EnableSaveImage(false);
    w.EnableSaveImageSequence(false);
    w.EnableIOEditor(false);
    w.SetDisplayDisableChecked(false);
    w.EnableDisplayActions(false, true);
}
