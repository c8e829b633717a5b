// The browser object: the controller's tabs in a dialog centred over the host's window.
#include "CKivoBrowser.h"

#include "CDialog.h"
#include "Guarded.h"

#include "QWinWidget.h"
#include "controllers/GenICamFeatureBrowserController.h"

#include <QTabWidget>

// Ties three parts together: a wrapper around the host's native window, the controller, and a
// dialog owned by the wrapper that shows the controller's widget. Once Close has given up the
// controller or the dialog has deleted itself, the calls that need them do nothing.
CKivoBrowser::CKivoBrowser(Window hostWindow)
    : m_hostWindow(hostWindow), m_hostWidget(std::make_unique<QWinWidget>(static_cast<WId>(hostWindow))),
      m_controller(std::make_unique<CGenICamFeatureBrowserController>(nullptr))
{
    // The dialog belongs to the wrapper, which the destructor deletes; the tab widget to the dialog.
    m_dialog = new CDialog(m_controller->GetWidget(), m_hostWidget.get());
    connect(m_dialog, &CDialog::ClosedClicked, this, &CKivoBrowser::OnClosedClicked);
    m_hostWidget->center();
}

CKivoBrowser::~CKivoBrowser()
{
    // The controller goes first: resetting the wrapper deletes the dialog and, with it, the
    // controller's widget.
    m_controller.reset();
    m_hostWidget.reset();
}

void CKivoBrowser::AddNodeMap(int moduleKind, const char* name, GenApi::CNodeMapRef nodeMap)
{
    Guarded("Failed adding node map", [&] {
        if (!m_controller)
            return;
        // Checked before the cast; Guarded reports the throw, so kind 5 adds no tab while 4, the
        // remote device, passes.
        if (moduleKind < GenTLModuleType_System || moduleKind > GenTLModuleType_RemoteDevice)
            throw std::invalid_argument("Invalid GenTL module type " + std::to_string(moduleKind) + ".");
        m_controller->AddNodeMap(static_cast<GenTLModuleType>(moduleKind), name, nodeMap);
        m_controller->EnableShowAllBrowsers(true);
    });
}

void CKivoBrowser::StartAutoUpdaters()
{
    Guarded("Failed starting auto-updaters", [&] {
        if (m_controller)
            m_controller->StartAutoUpdaters();
    });
}

void CKivoBrowser::Show()
{
    Guarded("Failed showing feature browser", [&] {
        if (!m_dialog)
            return;
        // From here on a close also deletes the dialog, which nulls m_dialog and turns a later
        // Show into a no-op.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->show();
    });
}

void CKivoBrowser::SetModal(bool modal)
{
    Guarded("Failed setting modal", [&] {
        if (m_dialog)
            m_dialog->setModal(modal);
    });
}

void CKivoBrowser::SetCloseCallback(KivoBrowserCloseCallback callback, void* userData)
{
    m_closeCallback = callback;
    m_closeUserData = userData;
}

void CKivoBrowser::Close()
{
    if (m_dialog) {
        // Disconnected first because closeEvent emits ClosedClicked, which would call the host
        // back during its own KivoBrowser_Destroy.
        disconnect(m_dialog, &CDialog::ClosedClicked, this, &CKivoBrowser::OnClosedClicked);
        m_dialog->close();
    }
    // Not left to the destructor, which runs only on a later event loop pass or in
    // KivoBrowser_DestroyQApp; until then auto-updaters could still write into the host's node
    // maps.
    m_controller.reset();
}

void CKivoBrowser::OnClosedClicked()
{
    if (m_closeCallback)
        m_closeCallback(m_closeUserData, 0, 0);
}
