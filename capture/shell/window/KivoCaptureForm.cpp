// The main window's form: actions, central MDI area, menus, tool bar and the five docks.
#include "window/KivoCaptureForm.h"

#include "window/ActionButton.h"
#include "window/DockWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Builds the main window's actions, docks, menus and tool bar in setupUi and puts the visible
// texts on them in retranslateUi, with one table of action specs driving both. setupUi walks the
// table to create the actions and store them in the form's fields, and the code after that loop
// takes them from there. Docks come from the MakeDock template, which leaves filling and placing
// them to the caller. Texts go through Translate, so retranslateUi needs the objects setupUi made
// and can run again when the language changes.
struct ActionSpec {
    // Points to a QAction field of the form: setupUi stores the new action through it and
    // retranslateUi reads it back, so both loops work without naming a single action.
    QAction* Ui_kivocaptureClass::*member;
    // connectSlotsByName matches on this name: a window slot called on_actionLive_triggered would
    // be tied to the action named actionLive. Renaming one side alone drops the connection without
    // a build error.
    const char* objectName;
    // The source text is also the key of its translation, so rewording it here makes an existing
    // translation miss.
    const char* text;
    const char* toolTip;  // empty: none
    const char* shortcut; // empty: none
    const char* iconOff;  // empty: none; the only icon of an action with one
    const char* iconOn;   // empty: the action shows one icon in both states
    // A checkable action holds an on/off state that its menu entry and tool button share, as both
    // show the same QAction.
    bool checkable;
};

