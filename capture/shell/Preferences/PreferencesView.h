// The preferences dialog: a short explanation above the settings browser (search field,
// collapse/expand button and the feature tree). It has no buttons; Escape or the close button ends it.
#pragma once

#include <QDialog>

class CGlobalSettingsView;

class CPreferencesView : public QDialog {
    Q_OBJECT
public:
    // The dialog itself has no parent window (its owner deletes it); `parent` is the settings
    // browser's first parent until the dialog's layout adopts it.
    explicit CPreferencesView(QWidget* parent = nullptr);

    CGlobalSettingsView* GetSettingsView() const { return m_settings; }

private:
    CGlobalSettingsView* m_settings = nullptr;
};
