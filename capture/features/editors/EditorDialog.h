// A small window around an editor widget, with a title bar and a close button only; the feature
// delegate shows a command's "Execute" button in one.
#pragma once

#include <QDialog>

class CEditorDialog : public QDialog {
    Q_OBJECT

public:
    CEditorDialog(QWidget* inner, QWidget* parent, const QString& title);

    QWidget* GetInnerWidget() const { return m_inner; }

private:
    QWidget* m_inner;
};
