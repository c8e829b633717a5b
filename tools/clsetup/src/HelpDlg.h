// CHelpDlg: the "Portwise Help" dialog.
#pragma once

#include <QDialog>

namespace clsetup {

class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    CHelpDlg(const QString& text, QWidget* parent = nullptr);
    QString Text() const { return m_text; }

private:
    QString m_text;
};

} // namespace clsetup
