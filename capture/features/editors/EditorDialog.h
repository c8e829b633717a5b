// The small window a feature editor opens in: title bar and close button only, the editor its one entry.
#pragma once

#include <QDialog>

class CEditorDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog takes the inner widget as its only entry (and as its child).
    CEditorDialog(QWidget* inner, QWidget* parent, const QString& title);

    QWidget* GetInnerWidget() const { return m_inner; }

private:
    QWidget* m_inner;
};
