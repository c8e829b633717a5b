// The central controller's handlers of device connection, the device list, the I/O editor and the
// software trigger.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/FileItem.h"
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ModelItemType.h"
#include "IoEditor/StrixonIoController.h"

#include "Device.h"
#include "DeviceW.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The wait cursor for the life of a command, restored on every path.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each push here needs exactly one pop. Commands may
    // nest: when the inner one ends, the outer one's cursor shows again.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop a second time for a single push and take away a cursor set by someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// The override cursor taken away while a question is asked, and put back afterwards.
SavedCursor::SavedCursor()
{
    if (const QCursor* current = QApplication::overrideCursor()) {
        // Copied before the restore, which pops the stack and destroys the cursor that current
        // points to.
        m_cursor = *current;
        QApplication::restoreOverrideCursor();
    }
}

SavedCursor::~SavedCursor()
{
    QApplication::setOverrideCursor(m_cursor);
}

void CKivoCaptureController::OnConnect(bool on)
{
    if (on)
        Connect();
    else
        Disconnect();
}

void CKivoCaptureController::Connect()
{
    RunHandler("Error attempting to open image source while connecting.", [&] {
        // Lives inside the body, so the cursor is restored as soon as the body is left, by an
        // exception too.
        WaitCursor cursor;
        m_d->model.OpenDevice();
    });
}

void CKivoCaptureController::Disconnect()
{
    RunHandler("Error attempting to open image source while disconnecting", [&] {
        WaitCursor cursor;
        // Remembered before closing, since the selection can move meanwhile: OnGenTLItemClosed
        // selects the item that was closed.
        QStandardItem* selected = m_d->model.GetSelectedItem();
        CloseImageSource();
        m_d->model.SelectItem(selected);
    });
}

// Works on the current selection. A selected file is closed and that ends it; otherwise an open
// stream is stopped first, and the selected item is then closed whether or not there was a stream
// to stop.
void CKivoCaptureController::CloseImageSource()
{
    CGenTLModel& model = m_d->model;
    if (CFileItem* file = model.GetSelectedFile()) {
        model.CloseFile(file);
        return;
    }
    CGenTLItemStream* stream = model.GetSelectedStream();
    if (stream && stream->IsOpen()) {
        // Through the model, so that the actions learn of the stop; a stream that will not stop is
        // still closed.
        try {
            model.Stop();
        } catch (...) {
            std::string source;
            // For a stream without a device the source stays empty, and the failed stop is still
            // reported.
            if (CGenTLItemDevice* device = stream->GetDevice())
                source = device->GetDisplayName();
            Report(QualifyCurrentException("Error while attempting to stop acquisition.", "Unknown Error.",
                                           source));
        }
    }
    model.CloseSelectedItem();
}

void CKivoCaptureController::OnUncheckConnectButton()
{
    m_d->mainWindow.SetConnectChecked(false);
}

void CKivoCaptureController::OnGenTLDeviceOpened(CGenTLItemDevice* device)
{
    RunHandler(
        "Error attempting to open image source after openning the device.",
        [&] { return m_d->model.GetItemName(device); },
        [&] {
            const QString name = QString::fromStdString(m_d->model.GetItemName(device));
            AddFeatureBrowser(device);
            m_d->mainWindow.SetFeatureBrowserTitle(name);
            m_d->model.SelectItem(device);
        });
}

void CKivoCaptureController::OnGenTLItemAboutToClose(CGenTLItem* item)
{
    RunHandler(
        "Error attempting to open image source while preparing to disconnect.",
        [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (!item)
                return;
            // I/O editors are kept per device, so for a stream the parent device is looked up. The
            // feature browser removed below is still the one of the item itself.
            CGenTLItem* deviceItem = item;
            if (item->type() == ModelItemTypeStream) {
                // The stream's windows leave the main window before the row releases them.
                RemoveDisplayable(item);
                deviceItem = m_d->model.GetParentDevice(item);
            }
            RemoveFeatureBrowser(item);
            if (!deviceItem || deviceItem->type() != ModelItemTypeDevice)
                return;
            // The type test above makes this cast valid; it also ends the handler when a stream
            // has no parent device.
            auto* device = static_cast<CGenTLItemDevice*>(deviceItem);
            auto editor = m_d->ioEditors.find(device);
            // Closing only starts the removal: the view is deleted, the editor follows, and its
            // destroyed handler from OnOpenIOEditor erases the map entry. Erasing the entry here
            // as well would make that handler report a warning.
            if (editor != m_d->ioEditors.end() && editor->second && editor->second->GetView())
                editor->second->GetView()->close();
        });
}