// In the order the window creates them.
const ActionSpec kActions[] = {
    {&Ui_kivocaptureClass::actionConnect, "actionConnect", "Connect/Disconnect",
     "Connect/Disconnect selected device", "Ctrl+Q", ":/kivocapture/ico/kc_Connect.ico",
     ":/kivocapture/ico/kc_Disconnect.ico", true},
    {&Ui_kivocaptureClass::actionOpenFile, "actionOpenFile", "Open Image File", "Load an image from file",
     "Ctrl+O", ":/kivocapture/16x16/kc_Load-Image-16x.png", "", false},
    {&Ui_kivocaptureClass::actionLive, "actionLive", "Live Start/Stop",
     "Start/Stop Live Acquisition for selected device", "Ctrl+Space", ":/kivocapture/ico/kc_Cam-live.ico", "",
     true},
    {&Ui_kivocaptureClass::actionSnap, "actionSnap", "Single Sequence",
     "Single Sequence Acquisition for selected device", "Ctrl+Shift+Space", ":/kivocapture/ico/kc_Cam-1.ico",
     "", true},
    {&Ui_kivocaptureClass::actionCloseFile, "actionCloseFile", "Close Image File", "Close open image file",
     "", "", "", false},
    {&Ui_kivocaptureClass::actionHistogram, "actionHistogram", "Histogram", "Enable/Disable Histogram",
     "Ctrl+H", ":/kivocapture/ico/kc_Histogram.ico", "", true},
    {&Ui_kivocaptureClass::actionFullScreen, "actionFullScreen", "Full Screen",
     "Switches to full screen mode", "F11", ":/kivocapture/kc_Full-screen", "", true},
    {&Ui_kivocaptureClass::actionZoomIn, "actionZoomIn", "Zoom In", "Zoom In", "+",
     ":/kivocapture/ico/kc_zoom_plus.ico", "", false},
    {&Ui_kivocaptureClass::actionZoomOut, "actionZoomOut", "Zoom Out", "Zoom Out", "-",
     ":/kivocapture/ico/kc_zoom_minus.ico", "", false},
    {&Ui_kivocaptureClass::actionFitToDisplay, "actionFitToDisplay", "Fit To Display", "Fit Image to Display",
     "Ctrl+*", ":/kivocapture/ico/kc_Zoom-fit-Display.ico", "", true},
    {&Ui_kivocaptureClass::actionZoomReset, "actionZoomReset", "Zoom Reset", "Reset Zoom to 100%", "Ctrl+0",
     ":/kivocapture/ico/kc_zoom-11.ico", "", false},
    {&Ui_kivocaptureClass::actionSaveImage, "actionSaveImage", "Save  Image As...", "Save Image to File",
     "Ctrl+S", ":/kivocapture/16x16/kc_Save-Image-16x.png", "", false},
    {&Ui_kivocaptureClass::actionBandwidthTest, "actionBandwidthTest", "Bandwidth Test",
     "Launch Bandwidth Test", "", ":/kivocapture/shared/icons/ratecheck.ico", "", false},
    {&Ui_kivocaptureClass::actionFlashProgramming, "actionFlashProgramming", "Flash Programming",
     "Launch Flash Programming Tool", "", ":/kivocapture/shared/icons/flashtool.ico", "", false},
    {&Ui_kivocaptureClass::actionGenTL_Producer_CL_Setup, "actionGenTL_Producer_CL_Setup", "Camera Mapper",
     "Launch Camera Mapper", "", ":/kivocapture/shared/icons/clsetup.ico", "", false},
    {&Ui_kivocaptureClass::actionAbout, "actionAbout", "About KivoCapture", "About KivoCapture", "", "", "",
     false},
    {&Ui_kivocaptureClass::actionView_Help, "actionView_Help", "View Help", "", "", ":/kivocapture/kc_About",
     "", false},
    {&Ui_kivocaptureClass::actionRestore_Layout, "actionRestore_Layout", "Restore Layout",
     "Restore the window layout to default", "", "", "", false},
    {&Ui_kivocaptureClass::actionSave_Layout, "actionSave_Layout", "Save Layout",
     "Make the current window layout default", "", "", "", false},
    {&Ui_kivocaptureClass::actionSimpleFeatureBrowser, "actionSimpleFeatureBrowser",
     "Show all Feature Browsers", "", "", "", "", true},
    {&Ui_kivocaptureClass::actionShowfullHwModel, "actionShowfullHwModel", "Show Full Hardware Model", "", "",
     "", "", true},
    {&Ui_kivocaptureClass::actionLoadConfiguration, "actionLoadConfiguration", "Load Configuration", "", "",
     ":/kivocapture/16x16/kc_Load-Configuration-16x.png", "", false},
    {&Ui_kivocaptureClass::actionSaveConfiguration, "actionSaveConfiguration", "Save Configuration As...", "",
     "", ":/kivocapture/16x16/kc_Save-Configuration-16x.png", "", false},
    {&Ui_kivocaptureClass::actionDisplayDisable, "actionDisplayDisable", "Display Disable",
     "Enable or disable the display", "Ctrl+D", ":/kivocapture/kc_Disable_Display", "", true},
    {&Ui_kivocaptureClass::actionTileWindows, "actionTileWindows", "Tile Windows", "", "", "", "", false},
    {&Ui_kivocaptureClass::actionShowDisplayRate, "actionShowDisplayRate", "Show Display Rate", "", "", "",
     "", true},
    {&Ui_kivocaptureClass::actionSaveImageSequence, "actionSaveImageSequence", "Save Image Sequence", "",
     "Ctrl+Shift+S", ":/kivocapture/16x16/kc_Save-Image-Sequence-16x.png", "", false},
    {&Ui_kivocaptureClass::actionLoadImageSequence, "actionLoadImageSequence", "Load Image Sequence",
     "Loads an image sequence from disk", "Ctrl+Shift+O",
     ":/kivocapture/16x16/kc_Load-Image-Sequence-16x.png", "", false},
    {&Ui_kivocaptureClass::actionIOEditor, "actionIOEditor", "Strixon I/O Editor", "Open Strixon I/O editor",
     "", "", "", false},
    {&Ui_kivocaptureClass::actionBoardInformation, "actionBoardInformation", "Show Board Information",
     "Show information about the boards detected", "", ":/kivocapture/kc_strixon-editor", "", false},
    {&Ui_kivocaptureClass::actionSystemInfo, "actionSystemInfo", "System Information",
     "Launch System Information", "", ":/kivocapture/kc_settings", "", false},
    {&Ui_kivocaptureClass::actionHexPixelValues, "actionHexPixelValues", "Hexadecimal Pixel Values",
     "Show pixel values in hexadecimal", "", "", "", true},
    {&Ui_kivocaptureClass::actionSoftware_Trigger, "actionSoftware_Trigger", "Software Trigger",
     "Send Software Trigger from grabber by executing the ZNX_SWTRIG command in the Device nodemap. The "
     "camera and grabber must be setup appropriately for triggering before using this button",
     "", ":/kivocapture/ico/kc_sw-trigger.ico", "", false},
    {&Ui_kivocaptureClass::actionLineProfile, "actionLineProfile", "1D Profile", "Enable/Disable 1D Profile",
     "Ctrl+P", ":/kivocapture/ico/kc_Line.ico", "", true},
    {&Ui_kivocaptureClass::actionRefresh_Device_List, "actionRefresh_Device_List", "Refresh Device List",
     "Manually scan for new devices", "", ":/kivocapture/kc_Refresh", "", false},
    {&Ui_kivocaptureClass::actionKeepSquarePixels, "actionKeepSquarePixels", "Keep Square Pixels", "", "", "",
     "", true},
    {&Ui_kivocaptureClass::actionTraceDesk, "actionTraceDesk", "Trace Desk", "Launch Trace Desk", "",
     ":/kivocapture/kc_settings", "", false},
    {&Ui_kivocaptureClass::actionOpenPreferences, "actionOpenPreferences", "Preferences",
     "Open Preferences Dialog", "", "", "", false},
    {&Ui_kivocaptureClass::actionZnxSettings, "actionZnxSettings", "ZNX Settings",
     "Launch ZNX Settings Editor", "", ":/kivocapture/kc_settings", "", false},
};

