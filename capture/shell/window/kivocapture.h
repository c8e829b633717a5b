// The capture application's main window: MDI area for the display sub-windows, five docks, menus,
// tool bar, buffer-count spin box, application style sheet and the hidden debug mode. It holds no
// application logic: every command becomes one of its signals, and the controller drives it back
// through the operations below.
#pragma once

#include "window/KivoCaptureForm.h"

#include <QIcon>
#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <memory>

class CDisplay;
class QCloseEvent;
class QMdiSubWindow;
class QSpinBox;
class QStatusBar;

class kivocapture : public QMainWindow {
    Q_OBJECT
public:
    explicit kivocapture(QWidget* parent = nullptr);
    // Deletes the event filters still registered; sub-windows and docks go with the window.
    ~kivocapture() override;

    // The form's widgets and actions.
    Ui_kivocaptureClass& GetForm() { return m_ui; }
    QSpinBox* GetBufferCountSpinBox() const;

    void EnableConnect(bool enable);
    void EnableLive(bool enable);
    void EnableSnap(bool enable);
    void EnableSoftwareTrigger(bool enable);
    void EnableHistogram(bool enable);
    void EnableLineProfile(bool enable);
    void EnableIOEditor(bool enable);
    void EnableCloseFile(bool enable);
    void EnableSaveImage(bool enable);
    void EnableSaveImageSequence(bool enable);
    // Load Configuration and Save Configuration As...
    void EnableConfigurationActions(bool enable);
    // Fit To Display, the zoom actions and Display Disable follow enable; Full Screen needs both.
    void EnableDisplayActions(bool enable, bool fullScreen);
    // The refresh button and Refresh Device List.
    void EnableRefresh(bool enable);
    void EnableAutoRefresh(bool enable);
    void EnableBufferCount(bool enable);

    // Set the checked state without emitting the action's signal.
    void SetConnectChecked(bool checked);
    void SetLiveChecked(bool checked);
    void SetSnapChecked(bool checked);
    void SetHistogramChecked(bool checked);
    void SetLineProfileChecked(bool checked);
    void SetFullScreenChecked(bool checked);
    void SetFitToDisplayChecked(bool checked);
    void SetKeepSquarePixelsChecked(bool checked);
    void SetDisplayDisableChecked(bool checked);
    void SetHexPixelValuesChecked(bool checked);

    bool IsDisplayRateShown() const;
    bool IsShowAllFeatureBrowsers() const;
    // Clamped to 1..65535; emits no BufferCount.
    void SetBufferCount(int count);

    void ExpandTree();
    void SelectTreeIndex(const QModelIndex& index);
    QAction* GetRefreshAction() const;
    void SetConsoleWidget(QWidget* console);
    // The View-menu entry keeps "Feature Browser".
    void SetFeatureBrowserTitle(const QString& title);

    QWidget* GetFeatureBrowserPlaceholder() const;
    QWidget* GetCommandLinePlaceholder() const;
    QWidget* GetEventsPlaceholder() const;
    // Pages are only put into and taken out of the stacks; the window never deletes them. A page
    // taken out has no parent, so its owner alone deletes it.
    void AddBrowserWidget(QWidget* browser);
    void AddBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events);
    void RemoveBrowserWidget(QWidget* browser);
    void RemoveBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events);
    void SelectBrowserWidget(QWidget* browser);
    void SelectBrowserWidgets(QWidget* browser, QWidget* commandLine, QWidget* events);

    // Display sub-windows: the display (a CDisplay) and its status bar go into a new maximized
    // sub-window of the MDI area, first sized to at most 640 x 480.
    void AddDisplay(QWidget* display, QStatusBar* statusBar, QString title, const QIcon& icon, int width,
                    int height);
    // Takes the display and its status bar back out of their view and deletes the sub-window, the
    // view and the filters: the caller owns the display and the bar again.
    void RemoveDisplay(QWidget* display);
    // Null or an unregistered display: no sub-window is current afterwards.
    void SelectDisplay(QWidget* display);

    // Analysis docks: hidden floating docks, shown through Hide...(widget, false).
    void AddHistogram(const QString& title, QWidget* histogram);
    void AddLineProfile(const QString& title, QWidget* profile);
    void HideHistogram(QWidget* histogram, bool hidden);
    void HideLineProfile(QWidget* profile, bool hidden);
    void SelectHistogram(QWidget* histogram);
    void SelectLineProfile(QWidget* profile);
    // The widget leaves its dock without a parent; the dock and its filter are deleted.
    void RemoveHistogram(QWidget* histogram);
    void RemoveLineProfile(QWidget* profile);

signals:
    void CloseEvent(QCloseEvent* event);
    void RestoreLayout();
    void SaveLayout();
    void SetFeatureBrowserSimple(bool checked);
    void TreeViewFull(bool checked);
    void RefreshDeviceList();
    void AutoRefreshDeviceList(bool checked);
    void TreeViewPressed(QModelIndex index);
    void DisplayClosed(QWidget* display);
    void OpenFile();
    void CloseFile();
    void SaveImage();
    void SaveImageSequence();
    void LoadImageSequence();
    void Connect(bool checked);
    void Live();
    void Stop();
    void SnapStart();
    void SnapStop();
    void BufferCount(int count);
    void SystemInfoEnabled();
    void TraceDeskEnabled();
    void ZnxSettingsEnabled();
    void BandwidthTestEnabled();
    void FlashProgrammingEnabled();
    void GenTLCameraLinkSetupToolEnabled();
    void AboutDialog();
    void HistogramEnabled(bool checked);
    void HistogramClosed();
    void LineProfileEnabled(bool checked);
    void LineProfileClosed();
    void FullScreenEnabled(bool checked);
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    void FitToDisplay(bool checked);
    void KeepSquarePixels(bool checked);
    void DisplayDisable(bool checked);
    void DisplayRateEnable(bool checked);
    void SetEnableHexPixelValues(bool checked);
    void LoadConfiguration();
    void SaveConfiguration();
    void WidgetSelected(QWidget* widget);
    void ShowDisplayContextMenu(CDisplay* display, QPoint position);
    void OpenIOEditor();
    void OpenPreferences();
    void ShowBoardInformation();
    void SoftwareTrigger();
    void FirstDisplayCreated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Disables every widget of the application, then emits CloseEvent.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnSubWindowSelected(QMdiSubWindow* subWindow);
    void OnLiveStop(bool checked);
    void OnSnapStartStop(bool checked);
    void OnDoubleClicked(QModelIndex index);

private:
    class CImpl;

    void ConnectActions();
    void FitIntoAvailableArea();
    void EnableDebugMode();
    void MaximizeFrontSubWindow();
    void AddAnalysisDock(const QString& title, QWidget* widget, const char* titleSuffix,
                         void (kivocapture::*closeSignal)());
    void HideAnalysisDock(QWidget* widget, bool hidden);
    void SelectAnalysisDock(QWidget* widget);
    void RemoveAnalysisDock(QWidget* widget);

    Ui_kivocaptureClass m_ui;
    std::unique_ptr<CImpl> m_d;
};