void CKivoCaptureController::OnGenTLItemClosed(CGenTLItem* item)
{
    RunHandler(
        "Error disconnecting from image source", [&] { return m_d->model.GetCurrentDeviceName(); },
        [&] {
            ResetFeatureBrowserPane();
            m_d->model.SelectItem(item);
            const std::string name = m_d->model.GetItemName(item);
            // The counterpart of the "Connected to" record in OnGenTLStreamOpened: a notice with
            // severity Information, not a failure.
            Report(CQualifiedError("Disconnected from " + name, "", ErrorSeverity::Information, name));
        });
}

void CKivoCaptureController::OnModelChanged()
{
    m_d->proxy.sort(0, Qt::AscendingOrder);
    m_d->mainWindow.ExpandTree();
    // An existing selection is kept; only an empty one falls back to the first selectable row.
    if (!m_d->model.GetSelectedItem())
        m_d->model.SelectItem(m_d->model.GetFirstSelectableItem());
}

// The answer goes back through the reference, so the signal has to be connected directly: the
// sender reads result once the box has been closed.
void CKivoCaptureController::OnFirmwareWarning(QString title, QString text, int& result)
{
    SavedCursor cursor;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, &m_d->mainWindow);
    // Plain Y and N answer the question, without the Alt key that a mnemonic would need.
    box.button(QMessageBox::Yes)->setShortcut(QKeySequence(Qt::Key_Y));
    box.button(QMessageBox::No)->setShortcut(QKeySequence(Qt::Key_N));
    // Either QMessageBox::Yes or QMessageBox::No. Escape or closing the box counts as No, the only
    // button with a rejecting role.
    result = box.exec();
}

void CKivoCaptureController::OnRefreshDeviceList()
{
    RunHandler("Error attempting to refresh list of Devices", [&] {
        std::lock_guard<std::mutex> lock(m_d->autoRefreshLock);
        // While the automatic refresh is on, its timer drives the refreshes and a manual request
        // does nothing.
        if (m_d->autoRefreshEnabled)
            return;
        // Off while the manual refresh runs; OnRefreshModelDone switches it on again.
        m_d->mainWindow.EnableAutoRefresh(false);
        m_d->model.Refresh();
        m_d->model.ShowRefreshItem();
    });
}

void CKivoCaptureController::OnAutoRefreshDeviceList(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_d->autoRefreshLock);
        m_d->autoRefreshEnabled = on;
    }
    if (on) {
        m_d->mainWindow.EnableRefresh(false);
        // Takes the lock itself: it is not held across the call.
        OnRefreshModelDone();
    } else {
        std::lock_guard<std::mutex> lock(m_d->autoRefreshLock);
        // With an automatic refresh still running the action stays off. OnRefreshModelDone enables
        // it later, when it finds autoRefreshEnabled false.
        if (!m_d->autoRefreshRunning)
            m_d->mainWindow.EnableRefresh(true);
    }
}

void CKivoCaptureController::OnAutoRefreshTimer()
{
    RunHandler("Error attempting to refresh list of Devices", [&] {
        std::lock_guard<std::mutex> lock(m_d->autoRefreshLock);
        m_d->autoRefreshTimer.stop();
        // Tested again because the mode may have been switched off since the timer was started. In
        // that case nothing restarts the timer and the cycle ends here.
        if (m_d->autoRefreshEnabled) {
            m_d->autoRefreshRunning = true;
            m_d->model.Refresh();
        }
    });
}