// Looks the text up under the context kivocaptureClass and returns the source text itself when no
// installed translation has an entry, so the form stays readable without translation files.
// Entries filed under another context are not found.
QString Translate(const char* text)
{
    return QCoreApplication::translate("kivocaptureClass", text);
}

// A dock with its contents page and the page's layout.
template <class Dock, class Layout>
Dock* MakeDock(QMainWindow* window, const char* name, QSize minimum, QWidget*& contents,
               const char* contentsName, Layout*& layout, const char* layoutName)
{
    // The window is the parent from the start and so deletes the dock, but the dock has no place
    // in the layout until the caller passes it to addDockWidget.
    auto* dock = new Dock(window);
    // QMainWindow's saveState and restoreState recognise docks by object name, so a name must be
    // unique and stay the same for a stored layout to fit.
    dock->setObjectName(QString::fromLatin1(name));
    dock->setMinimumSize(minimum);
    dock->setFocusPolicy(Qt::ClickFocus);
    // Created without a parent; the dock takes it over when the caller passes it to setWidget.
    // QDockWidget needs the page's layout to exist by then, which is why the layout is made here.
    contents = new QWidget();
    contents->setObjectName(QString::fromLatin1(contentsName));
    // Constructing the layout with the page installs it there. The Layout type is deduced from the
    // field passed in, while Dock must be spelled out at the call, as in MakeDock<CDockWidget>.
    layout = new Layout(contents);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setObjectName(QString::fromLatin1(layoutName));
    return dock;
}

} // namespace

