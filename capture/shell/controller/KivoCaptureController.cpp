// The central controller's construction and wiring, and the failure handling its handlers share.
#include "controller/KivoCaptureControllerImpl.h"

#include "About/AboutDialogController.h"
#include "app/ApplicationReporter.h"

#include "CDisplay.h"
#include "CKDLDisplayRaii.h"
#include "CoreApp/Model/FileItem.h"
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"

#include <vh_staged_folder.h>

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QSettings>
#include <QTreeView>

#include <iostream>

// The record goes to the target registered with SetErrorTarget, which is the console while the
// private part lives.
void Report(const CQualifiedError& error)
{
    ReportQualifiedError(error);
}

// Keeps exceptions from leaving a slot and passing through Qt's event delivery. The body runs
// first; source is called only after it has failed, so it sees the state the failure left behind.
void RunHandler(const std::string& message, const std::function<std::string()>& source,
                const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        std::string where;
        // Finding the source may fail as well, for instance when the row has gone; the record is
        // then reported with an empty source rather than lost. Once the inner catch ends, the
        // body's exception is the current one again.
        try {
            where = source();
        } catch (...) {
        }
        // Must stay inside the catch block, since it works on the exception being handled.
        Report(QualifyCurrentException(message, "Unknown Error.", where));
    }
}

// Members are built in the order the class declares them, not in the order of this list. The
// preferences must therefore stay declared before the model, which is given a reference to them.
CKivoCaptureController::CImpl::CImpl(CKivoCaptureController* owner_)
    : owner(owner_), preferences(CPreferencesPort::Create()), model(preferences)
{
    // The timer is a member, so no Qt parent may delete it.
    autoRefreshTimer.setParent(nullptr);
    // The console receives every record from here on.
    SetErrorTarget(&console);
}

// The body runs before any member is destroyed, so the console is detached while it is still
// whole, and nothing reported during the teardown of the other members reaches it.
CKivoCaptureController::CImpl::~CImpl()
{
    DetachErrorTarget();
}

// The private part is created before the try block, so a failure there goes to the caller. A
// failure in Construct does not: the object then exists but is not started, and the caller has to
// ask IsStarted.
CKivoCaptureController::CKivoCaptureController() : m_d(std::make_unique<CImpl>(this))
{
    try {
        Construct();
    } catch (...) {
        const CQualifiedError error =
            QualifyCurrentException("Error initializing application", "Unknown Error.");
        Report(error);
        // The window stays hidden: the record would otherwise reach no one.
        std::cerr << error.ToString() << std::endl;
    }
}

// Defined here, where CImpl is complete; the header only declares it, and the unique_ptr cannot
// delete an incomplete type.
CKivoCaptureController::~CKivoCaptureController() = default;

bool CKivoCaptureController::IsStarted() const
{
    return m_d->started;
}

bool CKivoCaptureController::ClosedWithoutSettings() const
{
    return m_d->settingsLost;
}

kivocapture& CKivoCaptureController::GetMainWindow()
{
    return m_d->mainWindow;
}

CGenTLModel& CKivoCaptureController::GetModel()
{
    return m_d->model;
}

CConsoleController& CKivoCaptureController::GetConsole()
{
    return m_d->console;
}

// Gives the owning pointer itself by reference, so a caller must not keep it beyond the
// controller's life.
const std::unique_ptr<CPreferencesPort>& CKivoCaptureController::GetPreferences() const
{
    return m_d->preferences;
}

