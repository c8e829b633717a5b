// The main window: construction, commands as signals, the controller's operations, closing and
// the debug mode.
#include "window/kivocapture.h"

#include "app/ApplicationReporter.h"
#include "window/ActionButton.h"
#include "window/DisplayEventFilter.h"
#include "window/DockWidget.h"
#include "window/KivoCaptureImpl.h"
#include "window/MdiSubWindowEventFilter.h"
#include "window/WindowResources.h"

#include <TLFactory.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Builds the main window and stands between its widgets and a controller. User input goes outward:
// triggered actions, tree clicks and sub-window activation leave as signals, many of them
// forwarded without a slot in between. The controller's answers come inward through small Enable,
// Set, Add, Remove and Select operations, which change the widgets without sending those signals
// back. The constructor's order counts, as the resources, the form and the spin box must exist
// before the steps that use them. Browser pages are only lent to the stacks, and event filters
// still registered at the end are deleted by hand.
kivocapture::kivocapture(QWidget* parent) : QMainWindow(parent), m_d(std::make_unique<CImpl>())
{
    // Has to come first: the style sheet read at the end of the constructor lies under a resource
    // path.
    InitWindowResources();
    m_ui.setupUi(this);
    FitIntoAvailableArea();
    // Gives the corner to the left area, so the left docks reach down to the window's lower edge
    // and the bottom docks start beside them.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    m_ui.refreshDeviceListButton->SetAction(m_ui.actionRefresh_Device_List);
    m_ui.refreshDeviceListButton->SetShowText(false);
    // Without waiting for the action's next change: the button shows the icon from the start.
    m_ui.refreshDeviceListButton->updateButtonStatusFromAction();

    m_d->bufferCount = new QSpinBox(this);
    // Raises the spin box's initial 0 to 1, which emits valueChanged. ConnectActions runs later,
    // so no BufferCount goes out for it.
    m_d->bufferCount->setRange(1, 65535);
    m_d->bufferCount->setToolTip(tr("Number of acquisition buffers"));
    m_ui.mainToolBar->insertWidget(m_ui.actionSnap, m_d->bufferCount);

    // The dock entries go in front of Restore Layout (the end of the menu when it is missing).
    QAction* before =
        m_ui.menuView->actions().contains(m_ui.actionRestore_Layout) ? m_ui.actionRestore_Layout : nullptr;
    QAction* browserToggle = m_ui.leftMiddleDockWidget->GetToggleAction();
    browserToggle->setText(tr("Feature Browser"));
    // Each insertion lands directly in front of the same action, so the entries keep the order of
    // the calls: the browser first, then the docks as listed. A null action appends instead.
    m_ui.menuView->insertAction(before, browserToggle);
    for (QDockWidget* dock :
         {m_ui.leftTopDockWidget, m_ui.bottomDockWidget, m_ui.bottomDockWidget1, m_ui.bottomDockWidget2})
        m_ui.menuView->insertAction(before, dock->toggleViewAction());

    // Needs the spin box created above, since it connects that as well.
    ConnectActions();

    // Stays hidden until EnableDebugMode shows it again.
    m_ui.actionKeepSquarePixels->setVisible(false);
    auto* debugShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::ALT + Qt::Key_P), this);
    debugShortcut->setContext(Qt::WindowShortcut);
    connect(debugShortcut, &QShortcut::activated, this, &kivocapture::EnableDebugMode);

    // Both calls name bottomDockWidget1, which puts the three bottom docks into one tab group.
    tabifyDockWidget(m_ui.bottomDockWidget1, m_ui.bottomDockWidget2);
    tabifyDockWidget(m_ui.bottomDockWidget1, m_ui.bottomDockWidget);

    qApp->setStyleSheet(ReadTextFile(m_d->styleSheetPath));
}

// The form's size where the screen's available area (without panels and task bars) holds it; on a
// smaller screen the window is fitted into that area, so that none of its edges is out of reach.
void kivocapture::FitIntoAvailableArea()
{
    // Null when the window's centre lies on no screen; the primary screen stands in then.
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Width and height are limited separately: 1200x900 in an area of 1920x860 becomes 1200x860. A
    // window that already fits comes out unchanged and is not moved either.
    const QSize fitted = size().boundedTo(area.size());
    if (fitted == size())
        return;
    resize(fitted);
    move(area.topLeft());
}

