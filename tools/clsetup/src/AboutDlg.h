// CAboutDlg: the "About Portwise" box.
#pragma once

#include <QDialog>

namespace clsetup {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace clsetup
