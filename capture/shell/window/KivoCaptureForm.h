// The main window's form: every widget and action of the window, built as the form designer would.
#pragma once

// Holds the pointers through which the main window reaches its actions, menus, docks and stacked
// pages. They are null until setupUi has run, so the window's constructor calls it before it uses
// any of them. From there the window ties the actions' triggered signals to its own signals and
// slots, and its browser pages move in and out of the stacks. The widget classes are only declared
// here, so a source file that calls into one has to include its header itself.
class CActionButton;
class CDockWidget;
class QAction;
class QCheckBox;
class QDockWidget;
class QHBoxLayout;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QSpacerItem;
class QStackedWidget;
class QTextEdit;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class QWidget;

// The pointers are Qt children of the window (owned by it); setupUi fills them.
class Ui_kivocaptureClass {
public:
    // Menu entries and tool buttons made from an action share its state, so enabling or checking
    // it once shows wherever it is placed.
    QAction* actionConnect = nullptr;
    QAction* actionOpenFile = nullptr;
    // Has to be checkable: OnLiveStop reads the checked state sent with triggered, and an action
    // that is not checkable would send false each time.
    QAction* actionLive = nullptr;
    // Also marks a place: the window inserts the buffer-count spin box in front of it in
    // mainToolBar.
    QAction* actionSnap = nullptr;
    QAction* actionCloseFile = nullptr;
    QAction* actionHistogram = nullptr;
    QAction* actionFullScreen = nullptr;
    QAction* actionZoomIn = nullptr;
    QAction* actionZoomOut = nullptr;
    QAction* actionFitToDisplay = nullptr;
    QAction* actionZoomReset = nullptr;
    QAction* actionSaveImage = nullptr;
    QAction* actionBandwidthTest = nullptr;
    QAction* actionFlashProgramming = nullptr;
    QAction* actionGenTL_Producer_CL_Setup = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionView_Help = nullptr;
    QAction* actionRestore_Layout = nullptr;
    QAction* actionSave_Layout = nullptr;
    QAction* actionSimpleFeatureBrowser = nullptr;
    QAction* actionShowfullHwModel = nullptr;
    QAction* actionLoadConfiguration = nullptr;
    QAction* actionSaveConfiguration = nullptr;
    QAction* actionDisplayDisable = nullptr;
    QAction* actionTileWindows = nullptr;
    QAction* actionShowDisplayRate = nullptr;
    QAction* actionSaveImageSequence = nullptr;
    QAction* actionLoadImageSequence = nullptr;
    QAction* actionIOEditor = nullptr;
    QAction* actionBoardInformation = nullptr;
    QAction* actionSystemInfo = nullptr;
    QAction* actionHexPixelValues = nullptr;
    QAction* actionSoftware_Trigger = nullptr;
    QAction* actionLineProfile = nullptr;
    QAction* actionRefresh_Device_List = nullptr;
    QAction* actionKeepSquarePixels = nullptr;
    QAction* actionTraceDesk = nullptr;
    QAction* actionOpenPreferences = nullptr;
    QAction* actionZnxSettings = nullptr;

    QWidget* centralWidget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QMdiArea* mdiArea = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuControl = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menu = nullptr; // Help
    QToolBar* mainToolBar = nullptr;

    QDockWidget* leftTopDockWidget = nullptr;
    QWidget* dockWidgetContents = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTreeView* treeView = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QCheckBox* autoRefreshCheckBox = nullptr;
    CActionButton* refreshDeviceListButton = nullptr;

    QDockWidget* bottomDockWidget = nullptr;
    QWidget* dockWidgetContents_4 = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QTextEdit* textEdit = nullptr;

    // A CDockWidget, unlike the other docks: its View menu entry comes from GetToggleAction,
    // theirs from toggleViewAction.
    CDockWidget* leftMiddleDockWidget = nullptr;
    QWidget* dockWidgetContents_2 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QStackedWidget* featureBrowserStackedWidget = nullptr;

    QDockWidget* bottomDockWidget1 = nullptr;
    QWidget* dockWidgetContents_5 = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QStackedWidget* commandLineStackedWidget = nullptr;

    QDockWidget* bottomDockWidget2 = nullptr;
    QWidget* dockWidgetContents_6 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QStackedWidget* eventsStackedWidget = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