kivocapture::~kivocapture()
{
    // The MDI area announces the end of its sub-windows while the QWidget part destroys it; by then
    // this is no longer a kivocapture, so nothing may reach its slots or signals any more.
    disconnect(m_ui.mdiArea, nullptr, this, nullptr);
    // The filters have no parent: what the Remove operations did not take goes here. Sub-windows
    // and docks go with the window.
    for (const auto& entry : m_d->displays) {
        // Qt no longer calls a filter once it is deleted, so the sub-windows, which the base class
        // destroys later, can still get events without reaching it.
        delete entry.second.subWindowFilter;
        delete entry.second.displayFilter;
    }
    for (const auto& entry : m_d->docks)
        delete entry.second.filter;
}

void kivocapture::ConnectActions()
{
    const Ui_kivocaptureClass& ui = m_ui;
    // Connect is itself a signal, so the action's checked state passes straight through to whoever
    // listens.
    connect(ui.actionConnect, &QAction::triggered, this, &kivocapture::Connect);
    connect(ui.actionOpenFile, &QAction::triggered, this, &kivocapture::OpenFile);
    // Live and Snap go through slots because each splits one checkable action into two signals, by
    // the checked state.
    connect(ui.actionLive, &QAction::triggered, this, &kivocapture::OnLiveStop);
    connect(ui.actionSnap, &QAction::triggered, this, &kivocapture::OnSnapStartStop);
    connect(ui.actionCloseFile, &QAction::triggered, this, &kivocapture::CloseFile);
    connect(ui.actionHistogram, &QAction::triggered, this, &kivocapture::HistogramEnabled);
    connect(ui.actionFullScreen, &QAction::triggered, this, &kivocapture::FullScreenEnabled);
    connect(ui.actionZoomIn, &QAction::triggered, this, &kivocapture::ZoomIn);
    connect(ui.actionZoomOut, &QAction::triggered, this, &kivocapture::ZoomOut);
    connect(ui.actionFitToDisplay, &QAction::triggered, this, &kivocapture::FitToDisplay);
    connect(ui.actionZoomReset, &QAction::triggered, this, &kivocapture::ZoomReset);
    connect(ui.actionSaveImage, &QAction::triggered, this, &kivocapture::SaveImage);
    connect(ui.actionBandwidthTest, &QAction::triggered, this, &kivocapture::BandwidthTestEnabled);
    connect(ui.actionFlashProgramming, &QAction::triggered, this, &kivocapture::FlashProgrammingEnabled);
    connect(ui.actionGenTL_Producer_CL_Setup, &QAction::triggered, this,
            &kivocapture::GenTLCameraLinkSetupToolEnabled);
    connect(ui.actionAbout, &QAction::triggered, this, &kivocapture::AboutDialog);
    connect(ui.actionRestore_Layout, &QAction::triggered, this, &kivocapture::RestoreLayout);
    connect(ui.actionSave_Layout, &QAction::triggered, this, &kivocapture::SaveLayout);
    connect(ui.actionSimpleFeatureBrowser, &QAction::triggered, this, &kivocapture::SetFeatureBrowserSimple);
    connect(ui.actionShowfullHwModel, &QAction::triggered, this, &kivocapture::TreeViewFull);
    connect(ui.actionLoadConfiguration, &QAction::triggered, this, &kivocapture::LoadConfiguration);
    connect(ui.actionSaveConfiguration, &QAction::triggered, this, &kivocapture::SaveConfiguration);
    connect(ui.actionDisplayDisable, &QAction::triggered, this, &kivocapture::DisplayDisable);
    // Handled inside the MDI area; the controller hears nothing of it.
    connect(ui.actionTileWindows, &QAction::triggered, ui.mdiArea, &QMdiArea::tileSubWindows);
    connect(ui.actionShowDisplayRate, &QAction::triggered, this, &kivocapture::DisplayRateEnable);
    connect(ui.actionSaveImageSequence, &QAction::triggered, this, &kivocapture::SaveImageSequence);
    connect(ui.actionLoadImageSequence, &QAction::triggered, this, &kivocapture::LoadImageSequence);
    connect(ui.actionIOEditor, &QAction::triggered, this, &kivocapture::OpenIOEditor);
    connect(ui.actionBoardInformation, &QAction::triggered, this, &kivocapture::ShowBoardInformation);
    connect(ui.actionSystemInfo, &QAction::triggered, this, &kivocapture::SystemInfoEnabled);
    connect(ui.actionHexPixelValues, &QAction::triggered, this, &kivocapture::SetEnableHexPixelValues);
    connect(ui.actionSoftware_Trigger, &QAction::triggered, this, &kivocapture::SoftwareTrigger);
    connect(ui.actionLineProfile, &QAction::triggered, this, &kivocapture::LineProfileEnabled);
    connect(ui.actionRefresh_Device_List, &QAction::triggered, this, &kivocapture::RefreshDeviceList);
    connect(ui.actionKeepSquarePixels, &QAction::triggered, this, &kivocapture::KeepSquarePixels);
    connect(ui.actionTraceDesk, &QAction::triggered, this, &kivocapture::TraceDeskEnabled);
    connect(ui.actionOpenPreferences, &QAction::triggered, this, &kivocapture::OpenPreferences);
    connect(ui.actionZnxSettings, &QAction::triggered, this, &kivocapture::ZnxSettingsEnabled);

    connect(ui.autoRefreshCheckBox, &QCheckBox::toggled, this, &kivocapture::AutoRefreshDeviceList);
    // The first press of a double click already emits TreeViewPressed, and OnDoubleClicked emits
    // it again, so listeners have to cope with the same index twice.
    connect(ui.treeView, &QAbstractItemView::pressed, this, &kivocapture::TreeViewPressed);
    connect(ui.treeView, &QAbstractItemView::doubleClicked, this, &kivocapture::OnDoubleClicked);
    connect(ui.mdiArea, &QMdiArea::subWindowActivated, this, &kivocapture::OnSubWindowSelected);
    // By signature, so that SetBufferCount can take out and put back exactly this connection.
    connect(m_d->bufferCount, SIGNAL(valueChanged(int)), this, SIGNAL(BufferCount(int)));
}

