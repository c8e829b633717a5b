// ZarnicCapture's main window: MDI area, the two menus, toolbar, status bar and the commands.
#include "CMainFrame.h"

#include "CAboutDlg.h"
#include "CChildFrame.h"
#include "CZnxCaptureView.h"
#include "KeyboardIndicators.h"
#include "RecentFiles.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zarnic {

// Runs the main window: it creates Camera documents as MDI children and sends menu, toolbar and
// shortcut commands to the one ActiveDocument picks. Opening a document, closing one or activating
// another leads to UpdateMenus, which shows or hides what needs a document. Opening and saving
// also put the path on the stored recent-file list, and UpdateRecentFiles then copies that list
// into a fixed set of menu entries. The control flags are kept unchanged and passed to every
// document made here.
CMainFrame::CMainFrame(unsigned long controlFlags, QWidget* parent)
    : QMainWindow(parent), flags_(controlFlags), mdi_(new QMdiArea)
{
    setWindowTitle("ZarnicCapture");
    setWindowIcon(ProgramIcon());
    setCentralWidget(mdi_);
    // Must come before UpdateMenus, which uses save_ and the two menus without a null check; they
    // are null until this call sets them.
    CreateActions();

    // Status bar: the message pane, then CAP, NUM and SCRL.
    for (QLabel** pane : {&cap_, &num_, &scrl_}) {
        *pane = new QLabel;
        (*pane)->setMinimumWidth(40);
        (*pane)->setAlignment(Qt::AlignCenter);
        // Permanent widgets stay at the right-hand end, where a status tip or other temporary
        // message does not cover them.
        statusBar()->addPermanentWidget(*pane);
    }
    statusBar()->showMessage("Ready");
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
    // The lock keys can change while another program has the keyboard, so their state is polled
    // four times a second instead of being taken from key events.
    timer->start(250);
    UpdateIndicators();

    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateMenus(); });
    UpdateMenus();
    resize(800, 600);
}

CMainFrame::~CMainFrame()
{
    // The documents go with the MDI area after this object has stopped being a main frame.
    mdi_->disconnect(this);
    // The children are destroyed by the base class, when the members UpdateMenus uses are already
    // gone. Cutting their destroyed signals here keeps the lambda from OnFileNew from running that
    // late.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        w->disconnect(this);
}

