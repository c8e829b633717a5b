// Tabs of feature browsers over a GenTL module chain, and the grabber-camera synchronisation.
#include "controllers/GenICamFeatureBrowserController.h"

#include "controllers/FeatureBrowserController.h"
#include "views/FeatureBrowserView.h"

#include "ReportError.h"

#include <QTabWidget>

// Collects one feature browser per added node map and shows their views as tabs of a widget
// created here. AddNodeMap fills the list and keeps the grabber's and camera's node maps, which
// StartAutoUpdaters passes on once the pending count is zero. Tabs appear only when
// EnableShowAllBrowsers rebuilds them from that list, so it has to run after the node maps are
// added. Whoever holds the tab widget may destroy it first; ViewDestroyed then nulls the shared
// pointer.
CGenICamFeatureBrowserController::CGenICamFeatureBrowserController(QObject* parent)
    : QObject(parent), m_tabWidget(new QTabWidget())
{
    // Direct, so the pointer is already null when the widget's deletion returns and the destructor
    // cannot delete it a second time.
    connect(m_tabWidget, &QObject::destroyed, this, &CGenICamFeatureBrowserController::ViewDestroyed,
            Qt::DirectConnection);
}

CGenICamFeatureBrowserController::~CGenICamFeatureBrowserController()
{
    delete m_tabWidget; // clears m_tabWidget through ViewDestroyed
    m_tabWidget = nullptr;
    // Each browser closes its editor (giving up the node map's lock) and stops its refresh thread.
    m_browsers.clear();
    m_autoUpdaters.Remove();
}

QIcon CGenICamFeatureBrowserController::IconOf(GenTLModuleType type)
{
    switch (type) {
    case GenTLModuleType_System:
        return QIcon(":/kivocapture/kc_File-cti");
    case GenTLModuleType_Interface:
    case GenTLModuleType_Device:
        return QIcon(":/kivocapture/kc_FG-Green");
    case GenTLModuleType_Stream:
        return QIcon(":/kivocapture/kc_Stream");
    case GenTLModuleType_RemoteDevice:
        return QIcon(":/kivocapture/kc_Camera");
    }
    return QIcon();
}

QString CGenICamFeatureBrowserController::TabLabel(GenTLModuleType type, bool showAll)
{
    // The friendly names belong to the reduced view; with showAll the same device tab carries its
    // module type's name.
    if (!showAll && type == GenTLModuleType_Device)
        return tr("Frame Grabber");
    if (!showAll && type == GenTLModuleType_RemoteDevice)
        return tr("Camera");
    return QString::fromUtf8(ToString(type));
}

void CGenICamFeatureBrowserController::AddNodeMap(GenTLModuleType type, const char* name,
                                                  GenApi::CNodeMapRef nodeMap)
{
    // A std::string must not be built from null, so a missing name becomes an empty one.
    const std::string moduleName = name ? name : "";
    if (type == GenTLModuleType_Device) {
        m_grabberName = moduleName;
        m_grabberMap = nodeMap;
        --m_pendingNodeMaps;
    } else if (type == GenTLModuleType_RemoteDevice) {
        m_cameraName = moduleName;
        m_cameraMap = nodeMap;
        --m_pendingNodeMaps;
    }
    auto browser = std::make_shared<CFeatureBrowserController>(moduleName, nodeMap, true);
    // Connected before the push below, which moves the pointer out and leaves browser empty.
    connect(browser.get(), &CFeatureBrowserController::RequestFeatureBrowserContextMenu, this,
            &CGenICamFeatureBrowserController::RequestGenICamFeatureBrowserContextMenu);
    m_browsers.push_back({type, IconOf(type), std::move(browser)});
}

void CGenICamFeatureBrowserController::StartAutoUpdaters()
{
    // The count starts at 2; with only the grabber added it is 1 and nothing is installed.
    if (m_pendingNodeMaps != 0)
        return;
    m_autoUpdaters.Install(m_grabberMap, m_cameraMap, m_grabberName, m_cameraName);
}

void CGenICamFeatureBrowserController::EnableShowAllBrowsers(bool enable)
{
    if (!m_tabWidget)
        return;
    // Takes the pages out without deleting them, so the same views can be added again below.
    m_tabWidget->clear();
    // Tabs follow the order of the AddNodeMap calls; a chain of system, interface, device, camera
    // and stream gives up to five tabs, or two when enable is false.
    for (const BrowserEntry& entry : m_browsers) {
        if (!enable && entry.type != GenTLModuleType_Device && entry.type != GenTLModuleType_RemoteDevice)
            continue;
        if (CFeatureBrowserView* view = entry.browser->GetView())
            m_tabWidget->addTab(view, entry.icon, TabLabel(entry.type, enable));
    }
}

void CGenICamFeatureBrowserController::ViewDestroyed(QObject* object)
{
    if (object != m_tabWidget)
        ReportQualifiedError(CQualifiedError(
            "Internal error: QObject being destroyed does not match the View.", "", ErrorSeverity::Error));
    m_tabWidget = nullptr;
}
