// One feature browser over the test description: its wiring to the view, the visibility actions,
// the refresh thread (single passes, polling, stopping) and its shutdown, also with an editor open.
#include "../model/feature_fixture.h"
#include "../model/model_support.h"
#include "../reports.h"

#include "controllers/FeatureBrowserController.h"
#include "controllers/ModelRefresh.h"
#include "views/FeatureBrowserView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace featuretest;

namespace {

// Port reads made on a thread other than this one.
size_t ReadsOffThread(const LoggingPort& port)
{
    size_t reads = 0;
    for (const LoggingPort::Access& a : port.Log())
        if (a.kind == 'r' && a.thread != std::this_thread::get_id())
            ++reads;
    return reads;
}

// Waits (processing events) until the condition holds or five seconds pass.
template <class Condition> bool WaitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QModelIndex ProxyIndexOf(CFeatureBrowserController& browser, const std::string& name)
{
    const QModelIndex source = browser.GetModel()->indexFromItem(ItemOf(*browser.GetModel(), name));
    return browser.GetFilterModel()->mapFromSource(source);
}

} // namespace

TEST(FeatureBrowserController, WiresModelFilterAndViewAndRefreshesOnTheWorkerThread)
{
    Reports reports;
    FeatureMap device;
    device.port.Put32(0x0C, 77);
    CFeatureBrowserController browser("TestModule", device.map, false);
    CFeatureBrowserView* view = browser.GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTreeView()->model(), browser.GetFilterModel());
    EXPECT_EQ(browser.GetFilterModel()->sourceModel(), browser.GetModel());
    EXPECT_EQ(view->GetTreeView()->itemDelegate(), browser.GetDelegate());
    EXPECT_EQ(view->GetTreeView()->contextMenuPolicy(), Qt::CustomContextMenu);

    QStringList texts;
    for (QAction* action : browser.GetVisibilityActions()->actions())
        texts << action->text();
    EXPECT_EQ(texts, QStringList({"Beginner", "Expert", "Guru", "Invisible"}));
    EXPECT_TRUE(browser.GetVisibilityActions()->actions()[0]->isChecked());
    EXPECT_EQ(browser.GetDebugInfoAction()->text(), "Enable Debug Info");
    EXPECT_TRUE(browser.GetDebugInfoAction()->isCheckable());

    // The constructor's single refresh runs on the worker thread, not polling.
    EXPECT_TRUE(WaitFor([&] { return ProxyIndexOf(browser, "Plain").data().toString() == "77"; }));
    EXPECT_GT(ReadsOffThread(device.port), 0u);
    EXPECT_FALSE(view->GetPollingCheckBox()->isChecked());
    EXPECT_TRUE(view->GetTreeView()->isExpanded(ProxyIndexOf(browser, "Numbers").sibling(0, 0)));

    // The refresh button asks for one more pass.
    device.port.Put32(0x84, 5);
    ItemOf(*browser.GetModel(), "Counter")->GetNode()->InvalidateNode();
    QTest::mouseClick(view->GetRefreshButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return ProxyIndexOf(browser, "Counter").data().toString() == "5"; }));
}

TEST(FeatureBrowserController, VisibilityActionsSelectorAndFilterAgree)
{
    Reports reports;
    FeatureMap device;
    CFeatureBrowserController browser("TestModule", device.map, false);
    CFeatureBrowserView* view = browser.GetView();
    const QList<QAction*> actions = browser.GetVisibilityActions()->actions();

    actions[2]->trigger();
    EXPECT_EQ(browser.GetFilterModel()->GetVisibility(), 2);
    EXPECT_EQ(view->GetVisibilitySelector()->currentIndex(), 2);
    EXPECT_TRUE(actions[2]->isChecked());

    // The selector changes the level and checks the matching action.
    view->GetVisibilitySelector()->setCurrentIndex(1);
    EXPECT_EQ(browser.GetFilterModel()->GetVisibility(), 1);
    EXPECT_TRUE(actions[1]->isChecked());

    // "Invisible" with a three-entry selector: the selector shows nothing, the level ends at 3.
    ASSERT_EQ(view->GetVisibilitySelector()->count(), 3);
    actions[3]->trigger();
    EXPECT_EQ(view->GetVisibilitySelector()->currentIndex(), -1);
    EXPECT_EQ(browser.GetFilterModel()->GetVisibility(), 3);
    EXPECT_TRUE(actions[3]->isChecked());
}

