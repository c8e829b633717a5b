// The analysis panels under a display: the bounded line edit's rule and marking as one table, the
// area-of-interest panel's Apply button, the forms' names, texts and tab orders.
#include "panels/AoiView.h"
#include "panels/HistoStatisticsView.h"
#include "panels/LineEditStyle.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// The next widget that Tab reaches (labels and a field's inner buttons take no focus).
const QWidget* NextTabStop(const QWidget* widget)
{
    // Only the focus policy counts, not whether the widget is enabled, so the walk also works on
    // the disabled statistics fields. The focus chain is a ring, so a starting widget that accepts
    // Tab is itself the last possible stop.
    do
        widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
}

TEST(LineEditStyle, ValuesAreCheckedAgainstTheImageBoundsPerFieldName)
{
    struct Case {
        const char* name;
        QRect image; // null: no bound set yet
        bool rowMode;
        const char* text;
        bool valid;
    };
    const QRect vga(0, 0, 640, 480);
    // The object name picks the bound: LineStart and Height are held to the image height,
    // ColumnStart and Width to its width, profileLength to the width in row mode and to the height
    // otherwise, while the name Other only rules out negative values. Bounds are inclusive, so 480
    // passes and 481 fails. Until an image is set the bound acts as 0: text 0 passes and 1 fails.
    // Empty text is valid, a lone minus is not.
    const Case cases[] = {
        {"LineStart", {}, false, "0", true},
        {"LineStart", {}, false, "1", false},
        {"ColumnStart", {}, false, "1", false},
        {"Height", {}, false, "1", false},
        {"Width", {}, false, "1", false},
        {"profileLength", {}, false, "1", false},
        {"LineStart", vga, false, "480", true},
        {"LineStart", vga, false, "481", false},
        {"Height", vga, false, "481", false},
        {"ColumnStart", vga, false, "640", true},
        {"ColumnStart", vga, false, "641", false},
        {"Width", vga, false, "641", false},
        {"Width", vga, false, "", true},
        {"Width", vga, false, "-", false},
        {"LineStart", vga, false, "-5", false},
        {"profileLength", vga, true, "640", true},
        {"profileLength", vga, false, "640", false},
        {"profileLength", vga, false, "480", true},
        {"profileLength", vga, false, "-", false},
        {"Other", vga, false, "100000", true},
        {"Other", vga, false, "-5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        LineEditStyle field;
        // The name has to be set before the checks, as the rule depends on it.
        field.setObjectName(c.name);
        if (!c.image.isNull())
            field.SetImageRect(c.image);
        field.SetRowMode(c.rowMode);
        EXPECT_EQ(field.IsValueValid(c.text), c.valid);
        // A QLineEdit signals textChanged only when the text differs, so without the x the case
        // with empty text would be no change at all.
        field.setText(QStringLiteral("x")); // the marking follows every text change
        field.setText(c.text);
        EXPECT_EQ(field.property("invalid_value").toBool(), !c.valid);
        // A bad value is marked, but neither corrected nor removed.
        EXPECT_EQ(field.text(), QString(c.text));
    }
}

TEST(AoiView, FormNamesTextsAndTabOrder)
{
    CAoiView view;
    EXPECT_EQ(view.objectName(), "AoiForm");
    EXPECT_EQ(view.windowTitle(), "Form");
    EXPECT_EQ(view.size(), QSize(268, 180));
    EXPECT_EQ(view.GroupAOI->title(), "Area of Interest");
    EXPECT_EQ(view.label->text(), "Line Start:");
    EXPECT_EQ(view.label_2->text(), "Column Start:");
    EXPECT_EQ(view.label_3->text(), "Height");
    EXPECT_EQ(view.label_4->text(), "Width");
    EXPECT_EQ(view.ResetButton->text(), "Reset");
    EXPECT_EQ(view.ApplyButton->text(), "Apply");
    const QWidget* order[] = {view.LineStart, view.ColumnStart, view.Height,
                              view.Width,     view.ApplyButton, view.ResetButton};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(NextTabStop(order[i]), order[i + 1]) << i;
}

TEST(AoiView, ApplyIsDisabledByClickingAndEnabledByTheUsersEdits)
{
    CAoiView view;
    EXPECT_TRUE(view.ApplyButton->isEnabled());
    QTest::mouseClick(view.ApplyButton, Qt::LeftButton);
    EXPECT_FALSE(view.ApplyButton->isEnabled());
    // setText emits textChanged but not textEdited, which Qt keeps for input by the user.
    view.Width->setText("12"); // the program's texts leave the button alone
    EXPECT_FALSE(view.ApplyButton->isEnabled());
    for (LineEditStyle* field : {view.LineStart, view.ColumnStart, view.Height, view.Width}) {
        // Disabling the button again for each field shows that every one of the four enables it by
        // itself.
        view.ApplyButton->setEnabled(false);
        QTest::keyClicks(field, "7");
        EXPECT_TRUE(view.ApplyButton->isEnabled()) << field->objectName().toStdString();
    }
}

TEST(HistoStatisticsView, FormNamesTextsAndTabOrder)
{
    CHistoStatisticsView view;
    EXPECT_EQ(view.objectName(), "HistoStatisticsForm");
    EXPECT_EQ(view.size(), QSize(336, 196));
    EXPECT_EQ(view.maximumWidth(), 336);
    EXPECT_EQ(view.GroupStats->title(), "Statistics");
    EXPECT_EQ(view.label_9->text(), "Std. Deviation:");
    EXPECT_EQ(view.StdDev_4->maximumWidth(), 280);
    const char* rows[] = {"Min_", "Max_", "Average_", "Variance_", "StdDev_"};
    // Tab runs along a row before going to the next: Min_1 to Min_4, then Max_1. The first field
    // has no predecessor, so it is only remembered for the next round.
    QWidget* previous = nullptr;
    for (const char* row : rows)
        for (int i = 1; i <= 4; ++i) {
            auto* field = view.findChild<QLineEdit*>(QString(row) + QString::number(i));
            // The lines below dereference the pointer, so a missing field has to end the test.
            ASSERT_NE(field, nullptr) << row << i;
            EXPECT_FALSE(field->isEnabled());
            EXPECT_TRUE(field->text().isEmpty());
            if (previous) {
                EXPECT_EQ(NextTabStop(previous), field) << row << i;
            }
            previous = field;
        }
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(view.findChild<QCheckBox*>(QString("ColorDesc_%1").arg(i)), nullptr);
}

} // namespace
