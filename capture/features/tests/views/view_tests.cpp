// The feature browser view: the search field's placeholder, what each widget forwards, the
// selector's entries with and without debug mode, the settings view's parts and the icons.
#include "views/GlobalSettingsView.h"
#include "views/QLineEditDefaultText.h"

#include "app/ApplicationReporter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Drives the views with simulated key and mouse input and reads the results from widget state and
// from QSignalSpy objects, which record each emission with its arguments. Every test builds its
// own view, so the only state that outlives one is the global debug flag. Spies are attached after
// construction and therefore miss what the constructor emits. A QApplication must exist before
// these tests run, as Qt allows no widget without one.
TEST(SearchField, PlaceholderTypingAndEmptying)
{
    CFeatureBrowserView view;
    view.show();
    CQLineEditDefaultText* field = view.GetSearchBox();
    QSignalSpy search(&view, &CFeatureBrowserView::SearchText);
    EXPECT_EQ(field->text(), "Search");
    EXPECT_TRUE(field->IsShowingDefaultText());
    EXPECT_EQ(field->cursorPosition(), 0);

    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "Search");
    field->setCursorPosition(3); // a click into the placeholder
    EXPECT_EQ(field->cursorPosition(), 0);

    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text(), "x");
    EXPECT_FALSE(field->IsShowingDefaultText());
    // The count is open-ended because cutting "xSearch" down to "x" inside the field's handler
    // changes the text a second time, so one key press gives more than one signal.
    ASSERT_GE(search.count(), 1);
    for (const auto& args : search)
        EXPECT_EQ(args[0].toString(), "x"); // never "xSearch"

    search.clear();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "Search");
    EXPECT_TRUE(field->IsShowingDefaultText());
    // Refilling the emptied field with the placeholder is a text change too; the last signal must
    // still carry an empty string and not "Search".
    ASSERT_GE(search.count(), 1);
    EXPECT_EQ(search.last()[0].toString(), "");
}

TEST(FeatureBrowserView, PressNotKeyboardSelects)
{
    CFeatureBrowserView view;
    QStandardItemModel model(3, 2);
    view.SetModel(&model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy selected(&view, &CFeatureBrowserView::IndexSelected);
    QTreeView* tree = view.GetTreeView();
    // visualRect() answers in viewport coordinates, so the mouse events below go to the viewport
    // and not to the tree.
    const QRect row1 = tree->visualRect(model.index(1, 0));
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, row1.center());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, row1.center());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toModelIndex().row(), 1);
    // Down moves the current row from 1 to 2 without a mouse press, so the count must stay at 1.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(selected.count(), 1);
}

TEST(FeatureBrowserView, SelectorEntriesFollowDebugMode)
{
    for (bool debug : {false, true}) {
        g_debugModeEnabled = debug;
        CFeatureBrowserView view;
        EXPECT_EQ(view.GetVisibilitySelector()->count(), debug ? 4 : 3);
        EXPECT_EQ(view.GetVisibilitySelector()->itemText(2), "Guru");
    }
    g_debugModeEnabled = false;
}

TEST(FeatureBrowserView, ForwardsWidgetsAndVisibility)
{
    CFeatureBrowserView view;
    QSignalSpy polling(&view, &CFeatureBrowserView::Polling);
    QSignalSpy refresh(&view, &CFeatureBrowserView::RefreshClicked);
    QSignalSpy toggle(&view, &CFeatureBrowserView::ToggleCollapseExpand);
    QSignalSpy level(&view, &CFeatureBrowserView::NodemapVisibilityLevelChanged);
    QSignalSpy visible(&view, &CFeatureBrowserView::WidgetVisible);
    view.GetPollingCheckBox()->click();
    view.GetRefreshButton()->click();
    view.GetCollapseOrExpandButton()->click();
    // Construction left entry 0 selected, so moving to 2 is one change and gives one signal;
    // selecting the current entry again would give none.
    view.SetVisibilityIndex(2);
    // Unchecks the box from code, which must not come back as a second Polling signal.
    view.OnPollingStopped();
    view.show();
    view.hide();
    ASSERT_EQ(polling.count(), 1);
    EXPECT_TRUE(polling[0][0].toBool());
    EXPECT_FALSE(view.GetPollingCheckBox()->isChecked());
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(toggle.count(), 1);
    ASSERT_EQ(level.count(), 1);
    EXPECT_EQ(level[0][0].toInt(), 2);
    ASSERT_EQ(visible.count(), 2);
    EXPECT_TRUE(visible[0][0].toBool());
    EXPECT_FALSE(visible[1][0].toBool());
    EXPECT_TRUE(view.GetInformationPane()->toPlainText().contains("Feature Information"));
}

TEST(GlobalSettingsView, ShowsTreeSearchAndExpandOnly)
{
    CGlobalSettingsView view;
    // Children of a view that is not shown report isVisible() as false, so without this the checks
    // for hidden widgets would prove nothing.
    view.show();
    EXPECT_TRUE(view.GetTreeView()->isVisible());
    EXPECT_TRUE(view.GetSearchBox()->isVisible());
    EXPECT_TRUE(view.GetCollapseOrExpandButton()->isVisible());
    EXPECT_FALSE(view.GetVisibilitySelector()->isVisible());
    EXPECT_FALSE(view.GetPollingCheckBox()->isVisible());
    EXPECT_FALSE(view.GetRefreshButton()->isVisible());
    EXPECT_FALSE(view.GetInformationPane()->isVisible());
}

TEST(FeatureBrowserView, IconsAreInTheResources)
{
    CFeatureBrowserView view; // registers the resources
    // A QIcon made from a missing path raises no error; asking for a pixmap is what exposes it, as
    // a null one.
    for (const char* name :
         {":/kivocapture/kc_Refresh", ":/kivocapture/kc_TreeCollapse", ":/kivocapture/kc_File-cti",
          ":/kivocapture/kc_FG-Green", ":/kivocapture/kc_Stream", ":/kivocapture/kc_Camera",
          ":/kivocapture/treeview/branch_vline.png", ":/kivocapture/treeview/branch_more.png",
          ":/kivocapture/treeview/branch_end.png", ":/kivocapture/treeview/branch_closed.png",
          ":/kivocapture/treeview/branch_open.png"})
        EXPECT_FALSE(QIcon(name).pixmap(16, 16).isNull()) << name;
}

} // namespace