// The order matters: actions first, because the refresh button, the menus and the tool bar read
// their fields; then the widgets; then the texts; and the connections by name last. A second call
// would build a second set of objects and overwrite the fields that point to the first.
void Ui_kivocaptureClass::setupUi(QMainWindow* window)
{
    // A name the caller has already given is kept; only an unnamed window gets the default.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("kivocaptureClass"));
    window->resize(1110, 1088);
    // A right click on the window now emits customContextMenuRequested instead of opening
    // QMainWindow's built-in menu of docks and tool bars.
    window->setContextMenuPolicy(Qt::CustomContextMenu);

    // Texts, tips and shortcuts are left to retranslateUi, which walks the same table. A new
    // action therefore needs a field, a table row and a place in a menu or on the tool bar, but no
    // code in either loop.
    for (const ActionSpec& spec : kActions) {
        auto* action = new QAction(window);
        action->setObjectName(QString::fromLatin1(spec.objectName));
        action->setCheckable(spec.checkable);
        // Looks at the first character, so "none" has to be an empty string; a null pointer in the
        // table would be dereferenced. actionAbout has an empty entry and gets no icon.
        if (*spec.iconOff) {
            QIcon icon;
            // Off is the unchecked state. QIcon falls back to this file for the checked state too
            // when no On file is added.
            icon.addFile(QString::fromLatin1(spec.iconOff), QSize(), QIcon::Normal, QIcon::Off);
            // actionConnect is the row that uses this: unchecked it shows kc_Connect.ico, checked
            // kc_Disconnect.ico.
            if (*spec.iconOn)
                icon.addFile(QString::fromLatin1(spec.iconOn), QSize(), QIcon::Normal, QIcon::On);
            action->setIcon(icon);
        }
        // The action fields are usable from here on; code that reads one, such as the refresh
        // button's icon, must stay below this loop.
        this->*spec.member = action;
    }

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    verticalLayout_2 = new QVBoxLayout(centralWidget);
    verticalLayout_2->setSpacing(6);
    // Zero margins let the MDI area reach the edges of the central widget.
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    mdiArea = new QMdiArea(centralWidget);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setFocusPolicy(Qt::ClickFocus);
    // Qt::NoBrush means that no background is filled; the grey would count only with a pattern
    // such as Qt::SolidPattern.
    mdiArea->setBackground(QBrush(QColor(160, 160, 160), Qt::NoBrush));
    mdiArea->setViewMode(QMdiArea::SubWindowView);
    // Affects the tab bar of the tabbed view mode, so it shows nothing while the area is in
    // SubWindowView.
    mdiArea->setDocumentMode(true);
    verticalLayout_2->addWidget(mdiArea);
    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    // Only a starting size, matching the window's initial width of 1110; the main window's layout
    // sets the real geometry.
    menuBar->setGeometry(QRect(0, 0, 1110, 21));
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuTools = new QMenu(menuBar);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    menuControl = new QMenu(menuBar);
    menuControl->setObjectName(QStringLiteral("menuControl"));
    menuView = new QMenu(menuBar);
    menuView->setObjectName(QStringLiteral("menuView"));
    // Becomes the Help menu: its title is set in retranslateUi.
    menu = new QMenu(menuBar);
    menu->setObjectName(QStringLiteral("menu"));
    window->setMenuBar(menuBar);

    mainToolBar = new QToolBar(window);
    // Like the docks, the tool bar is identified by this name when a window state is saved or
    // restored.
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar->setFocusPolicy(Qt::ClickFocus);
    mainToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);

    // Device List.
    leftTopDockWidget = MakeDock<QDockWidget>(window, "leftTopDockWidget", {118, 125}, dockWidgetContents,
                                              "dockWidgetContents", verticalLayout, "verticalLayout");
    leftTopDockWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    treeView = new QTreeView(dockWidgetContents);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Keeps clicks and key presses from opening an editor on a device entry.
    treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView->setAlternatingRowColors(false);
    treeView->setTextElideMode(Qt::ElideMiddle);
    treeView->setRootIsDecorated(true);
    treeView->setItemsExpandable(true);
    // Sorts at once and again as the model's rows change. With the header hidden there is no
    // column title to click, so only code can change the column or direction.
    treeView->setSortingEnabled(true);
    treeView->setAnimated(false);
    treeView->setHeaderHidden(true);
    treeView->header()->setVisible(false);
    // A double click leaves the branch as it is; branches are opened with the arrows that
    // setRootIsDecorated and setItemsExpandable provide.
    treeView->setExpandsOnDoubleClick(false);
    treeView->setAccessibleName(QStringLiteral("treeView"));
    verticalLayout->addWidget(treeView);
    // Has no parent yet; addLayout below makes it part of the page's layout.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(0);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // The Expanding width takes up the free space of the row and so pushes the check box and the
    // button to its far end; 40 is only the preferred width.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    autoRefreshCheckBox = new QCheckBox(dockWidgetContents);
    autoRefreshCheckBox->setObjectName(QStringLiteral("autoRefreshCheckBox"));
    autoRefreshCheckBox->setChecked(false);
    horizontalLayout->addWidget(autoRefreshCheckBox);
    refreshDeviceListButton = new CActionButton(dockWidgetContents);
    refreshDeviceListButton->setObjectName(QStringLiteral("refreshDeviceListButton"));
    // Copies the icon as it is now and does not bind the button. Mirroring the action and
    // triggering it on a click start with CActionButton::SetAction, which is not called here.
    refreshDeviceListButton->setIcon(actionRefresh_Device_List->icon());
    horizontalLayout->addWidget(refreshDeviceListButton);
    verticalLayout->addLayout(horizontalLayout);
    // Done after the page is filled; from here the dock owns the page and everything on it.
    leftTopDockWidget->setWidget(dockWidgetContents);
    // Docks added to the left area are stacked downwards and those added to the bottom area sit
    // side by side, so the order of the addDockWidget calls is the default arrangement: Device
    // List above Feature Browser, and Console, Command Line, Events Controller along the bottom.
    window->addDockWidget(Qt::LeftDockWidgetArea, leftTopDockWidget);

    // Console.
    bottomDockWidget = MakeDock<QDockWidget>(window, "bottomDockWidget", {89, 112}, dockWidgetContents_4,
                                             "dockWidgetContents_4", verticalLayout_4, "verticalLayout_4");
    textEdit = new QTextEdit(dockWidgetContents_4);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    verticalLayout_4->addWidget(textEdit);
    bottomDockWidget->setWidget(dockWidgetContents_4);
    window->addDockWidget(Qt::BottomDockWidgetArea, bottomDockWidget);

    // Feature Browser.
    leftMiddleDockWidget =
        MakeDock<CDockWidget>(window, "leftMiddleDockWidget", {81, 41}, dockWidgetContents_2,
                              "dockWidgetContents_2", verticalLayout_3, "verticalLayout_3");
    // Built as an object because the two-argument setSizePolicy cannot carry a stretch factor. The
    // Expanding height asks for spare room in the left area, where the Device List is merely
    // Preferred.
    QSizePolicy browserPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    browserPolicy.setVerticalStretch(8);
    leftMiddleDockWidget->setSizePolicy(browserPolicy);
    leftMiddleDockWidget->setSizeIncrement(QSize(0, 0));
    // Starts without pages, like the command line and events stacks below; setupUi adds none to
    // them.
    featureBrowserStackedWidget = new QStackedWidget(dockWidgetContents_2);
    featureBrowserStackedWidget->setObjectName(QStringLiteral("featureBrowserStackedWidget"));
    featureBrowserStackedWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    featureBrowserStackedWidget->setFrameShape(QFrame::NoFrame);
    featureBrowserStackedWidget->setLineWidth(0);
    verticalLayout_3->addWidget(featureBrowserStackedWidget);
    leftMiddleDockWidget->setWidget(dockWidgetContents_2);
    window->addDockWidget(Qt::LeftDockWidgetArea, leftMiddleDockWidget);

    // Command Line.
    bottomDockWidget1 = MakeDock<QDockWidget>(window, "bottomDockWidget1", {80, 38}, dockWidgetContents_5,
                                              "dockWidgetContents_5", verticalLayout_5, "verticalLayout_5");
    commandLineStackedWidget = new QStackedWidget(dockWidgetContents_5);
    commandLineStackedWidget->setObjectName(QStringLiteral("commandLineStackedWidget"));
    verticalLayout_5->addWidget(commandLineStackedWidget);
    bottomDockWidget1->setWidget(dockWidgetContents_5);
    window->addDockWidget(Qt::BottomDockWidgetArea, bottomDockWidget1);

    // Events Controller: the one dock that keeps QDockWidget's default focus policy.
    bottomDockWidget2 =
        MakeDock<QDockWidget>(window, "bottomDockWidget2", {80, 38}, dockWidgetContents_6,
                              "dockWidgetContents_6", horizontalLayout_2, "horizontalLayout_2");
    // Has to follow MakeDock, which has just set Qt::ClickFocus.
    bottomDockWidget2->setFocusPolicy(Qt::NoFocus);
    eventsStackedWidget = new QStackedWidget(dockWidgetContents_6);
    eventsStackedWidget->setObjectName(QStringLiteral("eventsStackedWidget"));
    horizontalLayout_2->addWidget(eventsStackedWidget);
    bottomDockWidget2->setWidget(dockWidgetContents_6);
    window->addDockWidget(Qt::BottomDockWidgetArea, bottomDockWidget2);

    // The call order is the order in the menu bar. The entries have no titles until retranslateUi
    // sets them.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuControl->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menu->menuAction());

    // A shortcut works only once its action has been added to a widget; being a child of the
    // window is not enough. Every action with a shortcut in the table is added to one of these
    // menus, so taking one out can also disable its key.
    menuFile->addAction(actionOpenFile);
    menuFile->addAction(actionCloseFile);
    menuFile->addAction(actionSaveImage);
    menuFile->addAction(actionSaveImageSequence);
    menuFile->addAction(actionLoadImageSequence);
    menuFile->addSeparator();
    menuFile->addAction(actionSaveConfiguration);
    menuFile->addAction(actionLoadConfiguration);

    menuTools->addAction(actionBandwidthTest);
    menuTools->addAction(actionFlashProgramming);
    menuTools->addAction(actionGenTL_Producer_CL_Setup);
    menuTools->addAction(actionTraceDesk);
    menuTools->addAction(actionZnxSettings);

    menuControl->addAction(actionConnect);
    menuControl->addSeparator();
    menuControl->addAction(actionLive);
    menuControl->addAction(actionSnap);
    menuControl->addSeparator();
    menuControl->addAction(actionHistogram);
    menuControl->addAction(actionLineProfile);
    menuControl->addSeparator();
    menuControl->addAction(actionIOEditor);

    // The entries are the same QAction objects the tool bar uses, so a change to the enabled or
    // checked state of actionZoomIn or actionFitToDisplay shows in both places.
    menuView->addAction(actionFullScreen);
    menuView->addAction(actionDisplayDisable);
    menuView->addSeparator();
    menuView->addAction(actionZoomIn);
    menuView->addAction(actionZoomOut);
    menuView->addAction(actionFitToDisplay);
    menuView->addAction(actionZoomReset);
    menuView->addAction(actionKeepSquarePixels);
    menuView->addSeparator();
    menuView->addAction(actionShowfullHwModel);
    menuView->addAction(actionSimpleFeatureBrowser);
    menuView->addSeparator();
    menuView->addAction(actionRestore_Layout);
    menuView->addAction(actionTileWindows);
    menuView->addSeparator();
    menuView->addAction(actionShowDisplayRate);
    menuView->addAction(actionOpenPreferences);
    // QMenu by default hides a separator at the end of a menu, so this one appears only when
    // further entries are added after it.
    menuView->addSeparator();

    menu->addAction(actionView_Help);
    menu->addSeparator();
    menu->addAction(actionBoardInformation);
    menu->addAction(actionSystemInfo);
    menu->addSeparator();
    menu->addAction(actionAbout);

    // The tool bar shows icons only, and a button without an icon would fall back to its text;
    // every action added here has an icon in the table.
    mainToolBar->addAction(actionConnect);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionLive);
    mainToolBar->addAction(actionSnap);
    // The tool bar is the one place where setupUi puts this action; no menu above holds it.
    mainToolBar->addAction(actionSoftware_Trigger);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionHistogram);
    mainToolBar->addAction(actionLineProfile);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionZoomIn);
    mainToolBar->addAction(actionZoomOut);
    mainToolBar->addAction(actionZoomReset);
    mainToolBar->addAction(actionFitToDisplay);

    // Must come after all construction, since it dereferences the actions, menus, docks and
    // buttons without checking them.
    retranslateUi(window);
    // The stack is still empty, so -1, meaning no current page, is the only index that fits.
    commandLineStackedWidget->setCurrentIndex(-1);
    // Comes last because it searches the window's children by object name: an object created or
    // named later would not be connected to its on_<name>_<signal> slot.
    QMetaObject::connectSlotsByName(window);
}

