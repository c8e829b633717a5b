// The message console's widget: the message table and its four buttons (clear and the three
// severity toggles). The copy key copies the selected rows; every other key is dropped.
#pragma once

#include "ui_ConsoleForm.h"

#include <QWidget>

class CConsoleView : public QWidget, public Ui_ConsoleForm {
    Q_OBJECT
public:
    explicit CConsoleView(QWidget* parent = nullptr);
    ~CConsoleView() override;

signals:
    void CopyToClipboard();
    void InfoClicked(bool fChecked);
    void WarnClicked(bool fChecked);
    void ErrorClicked(bool fChecked);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The table handles the copy key itself (copying its current cell only): the view takes it
    // first so that the copy key always copies the whole selection.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
