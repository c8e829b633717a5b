// The I/O editor's three layouts as a table (tabs, group titles, relative rows), and the dialog's
// frame: no context-help button, Escape and close emitting Closed once.
#include "IoEditor/StrixonIoViewInsOutsSameTab.h"
#include "IoEditor/StrixonIoViewInsTabOutsTab.h"

#include "qt_app.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using capturetest::App;

namespace {

QStringList Tabs(CStrixonIoView& view)
{
    QStringList tabs;
    for (int i = 0; i < view.GetTabWidget()->count(); ++i)
        tabs << view.GetTabWidget()->tabText(i);
    return tabs;
}

// The titles of the group boxes on one tab, in the order they were made.
QStringList Titles(CStrixonIoView& view, int tab)
{
    QStringList titles;
    // The dialog is not shown in the table test, so isVisible() would be false for every box.
    // isVisibleTo() asks whether the box would appear if its tab did, which leaves out just the
    // groups hidden on purpose.
    for (QGroupBox* box : view.GetTabWidget()->widget(tab)->findChildren<QGroupBox*>())
        if (box->isVisibleTo(view.GetTabWidget()->widget(tab)))
            titles << box->title();
    return titles;
}

// The arguments are inputs first, then outputs: TTL gets 2 inputs and 3 outputs. The unequal
// numbers expose swapped arguments, and the 0 covers a kind without inputs. Camera control takes
// one number because it has outputs only.
void Fill(CStrixonIoView& view)
{
    view.AddTtlPins(2, 3);
    view.AddOptoPins(1, 1);
    view.AddRs422Pins(0, 2);
    view.AddCcPins(2);
}

} // namespace

TEST(IoLayouts, TabsGroupTitlesAndRelativeRows)
{
    App();
    // Each row holds a factory instead of a finished dialog, so a layout's widgets are made only
    // when its turn in the loop comes.
    struct Layout {
        const char* name;
        std::function<std::unique_ptr<CStrixonIoView>()> make;
        QStringList tabs;
        // The outer index is the tab's index, so the entries must stay in the order of the tabs
        // above.
        std::vector<QStringList> titles; // per tab
        bool relative;                   // relative rows of TTL, OPTO and RS422
        bool relativeCc;
    } layouts[] = {
        {"base",
         [] { return std::make_unique<CStrixonIoView>(); },
         {"TTL I/Os", "OPTO I/Os", "RS422 I/Os", "CC I/Os"},
         {{"Outputs", "Inputs"}, {"Outputs", "Inputs"}, {"Outputs", "Inputs"}, {"Outputs"}},
         false,
         false},
        {"same tab",
         [] { return std::make_unique<CStrixonIoViewInsOutsSameTab>(); },
         {"Absolute Inputs and Outputs", "Relative Inputs and Outputs"},
         {{"TTL Outputs", "TTL Inputs", "OPTO Outputs", "OPTO Inputs", "RS422 Outputs", "RS422 Inputs",
           "CC Outputs"},
          {"TTL Output", "TTL Input", "OPTO Output", "OPTO Input", "RS422 Output", "RS422 Input",
           "CC Output"}},
         true,
         true},
        {"separate tabs",
         [] { return std::make_unique<CStrixonIoViewInsTabOutsTab>(); },
         {"Outputs", "Inputs", "Relative Inputs and Outputs"},
         {{"TTL", "OPTO", "RS422", "CC"},
          {"TTL", "OPTO", "RS422"},
          {"TTL Output", "TTL Input", "OPTO Output", "OPTO Input", "RS422 Output", "RS422 Input"}},
         true,
         false},
    };
    for (const Layout& l : layouts) {
        // The checks below are shared by the three layouts, and the trace adds the layout's name
        // to a failure message.
        SCOPED_TRACE(l.name);
        std::unique_ptr<CStrixonIoView> view = l.make();
        Fill(*view);
        EXPECT_EQ(Tabs(*view), l.tabs);
        for (size_t t = 0; t < l.titles.size(); ++t)
            EXPECT_EQ(Titles(*view, int(t)), l.titles[t]) << "tab " << t;
        EXPECT_EQ(view->GetTtlOutPins().size(), 3u);
        EXPECT_EQ(view->GetTtlInPins().size(), 2u);
        EXPECT_EQ(view->GetOptoOutPins().size(), 1u);
        EXPECT_EQ(view->GetRs422InPins().size(), 0u) << "an empty titled box";
        EXPECT_EQ(view->GetRs422OutPins().size(), 2u);
        EXPECT_EQ(view->GetCcOutPins().size(), 2u);
        EXPECT_EQ(view->GetRelativeTtlOutPin() != nullptr, l.relative);
        EXPECT_EQ(view->GetRelativeOptoInPin() != nullptr, l.relative);
        EXPECT_EQ(view->GetRelativeRs422InPin() != nullptr, l.relative);
        // This has a flag of its own because the separate-tabs layout has relative rows for the
        // other kinds but none for camera control, even though Fill() adds camera-control lines to
        // it.
        EXPECT_EQ(view->GetRelativeCcOutPin() != nullptr, l.relativeCc);
        EXPECT_FALSE(view->windowFlags() & Qt::WindowContextHelpButtonHint);
    }
}