// A value set directly on the returned spin box does go out as BufferCount; SetBufferCount is the
// way to change it silently.
QSpinBox* kivocapture::GetBufferCountSpinBox() const
{
    return m_d->bufferCount;
}

void kivocapture::EnableConnect(bool enable)
{
    m_ui.actionConnect->setEnabled(enable);
}

void kivocapture::EnableLive(bool enable)
{
    m_ui.actionLive->setEnabled(enable);
}

void kivocapture::EnableSnap(bool enable)
{
    m_ui.actionSnap->setEnabled(enable);
}

void kivocapture::EnableSoftwareTrigger(bool enable)
{
    m_ui.actionSoftware_Trigger->setEnabled(enable);
}

void kivocapture::EnableHistogram(bool enable)
{
    m_ui.actionHistogram->setEnabled(enable);
}

void kivocapture::EnableLineProfile(bool enable)
{
    m_ui.actionLineProfile->setEnabled(enable);
}

void kivocapture::EnableIOEditor(bool enable)
{
    m_ui.actionIOEditor->setEnabled(enable);
}

void kivocapture::EnableCloseFile(bool enable)
{
    m_ui.actionCloseFile->setEnabled(enable);
}

void kivocapture::EnableSaveImage(bool enable)
{
    m_ui.actionSaveImage->setEnabled(enable);
}

void kivocapture::EnableSaveImageSequence(bool enable)
{
    m_ui.actionSaveImageSequence->setEnabled(enable);
}

void kivocapture::EnableConfigurationActions(bool enable)
{
    m_ui.actionLoadConfiguration->setEnabled(enable);
    m_ui.actionSaveConfiguration->setEnabled(enable);
}

void kivocapture::EnableDisplayActions(bool enable, bool fullScreen)
{
    for (QAction* action : {m_ui.actionFitToDisplay, m_ui.actionZoomOut, m_ui.actionZoomIn,
                            m_ui.actionZoomReset, m_ui.actionDisplayDisable})
        action->setEnabled(enable);
    // Full screen needs both flags: (true, false) enables the zoom actions but not this one, and
    // (false, true) disables them all.
    m_ui.actionFullScreen->setEnabled(enable && fullScreen);
}

void kivocapture::EnableRefresh(bool enable)
{
    // The button follows the action; set both so neither waits on the other.
    m_ui.refreshDeviceListButton->setEnabled(enable);
    m_ui.actionRefresh_Device_List->setEnabled(enable);
}

void kivocapture::EnableAutoRefresh(bool enable)
{
    m_ui.autoRefreshCheckBox->setEnabled(enable);
}

void kivocapture::EnableBufferCount(bool enable)
{
    m_d->bufferCount->setEnabled(enable);
}

// setChecked emits toggled, never triggered: the window's signals hang on triggered only.
void kivocapture::SetConnectChecked(bool checked)
{
    m_ui.actionConnect->setChecked(checked);
}

void kivocapture::SetLiveChecked(bool checked)
{
    m_ui.actionLive->setChecked(checked);
}

void kivocapture::SetSnapChecked(bool checked)
{
    m_ui.actionSnap->setChecked(checked);
}