void CMainFrame::CreateActions()
{
    auto* newAction = new QAction(NewIcon(), "&New", this);
    newAction->setShortcut(QKeySequence("Ctrl+N"));
    newAction->setStatusTip("Create a new document");
    connect(newAction, &QAction::triggered, this, [this] { OnFileNew(); });
    auto* open = new QAction("&Open...", this);
    open->setShortcut(QKeySequence("Ctrl+O"));
    connect(open, &QAction::triggered, this, &CMainFrame::OnFileOpen);
    save_ = new QAction(SaveIcon(), "&Save", this);
    save_->setShortcut(QKeySequence("Ctrl+S"));
    save_->setStatusTip("Save the active document");
    connect(save_, &QAction::triggered, this, &CMainFrame::OnFileSave);
    auto* print = new QAction("&Print...", this);
    print->setShortcut(QKeySequence("Ctrl+P"));
    connect(print, &QAction::triggered, this, &CMainFrame::OnFilePrint);
    auto* exit = new QAction("E&xit", this);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    auto* about = new QAction(AboutIcon(), "&About ZarnicCapture...", this);
    about->setStatusTip("Display program information, version number and copyright");
    connect(about, &QAction::triggered, this, &CMainFrame::OnAppAbout);
    auto* control = new QAction("Control Centre", this);
    control->setStatusTip("Open the Zarnic Control Centre for the Currently Selected Document");
    connect(control, &QAction::triggered, this, &CMainFrame::OnControlCentre);

    // The accelerators without a menu item: the edit keys (no view handles them) and the panes.
    for (const char* keys : {"Alt+Backspace", "Shift+Del", "Ctrl+Ins", "Shift+Ins"}) {
        // Nothing is connected to these actions. Adding them to the window is enough to register
        // the key combinations.
        auto* edit = new QAction(this);
        edit->setShortcut(QKeySequence(keys));
        addAction(edit);
    }
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence("F6"));
    connect(next, &QAction::triggered, mdi_, &QMdiArea::activateNextSubWindow);
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence("Shift+F6"));
    connect(previous, &QAction::triggered, mdi_, &QMdiArea::activatePreviousSubWindow);
    // A shortcut works only while its action belongs to a widget. These four are in no menu or
    // toolbar, so the window itself has to hold them; New and Save get this from the File menu.
    addActions({open, print, next, previous});

    fileMenu_ = menuBar()->addMenu("&File");
    fileMenu_->addAction(newAction);
    fileMenu_->addAction(save_);
    recentSeparator_ = fileMenu_->addSeparator();
    for (int i = 0; i < kRecentFiles; ++i) {
        auto* entry = new QAction(this);
        // The path is read from the entry when it is clicked, so this one connection stays right
        // however often UpdateRecentFiles gives the entry another file.
        connect(entry, &QAction::triggered, this, [this, entry] { OnRecentFile(entry->data().toString()); });
        recent_.push_back(entry);
        fileMenu_->addAction(entry);
    }
    fileMenu_->addSeparator();
    fileMenu_->addAction(exit);

    QMenu* view = menuBar()->addMenu("&View");
    toolBar_ = new QToolBar("Standard");
    toolBar_->setIconSize(QSize(16, 15));
    toolBar_->addAction(newAction);
    toolBar_->addAction(save_);
    toolBar_->addSeparator();
    toolBar_->addSeparator();
    toolBar_->addAction(about);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    QAction* toolBarToggle = toolBar_->toggleViewAction();
    toolBarToggle->setText("&Toolbar");
    view->addAction(toolBarToggle);
    auto* statusToggle = new QAction("&Status Bar", this);
    statusToggle->setCheckable(true);
    statusToggle->setChecked(true);
    connect(statusToggle, &QAction::toggled, statusBar(), &QWidget::setVisible);
    view->addAction(statusToggle);

    zarnicMenu_ = menuBar()->addMenu("Zarnic");
    zarnicMenu_->addAction(control);
    windowMenu_ = menuBar()->addMenu("&Window");
    auto* newWindow = windowMenu_->addAction("&New Window");
    connect(newWindow, &QAction::triggered, this, [this] { OnFileNew(); });
    connect(windowMenu_->addAction("&Cascade"), &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    connect(windowMenu_->addAction("&Tile"), &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
    connect(windowMenu_->addAction("&Arrange Icons"), &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
    menuBar()->addMenu("&Help")->addAction(about);
    // Needs all kRecentFiles entries and the separator in place, since it indexes recent_ without
    // checking its size.
    UpdateRecentFiles();
}

void CMainFrame::UpdateMenus()
{
    const bool open = !mdi_->subWindowList().isEmpty();
    save_->setVisible(open);
    zarnicMenu_->menuAction()->setVisible(open);
    windowMenu_->menuAction()->setVisible(open);
}

void CMainFrame::UpdateIndicators()
{
    const KeyboardIndicators keys = ReadKeyboardIndicators();
    cap_->setText(keys.caps ? "CAP" : "");
    num_->setText(keys.num ? "NUM" : "");
    scrl_->setText(keys.scroll ? "SCRL" : "");
}

// Fits the stored list to the fixed entries. With two stored files, entries 0 and 1 are shown as
// "&1 path" and "&2 path", entries 2 and 3 are hidden, and the digit serves as the menu mnemonic.
// An empty list hides the separator too.
void CMainFrame::UpdateRecentFiles()
{
    const QStringList files = LoadRecentFiles();
    for (int i = 0; i < kRecentFiles; ++i) {
        recent_[i]->setVisible(i < files.size());
        if (i < files.size()) {
            recent_[i]->setText(QString("&%1 %2").arg(i + 1).arg(files[i]));
            recent_[i]->setData(files[i]);
        }
    }
    recentSeparator_->setVisible(!files.isEmpty());
}

// Numbers only go up: the first document is Camera1, and closing it does not free the number, so
// the next one is still Camera2. The MDI area owns the child, and the returned pointer is valid
// only until that child is closed.
CChildFrame* CMainFrame::OnFileNew()
{
    auto* child = new CChildFrame(QString("Camera%1").arg(nextNumber_++), flags_);
    mdi_->addSubWindow(child);
    child->show();
    // The destroyed signal comes in the middle of the child's deletion. The zero timer puts the
    // recount off until control is back in the event loop, and having this window as context drops
    // the call if the window goes first.
    connect(child, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdateMenus(); }); });
    UpdateMenus();
    return child;
}

