// The preferences dialog's controller: a feature model of the preferences node map, its
// case-insensitive search filter, the editing delegate and the dialog, wired together.
#pragma once

#include "controllers/FeatureBrowserFilterModel.h"
#include "editors/FeatureDelegate.h"

#include <GenApi/GenApi.h>

#include <QObject>

#include <memory>
#include <string>

class CFeatureBrowserModel;
class CPreferencesView;
class QWidget;

class CPreferencesController : public QObject {
    Q_OBJECT
public:
    // Edits go straight into `nodeMap` (a reference sharing the preferences' node map); there is no
    // confirmation and no undo.
    CPreferencesController(std::string name, GenApi::CNodeMapRef nodeMap, QWidget* parent);
    ~CPreferencesController() override;

    CPreferencesView* GetView() const { return m_view.get(); }
    // For tests: the parts the dialog is made of.
    CFeatureBrowserModel* GetModel() const { return m_model.get(); }
    CFeatureBrowserFilterModel* GetFilterModel() { return &m_filterModel; }
    bool IsExpanded() const { return m_expanded; }

public slots:
    void OnToggleCollapseExpand();

private:
    std::unique_ptr<CFeatureBrowserModel> m_model;
    CFeatureBrowserFilterModel m_filterModel;
    // Declared before the view: the view's tree uses the delegate until the view is gone.
    CFeatureDelegate m_delegate;
    std::unique_ptr<CPreferencesView> m_view;
    bool m_expanded = false;
};