TEST(FeatureBrowserController, ExpandCollapseForceRefreshDebugInfoAndContextMenu)
{
    Reports reports;
    FeatureMap device;
    CFeatureBrowserController browser("TestModule", device.map, false);
    CFeatureBrowserView* view = browser.GetView();
    QTreeView* tree = view->GetTreeView();
    const QModelIndex numbers = browser.GetFilterModel()->mapFromSource(
        browser.GetModel()->indexFromItem(browser.GetModel()->item(0, 0)));
    ASSERT_TRUE(tree->isExpanded(numbers));

    QTest::mouseClick(view->GetCollapseOrExpandButton(), Qt::LeftButton);
    EXPECT_FALSE(tree->isExpanded(numbers));
    // Force Refresh expands everything; the next visibility change restores the user's choice.
    emit view->ForceRefreshClicked();
    const QModelIndex numbersAgain = browser.GetFilterModel()->index(0, 0);
    EXPECT_TRUE(tree->isExpanded(numbersAgain));
    browser.GetVisibilityActions()->actions()[1]->trigger();
    EXPECT_FALSE(tree->isExpanded(browser.GetFilterModel()->index(0, 0)));

    // A selected feature's information follows the debug-info switch at once.
    WaitFor([&] { return browser.GetRefresher()->isFinished(); });
    const QModelIndex mode = ProxyIndexOf(browser, "Mode");
    // Finished may be reported before the first pass has begun: wait until it has read the mode.
    ASSERT_TRUE(WaitFor([&] { return (mode.flags() & Qt::ItemIsEditable) != 0; }));
    tree->selectionModel()->select(mode, QItemSelectionModel::ClearAndSelect);
    emit view->IndexSelected(mode.sibling(mode.row(), 0));
    const QString plain = view->GetInformationPane()->toHtml();
    EXPECT_TRUE(plain.contains("Operating Mode"));
    browser.GetDebugInfoAction()->trigger();
    EXPECT_TRUE(browser.GetModel()->GetDebugInfo());
    EXPECT_NE(view->GetInformationPane()->toHtml(), plain);
    // With nothing selected the pane keeps what it shows.
    tree->selectionModel()->clearSelection();
    const QString withDebug = view->GetInformationPane()->toHtml();
    browser.GetDebugInfoAction()->trigger();
    EXPECT_EQ(view->GetInformationPane()->toHtml(), withDebug);

    QSignalSpy menu(&browser, &CFeatureBrowserController::RequestFeatureBrowserContextMenu);
    emit tree->customContextMenuRequested(QPoint(12, 34));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu[0][0].value<QObject*>(), &browser);
    EXPECT_EQ(menu[0][1].toPoint(), QPoint(12, 34));
}

TEST(FeatureBrowserController, PollingStartsStopsAndEndsWithTheBrowser)
{
    Reports reports;
    FeatureMap device;
    auto browser = std::make_unique<CFeatureBrowserController>("TestModule", device.map, true);
    CFeatureBrowserView* view = browser->GetView();
    EXPECT_TRUE(WaitFor([&] { return view->GetPollingCheckBox()->isChecked(); }));
    EXPECT_FALSE(browser->GetRefresher()->isFinished());

    // Unchecking stops the loop within one sleep slice; Finished unchecks the box.
    QTest::mouseClick(view->GetPollingCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return browser->GetRefresher()->isFinished(); }));
    EXPECT_TRUE(WaitFor([&] { return !view->GetPollingCheckBox()->isChecked(); }));

    // Polling again from the GUI thread, then destroying the browser while it polls returns
    // after the worker thread stopped.
    QTest::mouseClick(view->GetPollingCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return !browser->GetRefresher()->isFinished(); }));
    browser.reset();
    device.port.ClearLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(device.port.Log().empty());
}

