// The dialog around the feature browser's tabs. Closing it only hides it and tells the browser
// object, which tells the host; whether it is deleted then is the browser's choice.
#pragma once

#include <QDialog>

class CDialog : public QDialog {
    Q_OBJECT

public:
    CDialog(QWidget* content, QWidget* parent);

    // Escape and the dialog's own reject go the way of the close button, so the host learns of
    // every close.
    void reject() override;

signals:
    void ClosedClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
};