// Runs once, from the constructor. Widgets and models are joined first, then the signals are
// wired, the default states set, the saved settings laid over them and the window shown. An
// exception ends construction, except in the two settings steps, whose failures are reported and
// cost only the settings.
void CKivoCaptureController::Construct()
{
    CImpl& d = *m_d;
    d.acceleration3D = CKDLDisplayRaii::Is3DAccelerationSupported();
    d.about = new CAboutDialogController(&d.mainWindow, this); // a Qt child of the controller
    d.zoom = std::make_unique<CZoom_Inc>(2);
    d.mainWindow.SetConsoleWidget(d.console.GetView());
    // The tree shows the proxy, not the model, so an index that comes from the view must be mapped
    // to the source before it is used with the model.
    d.proxy.setSourceModel(&d.model);
    // Rows are sorted and filtered again whenever the source model changes, for instance after a
    // refresh of the device list.
    d.proxy.setDynamicSortFilter(true);
    d.Form().treeView->setModel(&d.proxy);
    // The panes get their blank pages before the first selection state resets them to those pages.
    d.mainWindow.AddBrowserWidgets(d.mainWindow.GetFeatureBrowserPlaceholder(),
                                   d.mainWindow.GetCommandLinePlaceholder(),
                                   d.mainWindow.GetEventsPlaceholder());
    // Called directly, as no signal is connected yet; null stands for no selected stream.
    OnGenTLStreamSelected(nullptr);
    d.autoRefreshTimer.setSingleShot(false);
    // Wiring comes before the steps below, so that whatever signals they raise already find their
    // handlers.
    Wire();
    d.mainWindow.SetHexPixelValuesChecked(true);
    OnTreeViewFull(false);
    OnRefreshDeviceList();
    DisableAcquisitionActions();
    // Read once: a settings file that cannot be read is said once, and the program starts with
    // its defaults.
    std::shared_ptr<QSettings> settings;
    // When opening fails, settings stays null and the later steps that use it do nothing. When
    // only restoring fails, it stays set, and the leftovers and the window state are still
    // handled.
    RunHandler("Error restoring application settings", [&] {
        settings = OpenSettings(false);
        RestoreApplicationSettings(settings.get());
    });
    // An image sequence is staged under a hidden name beside where it is saved. What a save that
    // was killed left in the last image folder goes now; the next save clears its own folder.
    if (settings) {
        // A key never stored gives an empty string, and then there is no folder to clear.
        const QString imageFolder = settings->value("file/last_dir_image").toString();
        if (!imageFolder.isEmpty())
            vhfile::StagedFolder::ClearLeftovers(QFile::encodeName(imageFolder).toStdString());
    }
    d.mainWindow.show();
    // A state restored before the window was shown has its docks fitted to the size the window had
    // then; applied again at the size it shows with, every dock keeps the width the user left.
    RunHandler("Error restoring application settings", [&] {
        // Missing settings and a missing value both give an invalid variant, so one test covers
        // the two. The 0 passed to restoreState is a version number that must match the one the
        // state was saved with, or Qt refuses the state.
        const QVariant state = settings ? settings->value("mainwindow/state") : QVariant();
        if (state.isValid())
            d.mainWindow.restoreState(state.toByteArray(), 0);
    });
    UpdateUtilityActions();
    connect(d.Form().actionView_Help, &QAction::triggered, [this] { OnViewHelp(); });
    // Not reached when a step above throws. Failures caught by the two RunHandler calls do not
    // count, so the program also starts without its settings.
    d.started = true;
    Report(CQualifiedError("Application started", "", ErrorSeverity::Information));
}