void kivocapture::SetHistogramChecked(bool checked)
{
    m_ui.actionHistogram->setChecked(checked);
}

void kivocapture::SetLineProfileChecked(bool checked)
{
    m_ui.actionLineProfile->setChecked(checked);
}

void kivocapture::SetFullScreenChecked(bool checked)
{
    m_ui.actionFullScreen->setChecked(checked);
}

void kivocapture::SetFitToDisplayChecked(bool checked)
{
    m_ui.actionFitToDisplay->setChecked(checked);
}

void kivocapture::SetKeepSquarePixelsChecked(bool checked)
{
    m_ui.actionKeepSquarePixels->setChecked(checked);
}

void kivocapture::SetDisplayDisableChecked(bool checked)
{
    m_ui.actionDisplayDisable->setChecked(checked);
}

void kivocapture::SetHexPixelValuesChecked(bool checked)
{
    m_ui.actionHexPixelValues->setChecked(checked);
}

bool kivocapture::IsDisplayRateShown() const
{
    return m_ui.actionShowDisplayRate->isChecked();
}

bool kivocapture::IsShowAllFeatureBrowsers() const
{
    return m_ui.actionSimpleFeatureBrowser->isChecked();
}

void kivocapture::SetBufferCount(int count)
{
    // Without this the controller's own value would come back to it as BufferCount, as if the user
    // had typed it. Other connections to the spin box stay in place and still see the change.
    disconnect(m_d->bufferCount, SIGNAL(valueChanged(int)), this, SIGNAL(BufferCount(int)));
    // The spin box clamps to its range: 0 becomes 1 and 70000 becomes 65535.
    m_d->bufferCount->setValue(count);
    connect(m_d->bufferCount, SIGNAL(valueChanged(int)), this, SIGNAL(BufferCount(int)));
}

void kivocapture::ExpandTree()
{
    m_ui.treeView->expandAll();
}

// Changes the current item without a mouse press, so the tree's pressed signal and with it
// TreeViewPressed stay silent.
void kivocapture::SelectTreeIndex(const QModelIndex& index)
{
    m_ui.treeView->setCurrentIndex(index);
}

QAction* kivocapture::GetRefreshAction() const
{
    return m_ui.actionRefresh_Device_List;
}

void kivocapture::SetConsoleWidget(QWidget* console)
{
    // The console becomes a child of the dock, so it is destroyed with the window unless it is
    // deleted earlier.
    m_ui.bottomDockWidget->setWidget(console);
}

void kivocapture::SetFeatureBrowserTitle(const QString& title)
{
    m_ui.leftMiddleDockWidget->setWindowTitle(title);
}

// The three placeholders are members of the private data, so callers must not delete them. They go
// with m_d, before the base class deletes the window's children, and so leave any stack that holds
// them in time.
QWidget* kivocapture::GetFeatureBrowserPlaceholder() const
{
    return &m_d->featureBrowserPlaceholder;
}

QWidget* kivocapture::GetCommandLinePlaceholder() const
{
    return &m_d->commandLinePlaceholder;
}

QWidget* kivocapture::GetEventsPlaceholder() const
{
    return &m_d->eventsPlaceholder;
}

void kivocapture::AddBrowserWidget(QWidget* browser)
{
    // Has to precede setCurrentWidget, which accepts only pages already in the stack. The stack is
    // the page's parent until RemoveBrowserWidget takes it out.
    m_ui.featureBrowserStackedWidget->addWidget(browser);
    m_ui.featureBrowserStackedWidget->setCurrentWidget(browser);
    // Brings the dock back even if the user had closed it.
    m_ui.leftMiddleDockWidget->show();
}

void kivocapture::AddBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events)
{
    AddBrowserWidget(browser);
    // The command line and the events page are optional; with null their stack keeps the page it
    // shows. The browser itself must not be null.
    if (commandLine) {
        m_ui.commandLineStackedWidget->addWidget(commandLine);
        m_ui.commandLineStackedWidget->setCurrentWidget(commandLine);
    }
    if (events) {
        m_ui.eventsStackedWidget->addWidget(events);
        m_ui.eventsStackedWidget->setCurrentWidget(events);
    }
}

namespace {

// A page leaves its stack without a parent: its owner alone deletes it, whichever goes first.
void TakePageOut(QStackedWidget* stack, QWidget* page)
{
    // Also covers a page that was taken out before. Without the index check, a widget living
    // elsewhere would be torn from its parent below.
    if (!page || stack->indexOf(page) < 0)
        return;
    stack->removeWidget(page);
    // removeWidget leaves the stack as the parent, and the stack would then delete the page along
    // with itself.
    page->setParent(nullptr);
}

} // namespace

