// The capture application's central controller: builds and wires the models, the main window and
// the console, and carries out the operator's commands on the GUI thread.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>

class CConsoleController;
class CDisplay;
class CFileItem;
class CGenTLItem;
class CGenTLItemDevice;
class CGenTLItemStream;
class CGenTLModel;
class CImageSequenceItem;
class CItemStatusBarController;
class CModelItem;
class CPreferencesPort;
class QCloseEvent;
class QSettings;
class QVariant;
class QStandardItem;
class QWidget;
class kivocapture;

// Every handler catches what fails inside it and reports it to the message console; none throws.
class CKivoCaptureController : public QObject {
    Q_OBJECT
public:
    // Builds, wires and shows the application. A failure after the private part is reported (and
    // written to standard error); the window then stays hidden and IsStarted answers false.
    CKivoCaptureController();
    ~CKivoCaptureController() override;

    // The main window was shown and "Application started" reported.
    bool IsStarted() const;
    // The close could not save the application's settings: the program ends with a failure status.
    bool ClosedWithoutSettings() const;

    kivocapture& GetMainWindow();
    CGenTLModel& GetModel();
    CConsoleController& GetConsole();
    // The application's preferences, owned by the controller for its whole life.
    const std::unique_ptr<CPreferencesPort>& GetPreferences() const;

    // Devices and the device list.
    void OnConnect(bool on);
    void Connect();
    void Disconnect();
    void CloseImageSource();
    void OnUncheckConnectButton();
    void OnGenTLDeviceOpened(CGenTLItemDevice* device);
    void OnGenTLItemAboutToClose(CGenTLItem* item);
    void OnGenTLItemClosed(CGenTLItem* item);
    void OnModelChanged();
    void OnFirmwareWarning(QString title, QString text, int& result);
    void OnRefreshDeviceList();
    void OnAutoRefreshDeviceList(bool on);
    void OnAutoRefreshTimer();
    void OnRefreshingModel();
    void OnRefreshModelDone();
    void OnTreeViewFull(bool full);
    void OnOpenIOEditor();
    void OnSoftwareTrigger();

    // Selection and action states.
    void OnGenTLDeviceSelected(CGenTLItemDevice* device);
    void OnGenTLStreamSelected(CGenTLItemStream* stream);
    void OnGenTLOtherSelected(CGenTLItem* item);
    void OnFileSelected(CFileItem* item);
    void OnItemOtherSelected();
    void OnTreeViewPressed(const QModelIndex& index);
    void OnWidgetSelected(QObject* widget);
    void OnDisplayClosed(QObject* widget);
    void ResetFeatureBrowserPane();
    void DisableAcquisitionActions();

    // Tools, help and warnings.
    void UpdateUtilityActions();
    void AskCloseOpenDevice(const QString& caption, const QString& text);
    void OnBandwidthTest();
    void OnLaunchFlashProgramming();
    void OnCameraLinkSetupTool();
    void OnZnxSettings();
    void OnSystemInfo();
    void OnTraceDesk();
    void OnViewHelp();
    void OnFirstDisplayCreated();

    // Menus, the camera description and the about dialog.
    void OnTreeViewContextMenu(const QPoint& pos);
    void OnShowConsoleContextMenu(QObject* console, const QPoint& pos);
    void SaveCameraXml();
    void SetEnableHexPixelValues(bool on);
    void OnAboutDialog();
    void OnShowDisplayContextMenu(QWidget* widget, const QPoint& pos);
    void OnShowGenICamFeatureBrowserContextMenu(QObject* browser, const QPoint& pos);
    void OnShowMediaPlayerContextMenu(QWidget* widget, const QPoint& pos);

