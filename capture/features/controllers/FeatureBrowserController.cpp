// The feature browser controller: wiring of model, filter, view and delegate, the worker thread
// and the orderly shutdown.
#include "controllers/FeatureBrowserController.h"

#include "controllers/ModelRefresh.h"
#include "model/FeatureBrowserModel.h"
#include "model/FeatureItemTypes.h"
#include "views/FeatureBrowserView.h"

#include "ReportError.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QThread>
#include <QTreeView>

namespace {

// Connects a node map's feature model, through a filter proxy, to a tree view with an editing
// delegate, and leaves refreshing to an object that lives on a worker thread. Signals from the
// view and the menu actions arrive at the controller's slots, which act on the filter, the model
// or the refresher. The view can be destroyed by its holder before the controller, so the slots
// test m_view before using it. Shutdown has a fixed order: editor, refresher and thread, view,
// model.
constexpr int kPollingPeriodMs = 1000;

} // namespace

CFeatureBrowserController::CFeatureBrowserController(std::string name, GenApi::CNodeMapRef nodeMap,
                                                     bool startPolling)
    : m_thread(std::make_unique<QThread>()), m_model(std::make_unique<CFeatureBrowserModel>(name, nodeMap)),
      m_view(new CFeatureBrowserView()),
      m_refresher(std::make_unique<CModelRefresh>(m_model.get(), kPollingPeriodMs))
{
    // From here on, Start and OneShot invoked through AutoConnection run on the worker thread. The
    // move comes before the thread starts.
    m_refresher->moveToThread(m_thread.get());
    connect(m_refresher.get(), &CModelRefresh::Finished, m_view, &CFeatureBrowserView::OnPollingStopped);
    connect(m_refresher.get(), &CModelRefresh::Started, m_view, &CFeatureBrowserView::OnPollingStarted);
    // Runs on the worker thread: with polling on, the loop runs inside the start notification and
    // the thread's event loop (queued refresh requests) begins once polling stops. With polling
    // off there is nothing to stop.
    if (startPolling)
        connect(
            m_thread.get(), &QThread::started, m_refresher.get(), [this] { OnPolling(true); },
            Qt::DirectConnection);
    // Started only after the connection above, because a started signal emitted earlier would be
    // lost and polling would not begin.
    m_thread->start(QThread::InheritPriority);

    m_model->ConnectItems();
    // Set before NodemapVisibilityLevelChanged is connected, so it does not call
    // OnVisibilityChanged. Index 0 agrees with the action checked initially below.
    m_view->SetVisibilityIndex(0);
    // A direct connection clears m_view during the view's destruction, leaving no moment in which
    // a slot could use a dangling pointer.
    connect(m_view, &QObject::destroyed, this, &CFeatureBrowserController::ViewDestroyed,
            Qt::DirectConnection);
    connect(m_view, &CFeatureBrowserView::IndexSelected, this, &CFeatureBrowserController::OnIndexSelected);
    connect(m_view, &CFeatureBrowserView::NodemapVisibilityLevelChanged, this,
            &CFeatureBrowserController::OnVisibilityChanged);
    connect(m_view, &CFeatureBrowserView::ToggleCollapseExpand, this,
            &CFeatureBrowserController::OnToggleCollapseExpand);
    connect(m_view, &CFeatureBrowserView::RefreshClicked, this, &CFeatureBrowserController::OnRefresh);
    connect(m_view, &CFeatureBrowserView::ForceRefreshClicked, this,
            &CFeatureBrowserController::OnForceRefresh);
    connect(m_view, &CFeatureBrowserView::Polling, this, &CFeatureBrowserController::OnPolling);
    // The text is installed as a regular expression, so "Width|Height" is an alternation and not
    // literal text.
    connect(m_view, &CFeatureBrowserView::SearchText, &m_filterModel,
            qOverload<const QString&>(&QSortFilterProxyModel::setFilterRegExp));

    QTreeView* tree = m_view->GetTreeView();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            &CFeatureBrowserController::OnContextMenuRequested);

    // The order matters: the position in this list is the level that the triggered slots pass to
    // SelectVisibility and the index OnVisibilityChanged uses to check an action.
    const char* levels[] = {QT_TR_NOOP("Beginner"), QT_TR_NOOP("Expert"), QT_TR_NOOP("Guru"),
                            QT_TR_NOOP("Invisible")};
    for (const char* level : levels)
        m_visibilityActions.addAction(tr(level))->setCheckable(true);
    const QList<QAction*> actions = m_visibilityActions.actions();
    actions[0]->setChecked(true);
    connect(actions[0], &QAction::triggered, this, &CFeatureBrowserController::OnBeginnerTriggered);
    connect(actions[1], &QAction::triggered, this, &CFeatureBrowserController::OnExpertTriggered);
    connect(actions[2], &QAction::triggered, this, &CFeatureBrowserController::OnGuruTriggered);
    connect(actions[3], &QAction::triggered, this, &CFeatureBrowserController::OnInvisibleTriggered);

    m_debugInfoAction = std::make_unique<QAction>(tr("Enable Debug Info"));
    m_debugInfoAction->setCheckable(true);
    connect(m_debugInfoAction.get(), &QAction::triggered, this,
            &CFeatureBrowserController::OnToggleDebugInfo);

    m_filterModel.setSourceModel(m_model.get());
    m_view->SetModel(&m_filterModel);
    // m_expanded starts as false, so this flip makes the tree open expanded and the first toggle
    // collapse it.
    m_expanded = !m_expanded;
    m_view->SetExpanded(m_expanded);
    m_view->SetItemDelegate(&m_delegate);
    OnRefresh();
}