TEST(IoLayouts, SameTabGridPlacesKindsByRowAndCameraControlAlone)
{
    App();
    CStrixonIoViewInsOutsSameTab view;
    view.AddTtlPins(4, 4);
    view.AddOptoPins(4, 4);
    view.AddRs422Pins(4, 4);
    // Without camera-control outputs the relative page shows no camera-control group.
    EXPECT_TRUE(view.GetRelativePage()->Groups().ccOut->isHidden());
    // The absolute tab has no box at all in this cell before AddCcPins(), whereas the relative
    // page already has its box and keeps it hidden.
    EXPECT_EQ(view.GetAbsoluteGrid()->itemAtPosition(3, 0), nullptr);
    view.AddCcPins(4);
    auto title = [](QLayoutItem* item) {
        return item ? static_cast<QGroupBox*>(item->widget())->title() : QString("<none>");
    };
    // Rows stand for kinds (TTL 0, OPTO 1, RS422 2, CC 3) and columns for direction (outputs 0,
    // inputs 1). The relative page's grid below is laid out the same way.
    QGridLayout* grid = view.GetAbsoluteGrid();
    EXPECT_EQ(title(grid->itemAtPosition(0, 0)), "TTL Outputs");
    EXPECT_EQ(title(grid->itemAtPosition(0, 1)), "TTL Inputs");
    EXPECT_EQ(title(grid->itemAtPosition(2, 0)), "RS422 Outputs");
    EXPECT_EQ(title(grid->itemAtPosition(3, 0)), "CC Outputs");
    EXPECT_EQ(grid->itemAtPosition(3, 1), nullptr);
    QGridLayout* relative = view.GetRelativePage()->GetGrid();
    EXPECT_EQ(title(relative->itemAtPosition(1, 1)), "OPTO Input");
    EXPECT_EQ(title(relative->itemAtPosition(3, 0)), "CC Output");
    // isHidden() reads the widget's own flag, so it gives a meaningful answer although the dialog
    // is not shown.
    EXPECT_FALSE(view.GetRelativePage()->Groups().ccOut->isHidden());
}

TEST(IoLayouts, RowsShowNameValueAndReportIndexChanges)
{
    App();
    CInPinView in;
    in.SetText("ZNX_IO_TTLIN_CH1");
    in.SetValue(true);
    EXPECT_EQ(in.GetValueText(), "1");
    in.SetValue(false);
    EXPECT_EQ(in.GetValueText(), "0");
    EXPECT_EQ(in.GetText(), "ZNX_IO_TTLIN_CH1");

    COutPinView out;
    // The spy is attached before the items are added so that it also counts the selection the
    // combo box makes by itself.
    QSignalSpy activated(&out, &COutPinView::Activated);
    out.GetComboBox()->addItems({"a", "b"}); // the first item becomes current
    out.SetCurrentText("b");
    out.SetCurrentText("b");
    // Adding the items reports row 0 and the first "b" reports row 1. The second "b" changes
    // nothing and reports nothing, which makes two.
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 1);
}

TEST(IoLayouts, EscapeAndEveryCloseEmitClosedOnce)
{
    App();
    CStrixonIoViewInsOutsSameTab view;
    QSignalSpy closed(&view, &CStrixonIoView::Closed);
    QSignalSpy refresh(&view, &CStrixonIoView::RefreshInputs);
    view.show();
    // The key press needs a window that is really on screen, so the test stops here if it does not
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(closed.count(), 1);
    // The same dialog is shown and closed a second time to prove that the signal is not repeated,
    // so an opener that deletes on Closed is not called twice.
    view.show();
    view.close();
    EXPECT_EQ(closed.count(), 1) << "once per dialog";

    // A fresh dialog is needed because the first has used up its one signal. This one is closed by
    // close() alone, without the Escape key.
    CStrixonIoView other;
    QSignalSpy otherClosed(&other, &CStrixonIoView::Closed);
    other.show();
    other.close();
    EXPECT_EQ(otherClosed.count(), 1);
    auto* button = other.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Refresh Inputs");
    QSignalSpy otherRefresh(&other, &CStrixonIoView::RefreshInputs);
    // The dialog is already closed here, yet a click made from code still reaches the view's
    // signal, since the button is hidden but not disabled.
    button->click();
    EXPECT_EQ(otherRefresh.count(), 1);
}