    // The selected display and the analyses.
    void OnFitToDisplay(bool on);
    void OnKeepSquarePixels(bool on);
    void OnFullScreen(bool on);
    void OnZoomIn();
    void OnZoomOut();
    void OnZoomReset();
    void OnDisplayDisable(bool off);
    void OnHistogramEnabled(bool on);
    void OnHistogramClosed();
    void OnLineProfileEnabled(bool on);
    void OnLineProfileClosed();
    // The display-rate and hexadecimal switches of the main window reach a display's status bar.
    void ConnectStatusBar(CItemStatusBarController* bar);
    void DisconnectStatusBar(CItemStatusBarController* bar);

    // Image files and configuration files.
    QString GetImageFileName(bool save, const QString& caption);
    void OnOpenFile();
    void OnCloseFile();
    void OnSaveImage();
    void OnLoadConfiguration();
    void OnSaveConfiguration();
    void OnFileOpened(CFileItem* item);
    void OnFileAboutToClose(CFileItem* item);

    // Image sequences.
    void OnLoadImageSequence();
    void OnSaveImageSequence();
    // A recorded sequence (stream given) leaves its stream selected; a loaded one is selected itself.
    void OnSequenceOpened(CImageSequenceItem* item, CGenTLItemStream* stream);
    void OnSequenceAboutToClose(CImageSequenceItem* item);
    void OnSequenceSelected(CImageSequenceItem* item);

    // Settings, layout, board information and closing.
    // The user's settings or the saved layout, to read; a file that is no regular file is not read
    // (a pipe would hang the window) and throws, naming it.
    static std::shared_ptr<QSettings> OpenSettings(bool layoutFile);
    void RestoreApplicationSettings(QSettings* settings);
    void StoreApplicationSettings(QSettings* settings);
    void OnSaveLayout();
    // Saves one value of the per-user store whole; a failure is reported as a warning.
    void StoreUserSetting(const QString& key, const QVariant& value);
    void OnRestoreLayout();
    void OnCloseEvent(QCloseEvent* event);
    void PrepareClose();
    void OnShowBoardInformation();
    void OnOpenPreferences();

    // Acquisition and streams.
    void OnLive();
    void OnStop();
    void OnSnapStart();
    void OnSnapStop();
    void OnGenTLStreamOpened(CGenTLItemStream* stream);
    void OnGenTLStreamStartedLive(CGenTLItemStream* stream);
    void OnGenTLStreamStartedSnap(CGenTLItemStream* stream);
    void OnGenTLStreamStopped(CGenTLItemStream* stream);
    void OnFirstImageSet(CGenTLItemStream* stream);
    void OnBufferCount(int count);

    class CImpl;

private:
    void Construct();
    // The model's sequence signals and the window's sequence commands.
    void WireSequences();
    // The device of the selected row, for the source of failure records.
    std::string CurrentDeviceName();
    // The display sub-window with its status bar and the two hidden analysis docks of a row that
    // shows images; nothing for a row without them.
    void ShowDisplayable(CModelItem* item, const QString& title);
    // Takes them out of the main window again (the row owns them).
    void RemoveDisplayable(CModelItem* item);
    // The display and analysis states of a selected row: the display's switches into the actions,
    // its sub-window current, its docks focused. Gives the row's display, or null.
    CDisplay* SelectDisplayable(CModelItem* item);
    // The action states of an image-file row (file) or an image-sequence row.
    void SetImageRowActions(const CDisplay* display, bool file);
    void Wire();

    // Acquisition and streams: the main window's acquisition commands and the model's stream signals.
    void WireAcquisition();
    // The feature browser, register console and event table of a device or stream row in the three
    // stacked panes: added when the row opens (the browser showing all its tabs or only the grabber
    // and camera, as "Show all Feature Browsers" says), shown when it is selected (else the blank
    // pages), taken out before the row releases them.
    void AddFeatureBrowser(CGenTLItem* item);
    void ShowFeatureBrowser(CGenTLItem* item, const QString& title);
    void RemoveFeatureBrowser(CGenTLItem* item);

    std::unique_ptr<CImpl> m_d;
};
