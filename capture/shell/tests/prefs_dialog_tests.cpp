// The preferences dialog: its form, the case-insensitive search, the collapse/expand button, and a
// display mode chosen there as the operator does it, stored when the main window closes and in force
// at the next start.
#include "Preferences/PreferencesController.h"
#include "Preferences/PreferencesPort.h"
#include "Preferences/PreferencesView.h"
#include "controller_test_support.h"

#include "model/FeatureBrowserModel.h"
#include "views/GlobalSettingsView.h"
#include "views/QLineEditDefaultText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <set>

using namespace capturetest;

namespace {

// The display names of the tree's rows, depth first.
void Collect(const QAbstractItemModel& model, const QModelIndex& parent, std::set<QString>& names)
{
    // A row without children has a row count of 0, which ends the recursion. Names go into a set,
    // so rows that share a name count once.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        names.insert(index.data().toString());
        Collect(model, index, names);
    }
}

// Reads the model the view currently shows, so rows filtered out by the search are absent, while
// rows under a collapsed parent still count.
std::set<QString> Shown(QTreeView* tree)
{
    std::set<QString> names;
    Collect(*tree->model(), QModelIndex(), names);
    return names;
}

// Searches depth first, a row before its children, and returns the first match in column 0.
// Without a match the index is invalid, so callers that need the row must check isValid() before
// using it.
QModelIndex Find(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
        const QModelIndex inner = Find(model, index, name);
        if (inner.isValid())
            return inner;
    }
    return QModelIndex();
}

// Whether every row with children is expanded (all) or none is (!all).
bool AllExpanded(QTreeView* tree, const QModelIndex& parent, bool all)
{
    const QAbstractItemModel& model = *tree->model();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Rows without children are skipped, since their expanded state means nothing here. The
        // recursion goes below collapsed rows too, so with all false a nested row still marked
        // expanded gives false.
        if (model.rowCount(index) > 0 && (tree->isExpanded(index) != all || !AllExpanded(tree, index, all)))
            return false;
    }
    // An empty model also ends here with true, whichever state was asked for.
    return true;
}

// Chooses an entry of an enumeration in the tree as the operator does: opens the value's editor and
// picks the entry in its list.
void Choose(QTreeView* tree, const QString& feature, const QString& entry)
{
    // An editor closed before is deleted later: it goes first, so the one found is the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The index found is in column 0, the name. Its sibling in column 1 holds the value, and that
    // is the cell to edit.
    const QModelIndex name = Find(*tree->model(), QModelIndex(), feature);
    ASSERT_TRUE(name.isValid()) << feature.toStdString();
    tree->edit(name.sibling(name.row(), 1));
    auto* combo = tree->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // findText gives -1 for a missing entry. The ASSERT lines leave just this helper: the calling
    // test goes on, and its own checks then fail.
    const int at = combo->findText(entry);
    ASSERT_GE(at, 0) << entry.toStdString();
    combo->hidePopup();
    // Qt reports an index change only when the index differs, so pick an entry other than the
    // current one.
    combo->setCurrentIndex(at);
}

// Members are initialised in the order declared: the controller needs the node map of the
// preferences, and the two raw pointers come from the controller's view. Destruction runs the
// other way, so the controller goes before the preferences it was built on. Keep this order.
class PreferencesDialog : public ::testing::Test {
protected:
    std::unique_ptr<CPreferencesPort> preferences = CPreferencesPort::Create();
    CPreferencesController controller{"KivoCapture Preferences", preferences->GetNodeMap(), nullptr};
    CGlobalSettingsView* browser = controller.GetView()->GetSettingsView();
    QTreeView* tree = browser->GetTreeView();
};

} // namespace

