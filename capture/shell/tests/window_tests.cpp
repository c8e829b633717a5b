// The main window: form, actions and their spies, buffer count, dock toggle, browser stacks,
// debug mode and closing.
#include "app/ApplicationReporter.h"
#include "window/ActionButton.h"
#include "window/DockWidget.h"
#include "window_test_support.h"

#include <TLFactory.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

using windowtest::AllSignals;
using windowtest::BoxCloser;

namespace {

// Flattens a menu or tool bar into its texts, in order. A separator becomes "|", so one list
// comparison checks the entries, their order and their grouping.
QStringList ActionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Renders to one size and pixel format, so that images from different icons compare equal when
// they look the same. A null icon gives a null image.
QImage IconImage(const QIcon& icon, QIcon::State state)
{
    return icon.pixmap(QSize(16, 16), QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// One row of the action table below: the test finds the action by its object name, triggers it and
// compares the rest. A checkable one is triggered twice, to see both states in the signal.
struct ActionCase {
    const char* action;
    const char* signal;   // the one signal a trigger emits
    const char* shortcut; // portable text; empty: none
    bool checkable;
};

// Each action by itself: one trigger emits exactly its signal (with the new checked state for the
// checkable ones), and carries its shortcut.
const ActionCase kActionCases[] = {
    {"actionConnect", "Connect", "Ctrl+Q", true},
    {"actionOpenFile", "OpenFile", "Ctrl+O", false},
    {"actionCloseFile", "CloseFile", "", false},
    {"actionHistogram", "HistogramEnabled", "Ctrl+H", true},
    {"actionFullScreen", "FullScreenEnabled", "F11", true},
    {"actionZoomIn", "ZoomIn", "+", false},
    {"actionZoomOut", "ZoomOut", "-", false},
    {"actionFitToDisplay", "FitToDisplay", "Ctrl+*", true},
    {"actionZoomReset", "ZoomReset", "Ctrl+0", false},
    {"actionSaveImage", "SaveImage", "Ctrl+S", false},
    {"actionBandwidthTest", "BandwidthTestEnabled", "", false},
    {"actionFlashProgramming", "FlashProgrammingEnabled", "", false},
    {"actionGenTL_Producer_CL_Setup", "GenTLCameraLinkSetupToolEnabled", "", false},
    {"actionAbout", "AboutDialog", "", false},
    {"actionRestore_Layout", "RestoreLayout", "", false},
    {"actionSave_Layout", "SaveLayout", "", false},
    {"actionSimpleFeatureBrowser", "SetFeatureBrowserSimple", "", true},
    {"actionShowfullHwModel", "TreeViewFull", "", true},
    {"actionLoadConfiguration", "LoadConfiguration", "", false},
    {"actionSaveConfiguration", "SaveConfiguration", "", false},
    {"actionDisplayDisable", "DisplayDisable", "Ctrl+D", true},
    {"actionShowDisplayRate", "DisplayRateEnable", "", true},
    {"actionSaveImageSequence", "SaveImageSequence", "Ctrl+Shift+S", false},
    {"actionLoadImageSequence", "LoadImageSequence", "Ctrl+Shift+O", false},
    {"actionIOEditor", "OpenIOEditor", "", false},
    {"actionBoardInformation", "ShowBoardInformation", "", false},
    {"actionSystemInfo", "SystemInfoEnabled", "", false},
    {"actionHexPixelValues", "SetEnableHexPixelValues", "", true},
    {"actionSoftware_Trigger", "SoftwareTrigger", "", false},
    {"actionLineProfile", "LineProfileEnabled", "Ctrl+P", true},
    {"actionRefresh_Device_List", "RefreshDeviceList", "", false},
    {"actionKeepSquarePixels", "KeepSquarePixels", "", true},
    {"actionTraceDesk", "TraceDeskEnabled", "", false},
    {"actionOpenPreferences", "OpenPreferences", "", false},
    {"actionZnxSettings", "ZnxSettingsEnabled", "", false},
};

} // namespace

// Checks the window as constructed, before it is shown: names, size, style sheet, dock places and
// resources.
TEST(MainWindow, BuildsItsFormAndAppliesTheStyleSheet)
{
    kivocapture window;
    AllSignals spies(window);
    // AllSignals covers the signals the class declares itself, not inherited ones, and keys them
    // by name. A new signal name changes this number.
    EXPECT_EQ(spies.count(), 49);
    EXPECT_EQ(window.objectName(), "kivocaptureClass");
    EXPECT_EQ(window.windowTitle(), "KivoCapture");
    // The form's size where the screen's available area holds it, else fitted into that area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // boundedTo takes the smaller value on each side: with 1920x1040 available, 1110x1088 becomes
    // 1110x1040.
    EXPECT_EQ(window.size(), QSize(1110, 1088).boundedTo(area.size()));
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    // The sheet is set on the application, so it is read from there and also styles windows other
    // than this one.
    EXPECT_TRUE(qApp->styleSheet().contains("DejaVu Sans"));
    EXPECT_TRUE(qApp->styleSheet().contains("QLineEdit#LineStart[invalid_value=true]"));
    // The left docks get the corner, so the bottom docks start to the right of them.
    EXPECT_EQ(window.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);

    Ui_kivocaptureClass& ui = window.GetForm();
    EXPECT_EQ(window.dockWidgetArea(ui.leftTopDockWidget), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.leftMiddleDockWidget), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(ui.bottomDockWidget), Qt::BottomDockWidgetArea);
    // The call lists the other docks of the tab group, not the one asked about: 2 means three tabs
    // in all.
    EXPECT_EQ(window.tabifiedDockWidgets(ui.bottomDockWidget1).size(), 2);
    // The command line stack has no page until AddBrowserWidgets is called.
    EXPECT_EQ(ui.commandLineStackedWidget->currentIndex(), -1);
    EXPECT_EQ(ui.treeView->objectName(), "treeView");
    EXPECT_TRUE(ui.treeView->isHeaderHidden());
    EXPECT_EQ(ui.mdiArea->objectName(), "mdiArea");
    EXPECT_FALSE(ui.autoRefreshCheckBox->isChecked());

    // Every icon the form names is among the resources (a missing one would give a null icon).
    int withIcon = 0;
    // The pattern keeps to actions whose object name starts with "action"; unnamed ones, such as
    // plain separators, stay out of the count.
    for (QAction* action : window.findChildren<QAction*>(QRegularExpression("^action"))) {
        if (!IconImage(action->icon(), QIcon::Off).isNull())
            ++withIcon;
    }
    // An action whose image cannot be loaded is not counted, so a lost resource lowers this
    // number. Adding or dropping an icon on purpose changes it too.
    EXPECT_EQ(withIcon, 27);
    EXPECT_FALSE(IconImage(ui.refreshDeviceListButton->icon(), QIcon::Off).isNull());
    EXPECT_TRUE(ui.refreshDeviceListButton->text().isEmpty());
    EXPECT_EQ(ui.refreshDeviceListButton->toolTip(), "Manually scan for new devices");
}

TEST(MainWindow, MenusAndToolBarHoldTheirEntriesInOrder)
{
    kivocapture window;
    Ui_kivocaptureClass& ui = window.GetForm();
    EXPECT_EQ(ActionTexts(ui.menuBar->actions()), QStringList({"File", "Tools", "Control", "View", "Help"}));
    // The two spaces in "Save  Image As..." belong to the text and must match.
    EXPECT_EQ(ActionTexts(ui.menuFile->actions()),
              QStringList({"Open Image File", "Close Image File", "Save  Image As...", "Save Image Sequence",
                           "Load Image Sequence", "|", "Save Configuration As...", "Load Configuration"}));
    EXPECT_EQ(
        ActionTexts(ui.menuTools->actions()),
        QStringList({"Bandwidth Test", "Flash Programming", "Camera Mapper", "Trace Desk", "ZNX Settings"}));
    EXPECT_EQ(ActionTexts(ui.menuControl->actions()),
              QStringList({"Connect/Disconnect", "|", "Live Start/Stop", "Single Sequence", "|", "Histogram",
                           "1D Profile", "|", "Strixon I/O Editor"}));
    // Hidden entries are listed as well: "Keep Square Pixels" appears here although its action is
    // not visible. The separator at the end counts too.
    EXPECT_EQ(ActionTexts(ui.menuView->actions()), QStringList({"Full Screen",
                                                                "Display Disable",
                                                                "|",
                                                                "Zoom In",
                                                                "Zoom Out",
                                                                "Fit To Display",
                                                                "Zoom Reset",
                                                                "Keep Square Pixels",
                                                                "|",
                                                                "Show Full Hardware Model",
                                                                "Show all Feature Browsers",
                                                                "|",
                                                                "Feature Browser",
                                                                "Device List",
                                                                "Console",
                                                                "Command Line",
                                                                "Events Controller",
                                                                "Restore Layout",
                                                                "Tile Windows",
                                                                "|",
                                                                "Show Display Rate",
                                                                "Preferences",
                                                                "|"}));
    EXPECT_EQ(ActionTexts(ui.menu->actions()), QStringList({"View Help", "|", "Show Board Information",
                                                            "System Information", "|", "About KivoCapture"}));

    const QList<QAction*> tools = ui.mainToolBar->actions();
    QStringList toolTexts = ActionTexts(tools);
    // The spin box is found by its place just before "Single Sequence", which is at 4 in the
    // expected list, so 3. If that text were missing, indexOf would give -1 and this -2, which the
    // assertion stops before it is used as an index.
    const int spinIndex = toolTexts.indexOf("Single Sequence") - 1;
    ASSERT_GE(spinIndex, 0);
    EXPECT_EQ(ui.mainToolBar->widgetForAction(tools[spinIndex]), window.GetBufferCountSpinBox());
    // The entry of an embedded widget has no wording to rely on, so a fixed one is put in for the
    // comparison.
    toolTexts[spinIndex] = "spin box";
    EXPECT_EQ(toolTexts, QStringList({"Connect/Disconnect", "|", "Live Start/Stop", "spin box",
                                      "Single Sequence", "Software Trigger", "|", "Histogram", "1D Profile",
                                      "|", "Zoom In", "Zoom Out", "Zoom Reset", "Fit To Display"}));
    EXPECT_FALSE(ui.actionKeepSquarePixels->isVisible());
}

// One window serves all the rows. A checkable action is triggered twice and so ends unchecked, as
// it began.
TEST(MainWindow, EachActionEmitsItsOneSignalAndCarriesItsShortcut)
{
    kivocapture window;
    AllSignals spies(window);
    // Hidden until debug mode, and Qt disables a hidden action.
    window.GetForm().actionKeepSquarePixels->setVisible(true);
    for (const ActionCase& test : kActionCases) {
        SCOPED_TRACE(test.action);
        auto* action = window.findChild<QAction*>(test.action);
        ASSERT_NE(action, nullptr);
        // trigger() on a disabled action emits nothing, so a failure here explains a missing
        // signal below.
        EXPECT_TRUE(action->isEnabled());
        EXPECT_FALSE(action->isChecked());
        EXPECT_EQ(action->isCheckable(), test.checkable);
        // An empty string gives an empty key sequence, which equals that of an action without a
        // shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(test.shortcut));
        spies.clear();
        action->trigger();
        // fired() lists a name once per emission, so a list of one entry rules out a second
        // emission as well as other signals.
        EXPECT_EQ(spies.fired(), QStringList{test.signal});
        if (test.checkable) {
            ASSERT_EQ(spies[test.signal].count(), 1);
            // The trigger flips the state before the signal goes out, so the first one carries
            // true and the second false.
            EXPECT_EQ(spies[test.signal].at(0), QVariantList{true});
            spies.clear();
            action->trigger();
            ASSERT_EQ(spies[test.signal].count(), 1);
            EXPECT_EQ(spies[test.signal].at(0), QVariantList{false});
        }
    }
}

// One action stands for a pair of commands: the first trigger emits the start signal and the next
// one the stop signal.
TEST(MainWindow, LiveAndSingleSequenceSplitIntoStartAndStop)
{
    kivocapture window;
    AllSignals spies(window);
    Ui_kivocaptureClass& ui = window.GetForm();
    EXPECT_EQ(ui.actionLive->shortcut(), QKeySequence("Ctrl+Space"));
    EXPECT_EQ(ui.actionSnap->shortcut(), QKeySequence("Ctrl+Shift+Space"));
    ui.actionLive->trigger();
    EXPECT_EQ(spies.fired(), QStringList{"Live"});
    ui.actionLive->trigger();
    // The spies are not cleared between the triggers, so "Live" is still there from the first one;
    // a second emission would list it twice.
    EXPECT_EQ(spies.fired(), QStringList({"Live", "Stop"}));
    spies.clear();
    ui.actionSnap->trigger();
    ui.actionSnap->trigger();
    EXPECT_EQ(spies.fired(), QStringList({"SnapStart", "SnapStop"}));
}

// The controller uses these operations to show a state it already knows. If one emitted a signal,
// the controller would get its own change back as a user's command; the check at the end covers
// all the calls above it.
TEST(MainWindow, ControllerOperationsChangeStatesWithoutSignals)
{
    kivocapture window;
    AllSignals spies(window);
    Ui_kivocaptureClass& ui = window.GetForm();

    struct EnableCase {
        void (kivocapture::*enable)(bool);
        std::vector<QAction*> actions;
    };
    const EnableCase enables[] = {
        {&kivocapture::EnableConnect, {ui.actionConnect}},
        {&kivocapture::EnableLive, {ui.actionLive}},
        {&kivocapture::EnableSnap, {ui.actionSnap}},
        {&kivocapture::EnableSoftwareTrigger, {ui.actionSoftware_Trigger}},
        {&kivocapture::EnableHistogram, {ui.actionHistogram}},
        {&kivocapture::EnableLineProfile, {ui.actionLineProfile}},
        {&kivocapture::EnableIOEditor, {ui.actionIOEditor}},
        {&kivocapture::EnableCloseFile, {ui.actionCloseFile}},
        {&kivocapture::EnableSaveImage, {ui.actionSaveImage}},
        {&kivocapture::EnableSaveImageSequence, {ui.actionSaveImageSequence}},
        {&kivocapture::EnableConfigurationActions, {ui.actionLoadConfiguration, ui.actionSaveConfiguration}},
        {&kivocapture::EnableRefresh, {ui.actionRefresh_Device_List}},
    };
    // Off comes first and on second, so both directions are tested whatever the initial state, and
    // the actions end up enabled.
    for (const EnableCase& test : enables) {
        (window.*test.enable)(false);
        for (QAction* action : test.actions)
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
        (window.*test.enable)(true);
        for (QAction* action : test.actions)
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    }
    // EnableRefresh also switches the button, which the table above does not check.
    window.EnableRefresh(false);
    EXPECT_FALSE(ui.refreshDeviceListButton->isEnabled());
    window.EnableRefresh(true);
    window.EnableAutoRefresh(false);
    EXPECT_FALSE(ui.autoRefreshCheckBox->isEnabled());
    window.EnableBufferCount(false);
    EXPECT_FALSE(window.GetBufferCountSpinBox()->isEnabled());

    // Full screen needs both arguments, the other display actions only the first: (true, false)
    // leaves it off, (false, true) turns them all off, and (true, true) turns it on.
    window.EnableDisplayActions(true, false);
    EXPECT_TRUE(ui.actionZoomIn->isEnabled());
    EXPECT_TRUE(ui.actionDisplayDisable->isEnabled());
    EXPECT_FALSE(ui.actionFullScreen->isEnabled());
    window.EnableDisplayActions(false, true);
    for (QAction* action : {ui.actionFitToDisplay, ui.actionZoomOut, ui.actionZoomIn, ui.actionZoomReset,
                            ui.actionDisplayDisable, ui.actionFullScreen})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    window.EnableDisplayActions(true, true);
    EXPECT_TRUE(ui.actionFullScreen->isEnabled());

    struct CheckCase {
        void (kivocapture::*set)(bool);
        QAction* action;
    };
    const CheckCase checks[] = {
        {&kivocapture::SetConnectChecked, ui.actionConnect},
        {&kivocapture::SetLiveChecked, ui.actionLive},
        {&kivocapture::SetSnapChecked, ui.actionSnap},
        {&kivocapture::SetHistogramChecked, ui.actionHistogram},
        {&kivocapture::SetLineProfileChecked, ui.actionLineProfile},
        {&kivocapture::SetFullScreenChecked, ui.actionFullScreen},
        {&kivocapture::SetFitToDisplayChecked, ui.actionFitToDisplay},
        {&kivocapture::SetKeepSquarePixelsChecked, ui.actionKeepSquarePixels},
        {&kivocapture::SetDisplayDisableChecked, ui.actionDisplayDisable},
        {&kivocapture::SetHexPixelValuesChecked, ui.actionHexPixelValues},
    };
    // Both values are set, as an action that starts unchecked would pass the second check without
    // any call.
    for (const CheckCase& test : checks) {
        (window.*test.set)(true);
        EXPECT_TRUE(test.action->isChecked()) << test.action->objectName().toStdString();
        (window.*test.set)(false);
        EXPECT_FALSE(test.action->isChecked()) << test.action->objectName().toStdString();
    }
    // Both getters follow the checked state of their menu actions. setChecked emits toggled but
    // not triggered, and the last check shows that no window signal follows from it here.
    EXPECT_FALSE(window.IsDisplayRateShown());
    ui.actionShowDisplayRate->setChecked(true);
    EXPECT_TRUE(window.IsDisplayRateShown());
    EXPECT_FALSE(window.IsShowAllFeatureBrowsers());
    ui.actionSimpleFeatureBrowser->setChecked(true);
    EXPECT_TRUE(window.IsShowAllFeatureBrowsers());
    EXPECT_TRUE(spies.fired().isEmpty()) << spies.fired().join(",").toStdString();
}

// One icon carries both images and Qt picks the On image while the action is checked, so no slot
// has to swap icons.
TEST(MainWindow, ConnectShowsTheDisconnectIconWhileChecked)
{
    kivocapture window;
    const QIcon icon = window.GetForm().actionConnect->icon();
    const QImage connect = IconImage(QIcon(":/kivocapture/ico/kc_Connect.ico"), QIcon::Off);
    const QImage disconnect = IconImage(QIcon(":/kivocapture/ico/kc_Disconnect.ico"), QIcon::Off);
    // If the two images were the same, or both missing and so null, the comparisons below would
    // prove nothing.
    ASSERT_NE(connect, disconnect);
    EXPECT_EQ(IconImage(icon, QIcon::Off), connect);
    EXPECT_EQ(IconImage(icon, QIcon::On), disconnect);
}

// Covers the two ways the value changes: SetBufferCount, which must stay silent, and the user's
// input, which must emit.
TEST(MainWindow, SetBufferCountIsSilentAndTypingEmitsEachChange)
{
    kivocapture window;
    QSignalSpy spy(&window, &kivocapture::BufferCount);
    QSpinBox* spin = window.GetBufferCountSpinBox();
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 65535);
    EXPECT_EQ(spin->value(), 1);
    EXPECT_EQ(spin->toolTip(), "Number of acquisition buffers");