// An editor left open does not hold the refresh up: a pass reads the node map meanwhile, and the
// browser goes with the editor still open.
TEST(FeatureBrowserController, ARefreshRunsWhileAnEditorIsOpen)
{
    Reports reports;
    FeatureMap device;
    auto browser = std::make_unique<CFeatureBrowserController>("TestModule", device.map, false);
    CFeatureBrowserView* view = browser->GetView();
    view->show();
    ASSERT_TRUE(WaitFor([&] { return browser->GetRefresher()->isFinished(); }));

    QTreeView* tree = view->GetTreeView();
    const QModelIndex plain = ProxyIndexOf(*browser, "Plain");
    // The refresher counts as finished before its first pass has begun: the cell is editable only
    // once that pass has read the feature's access mode.
    ASSERT_TRUE(WaitFor([&] { return (plain.flags() & Qt::ItemIsEditable) != 0; }));
    tree->setCurrentIndex(plain);
    tree->edit(plain);
    ASSERT_NE(tree->indexWidget(plain), nullptr);

    browser->GetModel()->ConnectItems();
    QSignalSpy done(browser->GetModel(), &CFeatureBrowserModel::RefreshDone);
    emit view->RefreshClicked();
    EXPECT_TRUE(WaitFor([&] { return done.count() > 0; })) << "the pass waits for the node map";
    EXPECT_NE(tree->indexWidget(plain), nullptr);

    browser.reset();
    SUCCEED();
}

TEST(FeatureBrowserController, ViewDestroyedByItsHolder)
{
    Reports reports;
    FeatureMap device;
    {
        CFeatureBrowserController browser("TestModule", device.map, false);
        delete browser.GetView();
        EXPECT_EQ(browser.GetView(), nullptr);
        // Slots that reach the view do nothing without it.
        browser.GetVisibilityActions()->actions()[1]->trigger();
        browser.GetDebugInfoAction()->trigger();
        EXPECT_EQ(browser.GetFilterModel()->GetVisibility(), 1);
    }
    EXPECT_EQ(reports.Count("Internal error: QObject being destroyed does not match the View."), 0u);
}

namespace {

// A description whose categories nest deeper than the tree's layout could follow (it recurses once
// per expanded level): the browser opens with the outer levels expanded, and every level stays
// reachable by expanding it.
TEST(FeatureBrowserController, ADescriptionOfThirtyThousandLevelsIsShown)
{
    constexpr int kLevels = 30000;
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Deep" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
)";
    xml += "<Category Name=\"Root\"><pFeature>C0</pFeature></Category>\n";
    for (int i = 0; i < kLevels; ++i)
        xml += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>" +
               (i + 1 < kLevels ? "C" + std::to_string(i + 1) : std::string("Leaf")) +
               "</pFeature></Category>\n";
    xml += "<Integer Name=\"Leaf\"><Value>7</Value></Integer>\n<Port Name=\"Port\"/>\n</RegisterDescription>";
    Reports reports;
    FeatureMap device(xml.c_str());
    CFeatureBrowserController browser("TestModule", device.map, false);
    CFeatureBrowserView* view = browser.GetView();
    view->resize(640, 480);
    view->show();
    QTreeView* tree = view->GetTreeView();
    QApplication::processEvents();
    QModelIndex top = browser.GetFilterModel()->index(0, 0);
    ASSERT_TRUE(top.isValid());
    EXPECT_TRUE(tree->isExpanded(top));
    // Expanding and collapsing again, and each level the user opens, are shown as well.
    QTest::mouseClick(view->GetCollapseOrExpandButton(), Qt::LeftButton);
    QTest::mouseClick(view->GetCollapseOrExpandButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(tree->isExpanded(browser.GetFilterModel()->index(0, 0)));
    // The key that expands every level below a row does so as far as expanding all does.
    tree->setCurrentIndex(browser.GetFilterModel()->index(0, 0));
    QTest::keyClick(tree, Qt::Key_Asterisk);
    QApplication::processEvents();
    QModelIndex deepest = browser.GetFilterModel()->index(0, 0);
    int expandedLevels = 0;
    while (tree->isExpanded(deepest)) {
        deepest = browser.GetFilterModel()->index(0, 0, deepest);
        ++expandedLevels;
    }
    EXPECT_GE(expandedLevels, 60);
    EXPECT_LT(expandedLevels, 100);
    WaitFor([&] { return browser.GetRefresher()->isFinished(); });
}

} // namespace
