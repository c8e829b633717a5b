// The feature browser view of the application's settings: only the tree, the search field and the
// expand/collapse button.
#pragma once

#include "views/FeatureBrowserView.h"

class CGlobalSettingsView : public CFeatureBrowserView {
    Q_OBJECT

public:
    explicit CGlobalSettingsView(QWidget* parent = nullptr);
};
