// Builds and wires the preferences dialog.
#include "Preferences/PreferencesController.h"

#include "Preferences/PreferencesView.h"

#include "model/FeatureBrowserModel.h"
#include "views/GlobalSettingsView.h"

#include <QTreeView>

// Chains the feature model, the filter and the browser's tree, so a search changes what the filter
// lets through and leaves the features themselves alone. The expanded state is kept here: the
// browser asks for a toggle, and the slot flips the flag and passes the new state back.
CPreferencesController::CPreferencesController(std::string name, GenApi::CNodeMapRef nodeMap, QWidget* parent)
    : m_model(std::make_unique<CFeatureBrowserModel>(std::move(name), nodeMap)),
      m_view(std::make_unique<CPreferencesView>(parent))
{
    m_filterModel.setFilterKeyColumn(0);
    m_filterModel.setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_model->ConnectItems();

    CGlobalSettingsView* browser = m_view->GetSettingsView();
    connect(browser, &CFeatureBrowserView::ToggleCollapseExpand, this,
            &CPreferencesController::OnToggleCollapseExpand);
    // The search text is taken as a regular expression, so a dot matches any character. qOverload
    // picks the QString version of the slot.
    connect(browser, &CFeatureBrowserView::SearchText, &m_filterModel,
            qOverload<const QString&>(&QSortFilterProxyModel::setFilterRegExp));

    m_filterModel.setSourceModel(m_model.get());
    browser->SetModel(&m_filterModel);
    // The flag starts as false, so this opens the tree expanded and the first toggle collapses it.
    m_expanded = !m_expanded;
    browser->SetExpanded(m_expanded);
    browser->SetItemDelegate(&m_delegate);
    m_model->Refresh();
}

CPreferencesController::~CPreferencesController()
{
    // An open editor goes before the tree and the model.
    if (m_view)
        m_view->GetSettingsView()->GetTreeView()->reset();
    m_view.reset();
}

void CPreferencesController::OnToggleCollapseExpand()
{
    m_expanded = !m_expanded;
    m_view->GetSettingsView()->SetExpanded(m_expanded);
}
