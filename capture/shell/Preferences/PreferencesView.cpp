// The preferences dialog's form.
#include "Preferences/PreferencesView.h"

#include "views/GlobalSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

// Stacks a fixed explanation above the settings browser. The browser starts out under the caller's
// widget, but adding it to the layout makes it a child of the dialog, which then deletes it.
CPreferencesView::CPreferencesView(QWidget* parent) : QDialog(nullptr)
{
    setWindowTitle("Preferences");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("This form lets you change the preferences that apply to the whole "
                                 "application.\nThe settings are persistent and get reloaded when the "
                                 "application starts.",
                                 this));
    m_settings = new CGlobalSettingsView(parent);
    layout->addWidget(m_settings);
}