void CKivoCaptureController::OnRefreshingModel()
{
    m_d->mainWindow.EnableRefresh(false);
}

// Closes the refresh cycle: the timer starts a refresh, and its end starts the timer again. The
// pause of 1000 is thus counted from the end of one refresh to the start of the next, so a slow
// refresh never overlaps its successor. OnAutoRefreshDeviceList also calls this to start the
// cycle, so the first automatic refresh comes after one pause.
void CKivoCaptureController::OnRefreshModelDone()
{
    RunHandler("Error attempting to refresh list of Devices", [&] {
        {
            std::lock_guard<std::mutex> lock(m_d->autoRefreshLock);
            m_d->autoRefreshRunning = false;
            m_d->mainWindow.EnableAutoRefresh(true);
            if (m_d->autoRefreshEnabled)
                m_d->autoRefreshTimer.start(1000);
            else
                m_d->mainWindow.EnableRefresh(true);
        }
        // Selecting runs the selection handlers: not under the lock.
        if (!m_d->model.GetSelectedItem())
            m_d->model.SelectItem(m_d->model.GetFirstSelectableItem());
    });
}

void CKivoCaptureController::OnTreeViewFull(bool full)
{
    CGenTLModel& model = m_d->model;
    // The row to select afterwards is settled before the tree is switched. Rows other than devices
    // and systems are kept, and with no selection next stays null.
    QStandardItem* next = model.GetSelectedItem();
    if (next && next->type() == ModelItemTypeDevice) {
        next = model.GetParentDevice(next);
    } else if (next && next->type() == ModelItemTypeSystem) {
        // child(0) is null for a system without children. Such a system, or one whose first child
        // is not an interface, gives way to the first selectable row.
        QStandardItem* first = next->child(0);
        next = first && first->type() == ModelItemTypeInterface ? first : model.GetFirstSelectableItem();
    }
    model.SetShowFullHardwareModel(full);
    m_d->mainWindow.ExpandTree();
    model.SelectItem(next);
}

void CKivoCaptureController::OnOpenIOEditor()
{
    RunHandler(
        "Failed opening I/O editor", [&] { return m_d->model.GetCurrentDeviceName(); },
        [&] {
            CGenTLItemStream* stream = m_d->model.GetSelectedStream();
            if (!stream || !stream->GetDevice())
                return;
            CGenTLItemDevice* device = stream->GetDevice();
            // One editor per device: a second request does nothing until the first editor's entry
            // has been erased.
            if (m_d->ioEditors.count(device))
                return;
            std::shared_ptr<CDeviceW> opened = device->GetDevice();
            if (!opened)
                return;
            auto* editor = new CStrixonIoController(opened->GetDeviceNodemap(), &m_d->mainWindow);
            m_d->ioEditors[device] = editor;
            CImpl* d = m_d.get();
            // Keeps the map in step with the editor's life, however the editor comes to be
            // deleted. The handler uses device only as a key and never reads through it.
            connect(editor, &QObject::destroyed, this, [d, device](QObject* gone) {
                if (!gone)
                    return;
                if (d->ioEditors.erase(device) == 0)
                    Report(CQualifiedError("Failed removing Strixon IO Editor from map", "",
                                           ErrorSeverity::Warning));
            });
            QWidget* view = editor->GetView();
            // The view's end takes the editor with it. deleteLater puts the deletion off until
            // control is back in the event loop, outside the view's destructor.
            connect(view, &QObject::destroyed, editor, &QObject::deleteLater);
            // Without this, closing would only hide the view: the editor and its map entry would
            // remain, and the check above would refuse to open another for this device.
            view->setAttribute(Qt::WA_DeleteOnClose);
            view->setWindowTitle(QString::fromStdString(m_d->model.GetWindowTitle(stream)));
            view->show();
        });
}

void CKivoCaptureController::OnSoftwareTrigger()
{
    RunHandler("Error attempting to send software trigger", [&] { m_d->model.SoftwareTrigger(); });
}