CFeatureBrowserController::~CFeatureBrowserController()
{
    // An open editor goes before the model it edits.
    if (m_view)
        m_view->GetTreeView()->reset();

    // Stop polling and refuse what is still queued, then let the thread run out. The stop request
    // is repeated while waiting: a pass that began meanwhile would not have seen the first one.
    m_refresher->Shutdown();
    // The exit request also counts while the polling loop still occupies the start notification:
    // QThread::exec then returns at once when it is reached.
    m_thread->exit(0);
    while (!m_thread->wait(100))
        m_refresher->Quit();
    // Deleted only after the thread has finished, so no refresh can be running on it, and before
    // the model it holds a raw pointer to.
    m_refresher.reset();
    m_thread.reset();

    if (m_view) {
        // Disconnected first, so that this deletion is not handled by ViewDestroyed. The view goes
        // before the model; the filter and the delegate are members and outlive this body.
        disconnect(m_view, &QObject::destroyed, this, &CFeatureBrowserController::ViewDestroyed);
        delete m_view;
        m_view = nullptr;
    }
    m_model.reset();
}

void CFeatureBrowserController::OnIndexSelected(const QModelIndex& index)
{
    try {
        // The index belongs to the filter model, not the source model. A click in column 0 is
        // redirected to column 1 of the same row, so both columns show the same information.
        const QModelIndex valueIndex = index.column() == 0 ? index.sibling(index.row(), 1) : index;
        if (m_view)
            m_view->SetFeatureInformation(m_filterModel.data(valueIndex, FeatureRole_Information).toString());
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed showing feature information", "Unknown Error.",
                                                     m_model->GetName()));
    }
}

void CFeatureBrowserController::OnVisibilityChanged(int v)
{
    m_filterModel.SetVisibility(v);
    // Rows that a filter change brings in start out collapsed in a QTreeView, so the current
    // expansion state is applied again.
    if (m_view)
        m_view->SetExpanded(m_expanded);
    const QList<QAction*> actions = m_visibilityActions.actions();
    // Keeps the menu in step when the level came from the view's selector. setChecked does not
    // emit triggered, so this does not loop back into SelectVisibility. An index such as -1 leaves
    // the checked action alone.
    if (v >= 0 && v < actions.size())
        actions[v]->setChecked(true);
}

void CFeatureBrowserController::SelectVisibility(int level)
{
    if (m_view)
        m_view->GetVisibilitySelector()->setCurrentIndex(level);
    // Called directly because a QComboBox reports no change when the index is already current, and
    // because the filter must follow even without a view.
    OnVisibilityChanged(level);
}

void CFeatureBrowserController::OnBeginnerTriggered(bool)
{
    SelectVisibility(0);
}

void CFeatureBrowserController::OnExpertTriggered(bool)
{
    SelectVisibility(1);
}

void CFeatureBrowserController::OnGuruTriggered(bool)
{
    SelectVisibility(2);
}

void CFeatureBrowserController::OnInvisibleTriggered(bool)
{
    SelectVisibility(3);
}

void CFeatureBrowserController::ViewDestroyed(QObject* object)
{
    // The signal comes from the QObject destructor, when the view's derived part is already gone,
    // so the pointer is only compared and not used.
    if (object != m_view)
        ReportQualifiedError(CQualifiedError(
            "Internal error: QObject being destroyed does not match the View.", "", ErrorSeverity::Error));
    m_view = nullptr;
}

void CFeatureBrowserController::OnToggleCollapseExpand()
{
    m_expanded = !m_expanded;
    if (m_view)
        m_view->SetExpanded(m_expanded);
}

void CFeatureBrowserController::OnPolling(bool enable)
{
    if (enable) {
        // From the user interface thread this call is queued. From the thread's start notification
        // it is a direct call, which is how polling comes to run inside that notification.
        QMetaObject::invokeMethod(m_refresher.get(), "Start", Qt::AutoConnection);
    } else {
        // Called directly from the requesting thread: a queued stop would not be delivered while
        // the polling loop keeps the worker's event loop from running.
        m_refresher->SetRunning(false);
        m_model->SetAbortRefresh(true);
    }
}

void CFeatureBrowserController::OnRefresh()
{
    QMetaObject::invokeMethod(m_refresher.get(), "OneShot", Qt::AutoConnection);
}

void CFeatureBrowserController::OnForceRefresh()
{
    try {
        // Unlike OnRefresh, this runs on the calling thread and has finished before the tree is
        // expanded.
        m_model->ForceRefresh();
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Failed refreshing features", "Unknown Error.", m_model->GetName()));
    }
    if (m_view)
        m_view->SetExpanded(true);
}

void CFeatureBrowserController::OnToggleDebugInfo(bool checked)
{
    m_model->SetDebugInfo(checked);
    if (!m_view)
        return;
    // With nothing selected the pane keeps what it shows.
    const QItemSelectionModel* selection = m_view->GetTreeView()->selectionModel();
    // The information is read again after the model has switched, so the pane shows the selected
    // feature with the new debug setting.
    if (selection && !selection->selectedIndexes().isEmpty())
        OnIndexSelected(selection->selectedIndexes().first());
}

void CFeatureBrowserController::OnContextMenuRequested(const QPoint& position)
{
    // The position is passed on unconverted. For a scroll area such as QTreeView it is relative to
    // the viewport, so the receiver has to map it before showing a menu.
    emit RequestFeatureBrowserContextMenu(this, position);
}