// Only sets texts and creates nothing, so it can be repeated after a language change; setupUi must
// have run first.
void Ui_kivocaptureClass::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(Translate("KivoCapture"));
    for (const ActionSpec& spec : kActions) {
        QAction* action = this->*spec.member;
        action->setText(Translate(spec.text));
        // Without a tool tip of its own, a QAction offers its text instead: actionTileWindows
        // shows "Tile Windows".
        if (*spec.toolTip)
            action->setToolTip(Translate(spec.toolTip));
        // Shortcuts are translated as well, so a language can assign other keys. The string is
        // parsed as native text, the form in which the platform displays key names.
        if (*spec.shortcut)
            action->setShortcut(QKeySequence(Translate(spec.shortcut), QKeySequence::NativeText));
    }
    menuFile->setTitle(Translate("File"));
    menuTools->setTitle(Translate("Tools"));
    menuControl->setTitle(Translate("Control"));
    menuView->setTitle(Translate("View"));
    menu->setTitle(Translate("Help"));
    // The name under which QMainWindow lists the tool bar in its menu of docks and tool bars.
    mainToolBar->setWindowTitle(Translate("Toolbar"));
    leftTopDockWidget->setWindowTitle(Translate("Device List"));
    autoRefreshCheckBox->setToolTip(Translate("Automatically scan for new devices"));
    autoRefreshCheckBox->setText(Translate("Auto-Refresh"));
    refreshDeviceListButton->setToolTip(Translate("Manually scan for new devices"));
    // Keeps the button to its icon. Once bound with SetAction, the button takes text and tool tip
    // from the action, and SetShowText(false) is what then keeps the text away.
    refreshDeviceListButton->setText(QString());
    bottomDockWidget->setWindowTitle(Translate("Console"));
    // Titles the dock only. The action from GetToggleAction is separate from Qt's own
    // toggleViewAction, does not follow this title and gets no text here.
    leftMiddleDockWidget->setWindowTitle(Translate("Feature Browser"));
    bottomDockWidget1->setWindowTitle(Translate("Command Line"));
    bottomDockWidget2->setWindowTitle(Translate("Events Controller"));
}
