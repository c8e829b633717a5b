// The central controller's context menus (tree, console, display, feature browser, movie player),
// the camera description command, the hexadecimal pixel values and the about dialog.
#include "controller/KivoCaptureControllerImpl.h"

#include "About/AboutDialogController.h"

#include "controllers/FeatureBrowserController.h"
#include "views/FeatureBrowserView.h"

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemInterface.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ModelItemType.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"

#include <vh_file_save.h>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The open device behind the selected stream or device row; null when it is not open.
std::shared_ptr<CDeviceW> SelectedOpenDevice(CGenTLModel& model)
{
    // A selected stream is resolved through its own device, and the selected device is asked only
    // when no stream is selected. Either lookup may come back null, and the result is then null as
    // well, so callers have to test it.
    CGenTLItemStream* stream = model.GetSelectedStream();
    CGenTLItemDevice* device = stream ? stream->GetDevice() : model.GetSelectedDevice();
    return device ? device->GetDevice() : nullptr;
}

} // namespace

// Builds the menu afresh on each request from the type of the selected row. The actions taken from
// the form are shared with the main window, so they appear here with the enabled and checked state
// the selection handlers gave them; the menu does not own them and leaves them alive when it goes
// out of scope.
void CKivoCaptureController::OnTreeViewContextMenu(const QPoint& pos)
{
    CImpl& d = *m_d;
    QMenu menu;
    menu.addAction(d.Form().actionRefresh_Device_List);
    menu.addAction(d.Form().actionShowfullHwModel);
    if (QStandardItem* selected = d.model.GetSelectedItem()) {
        menu.addSeparator();
        const int kind = selected->type();
        if (kind == ModelItemTypeDevice || kind == ModelItemTypeStream) {
            menu.addAction(d.Form().actionConnect);
            CGenTLItemDevice* device = d.model.GetSelectedDevice();
            CGenTLItemStream* stream = d.model.GetSelectedStream();
            // Either the device or the stream being open is enough, since the selected row may be
            // of either type. The configuration entries and the XML entry are left out of the menu
            // otherwise.
            const bool open = (device && device->IsOpen()) || (stream && stream->IsOpen());
            if (open) {
                menu.addAction(d.Form().actionSaveConfiguration);
                menu.addAction(d.Form().actionLoadConfiguration);
                menu.addAction("Save Camera XML", this, &CKivoCaptureController::SaveCameraXml);
            }
        } else if (kind == ModelItemTypeFile) {
            menu.addAction(d.Form().actionCloseFile);
        } else if (kind == ModelItemTypeInterface) {
            auto* iface = dynamic_cast<CGenTLItemInterface*>(selected);
            // The cast gives null for a row that carries the interface type but is another class,
            // so the mismatch is asked only of a real interface item. Flash programming is offered
            // here just for an interface that reports a mismatch.
            if (iface && iface->HasFirmwareMismatch())
                menu.addAction(d.Form().actionFlashProgramming);
        }
    }
    QTreeView* tree = d.Form().treeView;
    menu.exec(tree->mapToGlobal(pos));
}

// The sender arrives as a plain QObject and is cast back to its controller; a null or foreign
// object ends the handler without a menu.
void CKivoCaptureController::OnShowConsoleContextMenu(QObject* object, const QPoint& pos)
{
    auto* console = qobject_cast<CConsoleController*>(object);
    if (!console)
        return;
    QMenu menu;
    menu.addAction("Clear", console, &CConsoleController::ClearContent);
    menu.addAction("Copy to Clipboard", console, &CConsoleController::CopyToClipboard);
    QTableView* table = console->GetTableView();
    if (!table)
        return;
    // The header's height is added because the position is mapped from the whole table, header
    // included. With a header 24 pixels high, a request at y = 10 opens the menu at y = 34 of the
    // table; a hidden header adds nothing.
    QPoint at = pos;
    if (table->horizontalHeader()->isVisible())
        at.ry() += table->horizontalHeader()->height();
    menu.exec(table->mapToGlobal(at));
}