// Must run only once: these connections are not unique, and a second call would make each handler
// run twice per signal. Connections marked direct run in the emitting thread before the emission
// returns; the others follow Qt's automatic choice.
void CKivoCaptureController::Wire()
{
    CImpl& d = *m_d;
    using C = CKivoCaptureController;
    connect(&d.autoRefreshTimer, &QTimer::timeout, this, &C::OnAutoRefreshTimer);

    CGenTLModel* model = &d.model;
    connect(model, &CGenTLModel::RefreshingModel, this, &C::OnRefreshingModel);
    connect(model, &CGenTLModel::RefreshModelDone, this, &C::OnRefreshModelDone);
    connect(model, &CGenTLModel::ModelChanged, this, &C::OnModelChanged);
    connect(model, &CGenTLModel::GenTLStreamSelected, this, &C::OnGenTLStreamSelected);
    // The handler has to finish before the model goes on to close the item, because the row's
    // pages must leave the panes before the row releases them. A queued call could find the item
    // already gone.
    connect(model, &CGenTLModel::GenTLItemAboutToClose, this, &C::OnGenTLItemAboutToClose,
            Qt::DirectConnection);
    connect(model, &CGenTLModel::GenTLItemClosed, this, &C::OnGenTLItemClosed, Qt::DirectConnection);
    connect(model, &CGenTLModel::GenTLDeviceSelected, this, &C::OnGenTLDeviceSelected);
    connect(model, &CGenTLModel::GenTLDeviceOpened, this, &C::OnGenTLDeviceOpened);
    connect(model, &CGenTLModel::GenTLOtherSelected, this, &C::OnGenTLOtherSelected);
    connect(model, &CGenTLModel::ItemOtherSelected, this, &C::OnItemOtherSelected);
    // The handler answers through its int reference, which the emitter can read only if the call
    // has finished when the emission returns.
    connect(model, &CGenTLModel::FirmwareWarning, this, &C::OnFirmwareWarning, Qt::DirectConnection);
    // The same handler also serves the window's own flash programming command, connected below.
    connect(model, &CGenTLModel::LaunchFlashProgramming, this, &C::OnLaunchFlashProgramming);
    connect(model, &CGenTLModel::UncheckConnectButton, this, &C::OnUncheckConnectButton);
    connect(model, &CGenTLModel::FileSelected, this, &C::OnFileSelected);
    connect(model, &CGenTLModel::FileOpened, this, &C::OnFileOpened);
    connect(model, &CGenTLModel::FileAboutToClose, this, &C::OnFileAboutToClose, Qt::DirectConnection);

    kivocapture* window = &d.mainWindow;
    // The event object lives only while it is being delivered. Window and controller share the GUI
    // thread, so the automatic connection is a plain call and the handler can still accept or
    // ignore the event.
    connect(window, &kivocapture::CloseEvent, this, &C::OnCloseEvent);
    connect(window, &kivocapture::RestoreLayout, this, &C::OnRestoreLayout);
    connect(window, &kivocapture::SaveLayout, this, &C::OnSaveLayout);
    connect(window, &kivocapture::TreeViewFull, this, &C::OnTreeViewFull);
    connect(window, &kivocapture::RefreshDeviceList, this, &C::OnRefreshDeviceList);
    connect(window, &kivocapture::AutoRefreshDeviceList, this, &C::OnAutoRefreshDeviceList);
    connect(window, &kivocapture::OpenIOEditor, this, &C::OnOpenIOEditor);
    connect(window, &kivocapture::ShowBoardInformation, this, &C::OnShowBoardInformation);
    connect(window, &kivocapture::OpenPreferences, this, &C::OnOpenPreferences);
    connect(window, &kivocapture::TreeViewPressed, this, &C::OnTreeViewPressed);
    connect(window, &kivocapture::Connect, this, &C::OnConnect);
    connect(window, &kivocapture::WidgetSelected, this, &C::OnWidgetSelected);
    connect(window, &kivocapture::DisplayClosed, this, &C::OnDisplayClosed);
    connect(window, &kivocapture::SystemInfoEnabled, this, &C::OnSystemInfo);
    connect(window, &kivocapture::TraceDeskEnabled, this, &C::OnTraceDesk);
    connect(window, &kivocapture::ZnxSettingsEnabled, this, &C::OnZnxSettings);
    connect(window, &kivocapture::BandwidthTestEnabled, this, &C::OnBandwidthTest);
    connect(window, &kivocapture::FlashProgrammingEnabled, this, &C::OnLaunchFlashProgramming);
    connect(window, &kivocapture::GenTLCameraLinkSetupToolEnabled, this, &C::OnCameraLinkSetupTool);
    connect(window, &kivocapture::AboutDialog, this, &C::OnAboutDialog);
    connect(window, &kivocapture::SetEnableHexPixelValues, this, &C::SetEnableHexPixelValues);
    connect(window, &kivocapture::FirstDisplayCreated, this, &C::OnFirstDisplayCreated, Qt::DirectConnection);
    connect(window, &kivocapture::FitToDisplay, this, &C::OnFitToDisplay);
    connect(window, &kivocapture::KeepSquarePixels, this, &C::OnKeepSquarePixels);
    connect(window, &kivocapture::FullScreenEnabled, this, &C::OnFullScreen);
    connect(window, &kivocapture::ZoomIn, this, &C::OnZoomIn);
    connect(window, &kivocapture::ZoomOut, this, &C::OnZoomOut);
    connect(window, &kivocapture::ZoomReset, this, &C::OnZoomReset);
    connect(window, &kivocapture::DisplayDisable, this, &C::OnDisplayDisable);
    connect(window, &kivocapture::HistogramEnabled, this, &C::OnHistogramEnabled);
    connect(window, &kivocapture::HistogramClosed, this, &C::OnHistogramClosed);
    connect(window, &kivocapture::LineProfileEnabled, this, &C::OnLineProfileEnabled);
    connect(window, &kivocapture::LineProfileClosed, this, &C::OnLineProfileClosed);
    connect(window, &kivocapture::ShowDisplayContextMenu, this, &C::OnShowDisplayContextMenu);
    // The file slots run their bodies in RunHandler, so a failed command ends as a console record
    // and a cancelled dialog as no record at all.
    connect(window, &kivocapture::OpenFile, this, &C::OnOpenFile);
    connect(window, &kivocapture::SoftwareTrigger, this, &C::OnSoftwareTrigger);
    connect(window, &kivocapture::CloseFile, this, &C::OnCloseFile);
    connect(window, &kivocapture::SaveImage, this, &C::OnSaveImage);
    connect(window, &kivocapture::LoadConfiguration, this, &C::OnLoadConfiguration);
    connect(window, &kivocapture::SaveConfiguration, this, &C::OnSaveConfiguration);

    QTreeView* tree = d.Form().treeView;
    // Without this policy the tree would not emit customContextMenuRequested. The position it
    // sends is relative to the tree's viewport, not to the screen.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QTreeView::customContextMenuRequested, this, &C::OnTreeViewContextMenu);
    connect(&d.console, &CConsoleController::ShowConsoleContextMenu, this, &C::OnShowConsoleContextMenu);

    WireAcquisition();
    WireSequences();
}
