// CAboutDlg: "About ZarnicCapture" with the program's icon, its version and OK.
#pragma once

#include <QDialog>

namespace zarnic {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's icons, drawn here (a camera for the program, and the toolbar's three).
QIcon ProgramIcon();
QIcon NewIcon();
QIcon SaveIcon();
QIcon AboutIcon();

} // namespace zarnic