    // 0 lies below the minimum and becomes 1; 70000 lies above the maximum and becomes 65535.
    window.SetBufferCount(0);
    EXPECT_EQ(spin->value(), 1);
    window.SetBufferCount(70000);
    EXPECT_EQ(spin->value(), 65535);
    window.SetBufferCount(3);
    EXPECT_EQ(spin->value(), 3);
    // The value did change twice, from 1 to 65535 and then to 3, so a count of 0 means that the
    // signal is held back.
    EXPECT_EQ(spy.count(), 0);

    // The typed digits must replace the 3, not be added to it.
    spin->findChild<QLineEdit*>()->selectAll();
    // Each key is a change of its own: "4" gives 4, "5" makes it 45 and Up steps to 46, so there
    // are three signals.
    QTest::keyClicks(spin, "45");
    QTest::keyClick(spin, Qt::Key_Up);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 45);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 46);
    // The connection is back once, not twice.
    window.SetBufferCount(5);
    // The step from 5 to 6 adds one emission to the three. A connection lost in SetBufferCount
    // would leave the count at 3, a doubled one would make it 5.
    spin->stepUp();
    EXPECT_EQ(spy.count(), 4);
}

TEST(MainWindow, FeatureBrowserEntryFollowsItsDockAndKeepsItsText)
{
    kivocapture window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Ui_kivocaptureClass& ui = window.GetForm();
    QAction* toggle = ui.leftMiddleDockWidget->GetToggleAction();
    EXPECT_TRUE(toggle->isChecked());

    // The text of Qt's own toggleViewAction follows the title of the dock; this entry must keep
    // "Feature Browser" whatever the title says.
    window.SetFeatureBrowserTitle("Feature Browser - Camera 1");
    EXPECT_EQ(ui.leftMiddleDockWidget->windowTitle(), "Feature Browser - Camera 1");
    EXPECT_EQ(toggle->text(), "Feature Browser");

    // Closing the dock itself must uncheck the entry; otherwise the next trigger would uncheck it
    // and leave the dock hidden.
    ui.leftMiddleDockWidget->close();
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(ui.leftMiddleDockWidget->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(ui.leftMiddleDockWidget->isVisible());
}

TEST(MainWindow, BrowserStacksTakePagesAndFallBackToThePlaceholders)
{
    kivocapture window;
    window.show();
    Ui_kivocaptureClass& ui = window.GetForm();
    window.AddBrowserWidgets(window.GetFeatureBrowserPlaceholder(), window.GetCommandLinePlaceholder(),
                             window.GetEventsPlaceholder());
    EXPECT_EQ(ui.featureBrowserStackedWidget->currentWidget(), window.GetFeatureBrowserPlaceholder());
    EXPECT_EQ(ui.commandLineStackedWidget->currentWidget(), window.GetCommandLinePlaceholder());
    EXPECT_EQ(ui.eventsStackedWidget->currentWidget(), window.GetEventsPlaceholder());

    // These pages belong to the test and live on the stack, so the window must give them back
    // without deleting them.
    QWidget browser, commandLine, events;
    // Hidden first, to show that adding pages brings the dock back.
    ui.leftMiddleDockWidget->hide();
    window.AddBrowserWidgets(&browser, &commandLine, &events);
    EXPECT_TRUE(ui.leftMiddleDockWidget->isVisible());
    EXPECT_EQ(ui.featureBrowserStackedWidget->currentWidget(), &browser);
    EXPECT_EQ(ui.commandLineStackedWidget->currentWidget(), &commandLine);
    EXPECT_EQ(ui.eventsStackedWidget->currentWidget(), &events);

    // The two null arguments differ in effect: a null command line falls back to its placeholder,
    // while a null events page leaves the current one in place.
    window.SelectBrowserWidgets(window.GetFeatureBrowserPlaceholder(), nullptr, nullptr);
    EXPECT_EQ(ui.featureBrowserStackedWidget->currentWidget(), window.GetFeatureBrowserPlaceholder());
    EXPECT_EQ(ui.commandLineStackedWidget->currentWidget(), window.GetCommandLinePlaceholder());
    EXPECT_EQ(ui.eventsStackedWidget->currentWidget(), &events);

    window.AddBrowserWidgets(window.GetFeatureBrowserPlaceholder(), nullptr, nullptr);
    window.RemoveBrowserWidgets(&browser, &commandLine, &events);
    EXPECT_EQ(ui.featureBrowserStackedWidget->indexOf(&browser), -1);
    EXPECT_EQ(ui.commandLineStackedWidget->indexOf(&commandLine), -1);
    EXPECT_EQ(ui.eventsStackedWidget->indexOf(&events), -1);
    // Taken out, not deleted, and without a parent: their owners alone delete them.
    EXPECT_EQ(browser.parent(), nullptr);
    EXPECT_EQ(commandLine.parent(), nullptr);
    EXPECT_EQ(events.parent(), nullptr);
    // A page that is not in its stack keeps its parent.
    QWidget holder;
    // One widget stands for all three arguments; as it is in none of the stacks, it must not be
    // unparented.
    auto* elsewhere = new QWidget(&holder);
    window.RemoveBrowserWidgets(elsewhere, elsewhere, elsewhere);
    EXPECT_EQ(elsewhere->parent(), &holder);
}

TEST(MainWindow, ConsoleWidgetTreeAndLayoutState)
{
    kivocapture window;
    Ui_kivocaptureClass& ui = window.GetForm();
    auto* console = new QWidget;
    window.SetConsoleWidget(console);
    EXPECT_EQ(ui.bottomDockWidget->widget(), console);

    // The model is destroyed before the window; Qt's view then drops it and goes on with an empty
    // one.
    QStandardItemModel model;
    auto* system = new QStandardItem("System");
    system->appendRow(new QStandardItem("Interface"));
    model.appendRow(system);
    ui.treeView->setModel(&model);
    window.ExpandTree();
    EXPECT_TRUE(ui.treeView->isExpanded(model.index(0, 0)));
    const QModelIndex child = model.index(0, 0, model.index(0, 0));
    window.SelectTreeIndex(child);
    EXPECT_EQ(ui.treeView->currentIndex(), child);

    // The saved state finds the docks and the tool bar by name: a state restores into a new window.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The saved state must differ from that of a new window, where this dock is visible; otherwise
    // the restore would prove nothing.
    ui.bottomDockWidget2->hide();
    const QByteArray state = window.saveState();
    kivocapture other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(other.GetForm().bottomDockWidget2->isVisible());
    EXPECT_TRUE(other.restoreState(state));
    EXPECT_FALSE(other.GetForm().bottomDockWidget2->isVisible());
}

TEST(MainWindow, TreeDoubleClickEmitsPressedThenConnect)
{
    kivocapture window;
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Device"));
    Ui_kivocaptureClass& ui = window.GetForm();
    ui.treeView->setModel(&model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The action is already checked, yet the double-click must still ask for Connect with true,
    // not flip it to false.
    ui.actionConnect->setChecked(true);

    QStringList order;
    QObject::connect(&window, &kivocapture::TreeViewPressed,
                     [&](QModelIndex index) { order << "Pressed " + index.data().toString(); });
    QObject::connect(&window, &kivocapture::Connect,
                     [&](bool checked) { order << QString("Connect(%1)").arg(checked); });
    const QRect rect = ui.treeView->visualRect(model.index(0, 0));
    // The press of the first click, then the double-click event (QTest sends no press with it).
    QTest::mouseClick(ui.treeView->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(ui.treeView->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_GE(order.size(), 2);
    // Only the last two entries are compared, since the first click may have reported a press of
    // its own.
    EXPECT_EQ(order.mid(order.size() - 2), QStringList({"Pressed Device", "Connect(1)"}));
    EXPECT_EQ(order.count("Connect(1)"), 1);

    order.clear();
    QSignalSpy autoRefresh(&window, &kivocapture::AutoRefreshDeviceList);
    ui.autoRefreshCheckBox->click();
    ASSERT_EQ(autoRefresh.count(), 1);
    EXPECT_TRUE(autoRefresh.at(0).at(0).toBool());
    ui.refreshDeviceListButton->click();
    // The list records TreeViewPressed and Connect, so neither the check box nor the refresh
    // button may cause one of those.
    EXPECT_TRUE(order.isEmpty());
}

TEST(MainWindow, DebugModeSwitchesOnOnceWithItsShortcuts)
{
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    // An empty folder has no "stylesheet.css" until the test writes one. The working folder
    // belongs to the whole process, so it is put back at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    kivocapture window;
    window.show();
    // Shortcuts work only in the active window, so being exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const int shortcutsBefore = window.findChildren<QShortcut*>().size();
    ASSERT_FALSE(g_debugModeEnabled);
    const Qt::KeyboardModifiers debugKeys = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    {
        // The box is modal: the key click returns only when it is closed, which the closer's timer
        // does from within the box's event loop.
        BoxCloser closer;
        QTest::keyClick(&window, Qt::Key_P, debugKeys);
        EXPECT_EQ(closer.closed, 1);
        EXPECT_EQ(closer.texts.value(0), "Debug Mode|KivoCapture debug mode enabled.\nYou should restart "
                                         "KivoCapture now, if you did not intend to enable this mode.");
    }
    EXPECT_TRUE(g_debugModeEnabled);
    EXPECT_TRUE(window.GetForm().actionKeepSquarePixels->isVisible());
    EXPECT_EQ(window.findChildren<QShortcut*>().size(), shortcutsBefore + 2);
    {
        BoxCloser closer;
        QTest::keyClick(&window, Qt::Key_P, debugKeys);
        // Gives the closer's 10 ms timer several ticks, so an unwanted box would be counted.
        QTest::qWait(50);
        EXPECT_EQ(closer.closed, 0);
    }
    // A second set would make the key sequences ambiguous, and Qt would then no longer activate
    // either shortcut.
    EXPECT_EQ(window.findChildren<QShortcut*>().size(), shortcutsBefore + 2);
    // The message box took the activation, and the shortcuts below need it back.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Ctrl+Shift+Z reads "stylesheet.css" of the working folder: none, no style sheet; then its text.
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    QFile css(dir.filePath("stylesheet.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("QWidget {\n color: red;\n}\n");
    css.close();
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Line breaks are dropped in loading and nothing takes their place, so the three lines become
    // one; the space before "color" comes from the file.
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: red;}");
    qApp->setStyleSheet(QString());

    // Compared with its starting value, and switched twice so that it ends as it began.
    const bool filter = g_producerVendorFilter;
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(g_producerVendorFilter, !filter);
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(g_producerVendorFilter, filter);
    QDir::setCurrent(oldDir);
}

TEST(MainWindow, ClosingDisablesEveryWidgetBeforeCloseEvent)
{
    kivocapture window;
    // Shows that closing disables the widgets of the whole application, not just those of the main
    // window.
    QWidget other; // another window of the application
    other.show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int closeEvents = 0;
    QStringList enabled;
    QObject::connect(&window, &kivocapture::CloseEvent, [&](QCloseEvent* event) {
        ++closeEvents;
        EXPECT_NE(event, nullptr);
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isEnabled())
                enabled << widget->objectName() + "/" + widget->metaObject()->className();
        EXPECT_TRUE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    });
    window.close();
    // Without this count, a signal that never came would leave the checks in the handler unrun and
    // the test passing.
    EXPECT_EQ(closeEvents, 1);
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(", ").toStdString();
    EXPECT_FALSE(window.isVisible());
    // Override cursors form a stack, so they are popped until none is left; otherwise the wait
    // cursor would stay for the tests that follow.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
