// CMainFrame: ZarnicCapture's MDI main window with its menus, toolbar, status bar and commands.
#pragma once

#include <QMainWindow>

#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QPrinter;
class QToolBar;

namespace zarnic {

class CChildFrame;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(unsigned long controlFlags, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Commands, as the menus, the toolbar and the accelerators run them.
    CChildFrame* OnFileNew();
    void OnFileOpen();
    // A file of the recent-file list: a new document for it, or none (and the entry taken off the
    // list, with the reason said) when the file is gone.
    CChildFrame* OnRecentFile(const QString& path);
    void OnFileSave();
    void OnFilePrint();
    void OnFilePrintSetup();
    void OnAppAbout();
    void OnControlCentre();

    std::vector<CChildFrame*> Documents() const;
    CChildFrame* ActiveDocument() const;
    QMdiArea* MdiArea() const { return mdi_; }
    QToolBar* ToolBar() const { return toolBar_; }
    // Prints the active view into the printer (one empty page); false without a document.
    bool PrintActive(QPrinter& printer);

private:
    void CreateActions();
    void UpdateMenus(); // the menu of "no document" or of "a document open"
    void UpdateIndicators();
    void UpdateRecentFiles();

    unsigned long flags_;
    int nextNumber_ = 1;
    QMdiArea* mdi_;
    QToolBar* toolBar_ = nullptr;
    QLabel* cap_ = nullptr;
    QLabel* num_ = nullptr;
    QLabel* scrl_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* zarnicMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QAction* save_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recent_;
};

} // namespace zarnic
