// The feature browsers of one opened GenTL module chain (system, interface, device, camera,
// stream) as the tabs of one tab widget, and the synchronisation of the frame grabber with its
// camera.
#pragma once

#include "autoupdate/AutoUpdaters.h"
#include "common/GenTLModuleType.h"

#include <GenApi/GenApi.h>

#include <QIcon>
#include <QObject>
#include <QPoint>

#include <memory>
#include <string>
#include <vector>

class CFeatureBrowserController;
class QTabWidget;

class CGenICamFeatureBrowserController : public QObject {
    Q_OBJECT

public:
    explicit CGenICamFeatureBrowserController(QObject* parent = nullptr);
    // Deletes the tab widget (with it the views), then the browsers, and only then removes the
    // synchronisation, so no auto-updater outlives the node maps this controller keeps.
    ~CGenICamFeatureBrowserController() override;

    // One browser over the node map; it gets a tab at the next EnableShowAllBrowsers.
    void AddNodeMap(GenTLModuleType type, const char* name, GenApi::CNodeMapRef nodeMap);
    // Installs the synchronisation once both the frame grabber's and the camera's node maps are
    // here; later calls do nothing.
    void StartAutoUpdaters();
    // Not owning; null once the tab widget was destroyed by its holder.
    QTabWidget* GetWidget() const { return m_tabWidget; }

    // For tests and tools.
    size_t BrowserCount() const { return m_browsers.size(); }
    CFeatureBrowserController* GetBrowser(size_t index) const { return m_browsers.at(index).browser.get(); }
    const CAutoUpdaters& GetAutoUpdaters() const { return m_autoUpdaters; }

    static QIcon IconOf(GenTLModuleType type);

signals:
    void RequestGenICamFeatureBrowserContextMenu(QObject* browser, const QPoint& position);

public slots:
    // Rebuilds the tabs: every browser when enable is true, else the frame grabber and the camera.
    void EnableShowAllBrowsers(bool enable);

private slots:
    void ViewDestroyed(QObject* object);

private:
    struct BrowserEntry {
        GenTLModuleType type;
        QIcon icon;
        std::shared_ptr<CFeatureBrowserController> browser;
    };
    static QString TabLabel(GenTLModuleType type, bool showAll);

    QTabWidget* m_tabWidget;
    std::vector<BrowserEntry> m_browsers;
    GenApi::CNodeMapRef m_grabberMap;
    GenApi::CNodeMapRef m_cameraMap;
    std::string m_grabberName;
    std::string m_cameraName;
    int32_t m_pendingNodeMaps = 2;
    CAutoUpdaters m_autoUpdaters;
};
