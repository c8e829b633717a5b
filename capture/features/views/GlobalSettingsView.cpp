// The settings view.
#include "views/GlobalSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

// Hides four inherited widgets explicitly, so showing the view later leaves them hidden while
// their accessors still work.
CGlobalSettingsView::CGlobalSettingsView(QWidget* parent) : CFeatureBrowserView(parent)
{
    GetVisibilitySelector()->hide();
    GetPollingCheckBox()->hide();
    GetRefreshButton()->hide();
    GetInformationPane()->hide();
}