void kivocapture::RemoveBrowserWidget(QWidget* browser)
{
    TakePageOut(m_ui.featureBrowserStackedWidget, browser);
}

// Null is accepted for each of the three, and so is a page that is no longer in its stack.
void kivocapture::RemoveBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events)
{
    RemoveBrowserWidget(browser);
    TakePageOut(m_ui.commandLineStackedWidget, commandLine);
    TakePageOut(m_ui.eventsStackedWidget, events);
}

void kivocapture::SelectBrowserWidget(QWidget* browser)
{
    // The page must have been added before; QStackedWidget does not take in an unknown one here.
    m_ui.featureBrowserStackedWidget->setCurrentWidget(browser);
}

void kivocapture::SelectBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events)
{
    SelectBrowserWidget(browser);
    // Falls back to the placeholder, so that the command line of the browser selected before does
    // not stay in view. The placeholder has to be in this stack already.
    m_ui.commandLineStackedWidget->setCurrentWidget(commandLine ? commandLine : &m_d->commandLinePlaceholder);
    if (events)
        m_ui.eventsStackedWidget->setCurrentWidget(events);
}

void kivocapture::keyPressEvent(QKeyEvent* event)
{
    // Takes no key for itself. The debug keys are QShortcut objects and do not depend on this
    // method.
    QWidget::keyPressEvent(event);
}

void kivocapture::closeEvent(QCloseEvent* event)
{
    // Not restored: the program is ending.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Reaches every widget of the application that exists now, other top-level windows included. A
    // dialog created later, while the close is being handled, starts out enabled.
    for (QWidget* widget : QApplication::allWidgets())
        widget->setEnabled(false);
    // The event lives only as long as this call, so listeners must be connected directly, not
    // queued, if they are to accept or ignore it.
    emit CloseEvent(event);
}

void kivocapture::OnSubWindowSelected(QMdiSubWindow* subWindow)
{
    // The MDI area sends null when no sub-window is active any more, for example after the last
    // one has closed.
    if (!subWindow)
        return;
    // The display is null for a sub-window that shows something else, so listeners have to expect
    // a null widget.
    emit WidgetSelected(CImpl::DisplayOfSubWindow(subWindow));
}

void kivocapture::OnLiveStop(bool checked)
{
    // The state is the one after the click: a click on the unchecked action arrives as true and
    // starts, the next one arrives as false and stops.
    if (checked)
        emit Live();
    else
        emit Stop();
}

void kivocapture::OnSnapStartStop(bool checked)
{
    if (checked)
        emit SnapStart();
    else
        emit SnapStop();
}

void kivocapture::OnDoubleClicked(QModelIndex index)
{
    // The index goes out first, so that listeners know the item before the connect request reaches
    // them. Connect(true) follows whatever state actionConnect is in.
    emit TreeViewPressed(index);
    emit Connect(true);
}

void kivocapture::EnableDebugMode()
{
    // Lets the mode be enabled once only. A second run would create the shortcuts below again, and
    // Qt reports doubled keys as ambiguous instead of activating either shortcut.
    if (!m_d->debugModeAvailable)
        return;
    QMessageBox box(QMessageBox::Information, tr("Debug Mode"),
                    tr("KivoCapture debug mode enabled.\nYou should restart KivoCapture now, if you did not "
                       "intend to enable this mode."),
                    QMessageBox::Ok);
    // Blocks until the box is closed. It only informs: the mode is enabled however the user closes
    // it.
    box.exec();
    m_d->debugModeAvailable = false;

    auto* reloadStyle = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z), this);
    reloadStyle->setContext(Qt::WindowShortcut);
    // Reads a plain relative file name, not the resource path used by the constructor, so an
    // edited sheet can be tried while the program runs.
    connect(reloadStyle, &QShortcut::activated, this,
            [] { qApp->setStyleSheet(ReadTextFile(QStringLiteral("stylesheet.css"))); });
    auto* vendorFilter = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_X), this);
    vendorFilter->setContext(Qt::WindowShortcut);
    // Each press flips the flag: from true to false, and back to true with the next.
    connect(vendorFilter, &QShortcut::activated, this,
            [] { g_producerVendorFilter = !g_producerVendorFilter.load(); });

    // Nothing in this window clears the flag again, so it holds until the program restarts.
    g_debugModeEnabled = true;
    m_ui.actionKeepSquarePixels->setVisible(true);
}