TEST_F(PreferencesDialog, ShowsTheExplanationSearchCollapseAndTheTreeOnly)
{
    CPreferencesView* view = controller.GetView();
    // isVisible() is false for any widget whose window is not shown. Without this call the
    // EXPECT_FALSE checks below would pass without proving anything.
    view->show();
    // The title is not the "KivoCapture Preferences" text handed to the controller.
    EXPECT_EQ(view->windowTitle(), "Preferences");
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(browser->parentWidget(), view);
    ASSERT_NE(view->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(view->findChild<QLabel*>()->text(),
              "This form lets you change the preferences that apply to the whole application.\n"
              "The settings are persistent and get reloaded when the application starts.");
    EXPECT_TRUE(view->findChildren<QPushButton*>().contains(browser->GetCollapseOrExpandButton()));
    EXPECT_TRUE(browser->GetSearchBox()->isVisible());
    EXPECT_TRUE(browser->GetCollapseOrExpandButton()->isVisible());
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(browser->GetVisibilitySelector()->isVisible());
    EXPECT_FALSE(browser->GetPollingCheckBox()->isVisible());
    EXPECT_FALSE(browser->GetRefreshButton()->isVisible());
    EXPECT_FALSE(browser->GetInformationPane()->isVisible());
    // Both preferences, with their current values read once.
    const std::set<QString> names = Shown(tree);
    EXPECT_TRUE(names.count("Default Serial Baud Rate"));
    EXPECT_TRUE(names.count("Display Mode"));
    const QModelIndex mode = Find(*tree->model(), QModelIndex(), "Display Mode");
    EXPECT_EQ(mode.sibling(mode.row(), 1).data().toString(), "Auto");
}

TEST_F(PreferencesDialog, SearchFiltersFeaturesWhateverTheCase)
{
    // The cases cover a match inside a name ("Serial"), one across a space ("dIsPlAy mO"), a
    // letter both names contain ("e") and a text that matches neither.
    controller.GetView()->show();
    const struct {
        const char* typed;
        bool baud, display;
    } cases[] = {
        {"display", false, true},       {"DISPLAY", false, true}, {"dIsPlAy mO", false, true},
        {"baud", true, false},          {"Serial", true, false},  {"e", true, true},
        {"nothing such", false, false},
    };
    CQLineEditDefaultText* field = browser->GetSearchBox();
    for (const auto& c : cases) {
        field->clear();
        // Typed as key events, so the field goes through the same path as with an operator,
        // including signals that setting the text from code does not emit.
        QTest::keyClicks(field, c.typed);
        const std::set<QString> names = Shown(tree);
        EXPECT_EQ(names.count("Default Serial Baud Rate") == 1, c.baud) << c.typed;
        EXPECT_EQ(names.count("Display Mode") == 1, c.display) << c.typed;
    }
    // Emptying the field shows everything again.
    field->clear();
    // clear() is not a keystroke, so a key press follows it, as when the operator empties the
    // field by hand.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(Shown(tree).count("Display Mode"), 1u);
    EXPECT_EQ(Shown(tree).count("Default Serial Baud Rate"), 1u);
}

TEST_F(PreferencesDialog, TheCollapseButtonAlternatesStartingFromExpanded)
{
    controller.GetView()->show();
    // Needed because AllExpanded is true for an empty tree, which would let each check below pass.
    ASSERT_GT(tree->model()->rowCount(), 0);
    EXPECT_TRUE(controller.IsExpanded());
    EXPECT_TRUE(AllExpanded(tree, QModelIndex(), true));
    // The tree starts expanded, so four clicks give collapsed, expanded, collapsed, expanded. The
    // controller's flag and the tree itself are compared separately, so they cannot drift apart
    // unnoticed.
    for (bool expanded : {false, true, false, true}) {
        QTest::mouseClick(browser->GetCollapseOrExpandButton(), Qt::LeftButton);
        EXPECT_EQ(controller.IsExpanded(), expanded);
        EXPECT_TRUE(AllExpanded(tree, QModelIndex(), expanded)) << expanded;
    }
}

TEST_F(PreferencesDialog, AChoiceGoesIntoThePreferencesAtOnce)
{
    controller.GetView()->show();
    Choose(tree, "Display Mode", "Non-Hardware Accelerated");
    // Read straight after the choice, with the dialog still open: no closing or confirming step
    // comes between.
    EXPECT_EQ(GetDisplayHwAcceleration(preferences), 2);
    Choose(tree, "Default Serial Baud Rate", "Baud 115200");
    std::string baud;
    EXPECT_TRUE(GetDefaultSerialPortBaudRate(preferences, baud));
    // The list shows "Baud 115200" with a space, while the preference returns the entry's name
    // without it.
    EXPECT_EQ(baud, "Baud115200");
}

TEST_F(PreferencesDialog, ADialogOverPreferencesWithoutNodeMapIsRefused)
{
    // A node map that holds no description has no Root to browse.
    EXPECT_ANY_THROW(CPreferencesController("Empty", GenApi::CNodeMapRef("Device"), nullptr));
}

TEST(PreferencesCommand, NonHardwareAcceleratedIsStoredAtCloseAndInForceAtTheNextStart)
{
    ControllerHarness app;
    app.Start();
    // The starting value is 0, so the 2 read at the end must come from the choice made here.
    EXPECT_EQ(GetDisplayHwAcceleration(app.controller->GetPreferences()), 0);
    // The first function opens the dialog and the second works in it before it is closed. The text
    // returned is compared with the dialog's class name below, which shows that the right dialog
    // came up.
    const QString shown =
        CloseNextDialog([&] { app.Form().actionOpenPreferences->trigger(); },
                        [&](QDialog* dialog) {
                            auto* view = dialog->findChild<CGlobalSettingsView*>();
                            ASSERT_NE(view, nullptr);
                            Choose(view->GetTreeView(), "Display Mode", "Non-Hardware Accelerated");
                        });
    EXPECT_EQ(shown, "CPreferencesView");
    EXPECT_FALSE(Contains(app.Messages(), "Error editing preferences"));
    // Nothing is stored before the main window closes.
    EXPECT_TRUE(QSettings().value("preferences/data").toString().isEmpty());
    // Closing comes before reading the settings, because the preferences are written at that
    // point.
    app.Close();

    const QString text = QSettings().value("preferences/data").toString();
    EXPECT_TRUE(text.startsWith("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n")) << text.toStdString();
    // The newlines and the tab pin a whole line: feature name, tab, entry name. The entry is
    // stored as NotHardwareAccelerated, not as the text shown in the list.
    EXPECT_TRUE(text.contains("\nDisplayHwAcceleration\tNotHardwareAccelerated\n")) << text.toStdString();

    // The second start uses the same harness, and the preferences are fetched from the controller
    // again, so the 2 below is the value in force after the restart.
    app.Start();
    EXPECT_EQ(GetDisplayHwAcceleration(app.controller->GetPreferences()), 2);
}