// Asks for the file name first, then reads the description, then writes. Failures are thrown as
// runtime_error from the body handed to RunHandler, next to the callable that names the device.
void CKivoCaptureController::SaveCameraXml()
{
    RunHandler(
        "Error saving camera XML", [&] { return m_d->model.GetCurrentDeviceName(); },
        [&] {
            const QString name = QFileDialog::getSaveFileName(
                &m_d->mainWindow, "Save Camera XML ...",
                ExistingStart(QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0)),
                "*.xml");
            // A cancelled dialog returns an empty name, which ends the command quietly and is no
            // error.
            if (name.isEmpty())
                return;
            // The description is read whole before the file is touched: an unreadable camera leaves
            // the operator's file as it was.
            std::shared_ptr<CDeviceW> device = SelectedOpenDevice(m_d->model);
            // The device is looked up after the dialog has closed, because the selection can
            // change while the dialog runs its event loop. Holding the shared pointer keeps the
            // device object alive through the reading and the write.
            if (!device)
                throw std::runtime_error("No open device is selected.");
            device->GetRemoteDeviceNodemap();
            CGenTLPort* port = device->GetDevice()->GetRDevPort();
            const std::string text = port ? port->GetDescriptionText() : std::string();
            // A missing port and an empty description end up here alike, before SaveWhole is
            // reached.
            if (text.empty())
                throw std::runtime_error("The camera gave no description.");
            // Saved whole or not at all (Qt's own save can take a write that failed at its close for
            // a whole file): the operator's earlier file stays otherwise.
            if (!vhfile::SaveWhole(QFile::encodeName(name).toStdString(), text.data(), text.size()))
                throw std::runtime_error("Could not save " + name.toStdString() + ": " +
                                         std::strerror(errno));
        });
}

// Only stores the flag; nothing is redrawn from here.
void CKivoCaptureController::SetEnableHexPixelValues(bool on)
{
    m_d->hexPixelValues = on;
}

void CKivoCaptureController::OnAboutDialog()
{
    m_d->about->ShowDialog();
}

void CKivoCaptureController::OnShowDisplayContextMenu(QWidget* widget, const QPoint& pos)
{
    if (!widget)
        return;
    CImpl& d = *m_d;
    Ui_kivocaptureClass& f = d.Form();
    QMenu menu;
    // Type 0 is that of a plain QStandardItem and stands here for no selection, so the code below
    // needs no separate null test.
    const int kind = d.model.GetSelectedItem() ? d.model.GetSelectedItem()->type() : 0;
    if (kind == ModelItemTypeStream) {
        menu.addAction(f.actionLive);
        menu.addAction(f.actionSnap);
        menu.addAction(f.actionSoftware_Trigger);
        menu.addSeparator();
        menu.addAction(f.actionSaveImage);
    } else if (kind == ModelItemTypeImageSequence) {
        menu.addAction(f.actionSaveImageSequence);
    } else if (kind == ModelItemTypeFile) {
        menu.addAction(f.actionSaveImage);
    }
    // When no branch above added an entry, this separator comes first in the menu. QMenu hides
    // leading separators by default, so no special case is needed.
    menu.addSeparator();
    menu.addAction(f.actionHistogram);
    menu.addAction(f.actionLineProfile);
    menu.addSeparator();
    menu.addAction(f.actionZoomIn);
    menu.addAction(f.actionZoomOut);
    menu.addAction(f.actionFitToDisplay);
    menu.addAction(f.actionZoomReset);
    menu.addSeparator();
    menu.addAction(f.actionFullScreen);
    menu.addAction(f.actionHexPixelValues);
    menu.exec(widget->mapToGlobal(pos));
}

// Combines three sources of entries: actions of the form, slots of the view, and actions the
// browser's controller keeps. The view is needed for the slots and for the position, so without a
// controller or a view no menu is shown.
void CKivoCaptureController::OnShowGenICamFeatureBrowserContextMenu(QObject* browser, const QPoint& pos)
{
    auto* controller = qobject_cast<CFeatureBrowserController*>(browser);
    CFeatureBrowserView* view = controller ? controller->GetView() : nullptr;
    if (!view)
        return;
    Ui_kivocaptureClass& f = m_d->Form();
    QMenu menu;
    menu.addAction(f.actionSaveConfiguration);
    menu.addAction(f.actionLoadConfiguration);
    menu.addSeparator();
    menu.addAction("Refresh Features", view, &CFeatureBrowserView::RefreshClicked);
    menu.addAction("Force Refresh", view, &CFeatureBrowserView::ForceRefreshClicked);
    menu.addAction(f.actionIOEditor);
    menu.addSeparator();
    menu.addAction(controller->GetDebugInfoAction());
    menu.addSeparator();
    // The group's own actions are added, not copies, so the choice made here is the same state the
    // controller holds.
    menu.addActions(controller->GetVisibilityActions()->actions());
    menu.addSeparator();
    menu.addAction(f.actionSimpleFeatureBrowser);
    QTreeView* tree = view->GetTreeView();
    QPoint at = pos;
    if (tree->header()->isVisible())
        at.ry() += tree->header()->height();
    menu.exec(tree->mapToGlobal(at));
}

// The widget is used just to place the menu; the saving itself goes through the form's shared
// action.
void CKivoCaptureController::OnShowMediaPlayerContextMenu(QWidget* widget, const QPoint& pos)
{
    if (!widget)
        return;
    QMenu menu;
    menu.addAction(m_d->Form().actionSaveImageSequence);
    menu.exec(widget->mapToGlobal(pos));
}
