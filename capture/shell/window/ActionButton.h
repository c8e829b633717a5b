// A push button that mirrors a QAction (text, tips, icon, enabled and checked state) and triggers
// it when clicked; and the text-file reader the main window loads its style sheets with.
#pragma once

#include <QPushButton>
#include <QString>

class QAction;

class CActionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CActionButton(QWidget* parent = nullptr);
    ~CActionButton() override;

    // Binds the button to the action (never null) and drops the connections of an earlier one.
    void SetAction(QAction* action);
    // Takes effect at the next update from the action.
    void SetShowText(bool showText);

public slots:
    void updateButtonStatusFromAction();

private:
    QAction* m_action = nullptr; // not owned
    bool m_showText = true;
};

// The whole file as one text, its lines joined without line breaks; empty when the file does not
// exist, is no regular file (a pipe, a device) or cannot be opened.
QString ReadTextFile(const QString& path);
