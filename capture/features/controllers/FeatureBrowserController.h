// One feature browser over one GenICam node map: the feature model, its filter, the browser view,
// the editing delegate and the worker thread that refreshes the features once or by polling.
#pragma once

#include "controllers/FeatureBrowserFilterModel.h"
#include "editors/FeatureDelegate.h"

#include <GenApi/GenApi.h>

#include <QActionGroup>
#include <QModelIndex>
#include <QObject>
#include <QPoint>

#include <memory>
#include <string>

class CFeatureBrowserModel;
class CFeatureBrowserView;
class CModelRefresh;
class QAction;
class QThread;

class CFeatureBrowserController : public QObject {
    Q_OBJECT

public:
    // startPolling: polling runs from the moment the worker thread starts.
    CFeatureBrowserController(std::string name, GenApi::CNodeMapRef nodeMap, bool startPolling);
    // Closes an open editor (it holds the node map's lock), stops the refresher and its thread.
    ~CFeatureBrowserController() override;

    // Not owning; null once the view was destroyed by its holder.
    CFeatureBrowserView* GetView() const { return m_view; }
    QAction* GetDebugInfoAction() const { return m_debugInfoAction.get(); }
    QActionGroup* GetVisibilityActions() { return &m_visibilityActions; }

    // For tests and tools: the parts the browser is made of.
    CFeatureBrowserModel* GetModel() const { return m_model.get(); }
    CFeatureBrowserFilterModel* GetFilterModel() { return &m_filterModel; }
    CFeatureDelegate* GetDelegate() { return &m_delegate; }
    CModelRefresh* GetRefresher() const { return m_refresher.get(); }

signals:
    void RequestFeatureBrowserContextMenu(QObject* browser, const QPoint& position);

protected slots:
    void OnIndexSelected(const QModelIndex& index);
    void OnVisibilityChanged(int v);
    void OnBeginnerTriggered(bool checked);
    void OnExpertTriggered(bool checked);
    void OnGuruTriggered(bool checked);
    void OnInvisibleTriggered(bool checked);
    void ViewDestroyed(QObject* object);
    void OnToggleCollapseExpand();
    void OnPolling(bool enable);
    void OnRefresh();
    void OnForceRefresh();
    void OnToggleDebugInfo(bool checked);
    void OnContextMenuRequested(const QPoint& position);

private:
    void SelectVisibility(int level);

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<CFeatureBrowserModel> m_model;
    CFeatureBrowserFilterModel m_filterModel;
    CFeatureBrowserView* m_view = nullptr;
    CFeatureDelegate m_delegate;
    std::unique_ptr<CModelRefresh> m_refresher;
    bool m_expanded = false;
    QActionGroup m_visibilityActions{nullptr};
    std::unique_ptr<QAction> m_debugInfoAction;
};