void CMainFrame::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(this, "Open");
    if (path.isEmpty())
        return;
    AddRecentFile(path);
    UpdateRecentFiles();
    OnFileNew(); // a "Camera" document holds nothing to read
}

CChildFrame* CMainFrame::OnRecentFile(const QString& path)
{
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0) {
        // Copied at once, because the list update and the message below may make system calls that
        // overwrite errno.
        const int why = errno;
        RemoveRecentFile(path);
        UpdateRecentFiles();
        CZnxCaptureView::ShowMessage(this, "Cannot open " + path + ": " +
                                               QString::fromLocal8Bit(std::strerror(why)));
        return nullptr;
    }
    AddRecentFile(path);
    UpdateRecentFiles();
    return OnFileNew(); // a "Camera" document holds nothing to read
}

// Asks for a name only while the document has no path. Save records the path on success alone, so
// after a failed first save the next attempt asks again, while later saves go straight to the
// known file. Cancelling the dialog changes nothing.
void CMainFrame::OnFileSave()
{
    CChildFrame* child = ActiveDocument();
    if (child == nullptr)
        return;
    QString path = child->Document().Path();
    if (path.isEmpty())
        path = QFileDialog::getSaveFileName(this, "Save As", child->Document().Title());
    if (path.isEmpty())
        return;
    if (!child->Document().Save(path)) {
        const int why = errno;
        CZnxCaptureView::ShowMessage(this, "Failed to save the document to " + path + ": " +
                                               QString::fromLocal8Bit(std::strerror(why)));
        return;
    }
    AddRecentFile(path);
    UpdateRecentFiles();
}

bool CMainFrame::PrintActive(QPrinter& printer)
{
    CChildFrame* child = ActiveDocument();
    if (child == nullptr)
        return false;
    child->View()->Print(printer);
    return true;
}

void CMainFrame::OnFilePrint()
{
    // Checked before the dialog, so that the user is not asked to choose a printer when there is
    // nothing to print.
    if (ActiveDocument() == nullptr)
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintActive(printer);
}

void CMainFrame::OnFilePrintSetup()
{
    QPrinter printer;
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CMainFrame::OnControlCentre()
{
    if (CChildFrame* child = ActiveDocument())
        child->View()->ControlCentre();
}

std::vector<CChildFrame*> CMainFrame::Documents() const
{
    std::vector<CChildFrame*> documents;
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(w))
            documents.push_back(child);
    return documents;
}

// Null only when no document is open. The area can have children but no active one, for instance
// before the window has been shown; the last in the list, by default the newest, then stands in
// for it.
CChildFrame* CMainFrame::ActiveDocument() const
{
    QMdiSubWindow* w = mdi_->activeSubWindow();
    if (w == nullptr && !mdi_->subWindowList().isEmpty())
        w = mdi_->subWindowList().last();
    return qobject_cast<CChildFrame*>(w);
}

} // namespace zarnic
