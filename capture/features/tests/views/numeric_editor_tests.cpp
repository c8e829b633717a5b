// The float and integer feature editors: ranges, steps, the unit table of the integer editor,
// hexadecimal display and the "invalid_value" mark for values off the increment grid.
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"
#include "editors/QLongLongSpinBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

IntegerData MakeInteger(int64_t min, int64_t max, int64_t inc, int64_t value, const char* unit,
                        int32_t representation = GenApi::PureNumber)
{
    IntegerData data;
    data.SetKnown(true);
    data.SetMin(min);
    data.SetMax(max);
    data.SetInc(inc);
    data.SetValue(value);
    data.SetUnit(unit);
    data.SetRepresentation(representation);
    return data;
}

bool Marked(QWidget* widget)
{
    return widget->property("invalid_value").toBool();
}

QString ShownText(CQLongLongSpinBox* box)
{
    return box->findChild<QLineEdit*>()->text();
}

struct UnitCase {
    int64_t min;
    const char* choices; // selector texts picked in turn
    const char* shown;   // the spin box's text after the last pick
    int64_t recorded;    // the record's value (in us) after the last pick
};

TEST(FeatureDelegateIntegralView, TimeUnitSelectorConverts)
{
    const UnitCase cases[] = {
        {0, "ms", "1", 1500},
        {0, "ms ns", "1500000", 1500},
        {10, "ms", "1", 1500},
        {0, "us", "1500", 1500},
    };
    for (const auto& c : cases) {
        CFeatureDelegateIntegralView view(MakeInteger(c.min, 1000000, 1, 1500, "us"));
        QComboBox* selector = view.GetUnitSelector();
        EXPECT_FALSE(selector->isHidden());
        EXPECT_EQ(selector->currentText(), "us");
        EXPECT_EQ(ShownText(view.GetSpinBox()), "1500");
        for (const QString& unit : QString::fromLatin1(c.choices).split(' '))
            selector->setCurrentText(unit);
        EXPECT_EQ(ShownText(view.GetSpinBox()), c.shown) << c.choices << " min " << c.min;
        EXPECT_EQ(view.GetData().GetValue(), c.recorded) << c.choices << " min " << c.min;
    }
}

TEST(FeatureDelegateIntegralView, UnitTable)
{
    EXPECT_EQ(CFeatureDelegateIntegralView::UnitIndex("NS"), 2);
    EXPECT_EQ(CFeatureDelegateIntegralView::UnitIndex("us"), 1);
    EXPECT_EQ(CFeatureDelegateIntegralView::UnitIndex("Ms"), 0);
    EXPECT_EQ(CFeatureDelegateIntegralView::UnitIndex("s"), -1);
    EXPECT_FALSE(CFeatureDelegateIntegralView::IsTimeUnit("s"));
    EXPECT_DOUBLE_EQ(CFeatureDelegateIntegralView::ConversionFactor(0, 1), 1000.0);
    EXPECT_DOUBLE_EQ(CFeatureDelegateIntegralView::ConversionFactor(1, 0), 0.001);
    EXPECT_DOUBLE_EQ(CFeatureDelegateIntegralView::ConversionFactor(2, -1), 1.0);
}

TEST(FeatureDelegateIntegralView, PlainUnitIsALabelAndNoUnitShowsNeither)
{
    for (const char* unit : {"mm", "s"}) {
        CFeatureDelegateIntegralView view(MakeInteger(0, 100, 1, 5, unit));
        EXPECT_TRUE(view.GetUnitSelector()->isHidden()) << unit;
        EXPECT_FALSE(view.GetUnitLabel()->isHidden()) << unit;
        EXPECT_EQ(view.GetUnitLabel()->text(), unit);
    }
    CFeatureDelegateIntegralView none(MakeInteger(0, 100, 1, 5, ""));
    EXPECT_TRUE(none.GetUnitSelector()->isHidden());
    EXPECT_TRUE(none.GetUnitLabel()->isHidden());
}

TEST(FeatureDelegateIntegralView, HexadecimalHasNoButtons)
{
    CFeatureDelegateIntegralView hex(MakeInteger(0, 4095, 1, 255, "", GenApi::HexNumber));
    EXPECT_EQ(ShownText(hex.GetSpinBox()), "0xFF");
    EXPECT_EQ(hex.GetSpinBox()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(hex.GetSpinBox()->objectName(), "CFeatureDelegateIntegralView_EditorSpinBox");
    CFeatureDelegateIntegralView decimal(MakeInteger(0, 4095, 1, 255, ""));
    EXPECT_EQ(ShownText(decimal.GetSpinBox()), "255");
    EXPECT_NE(decimal.GetSpinBox()->buttonSymbols(), QAbstractSpinBox::NoButtons);
}

TEST(FeatureDelegateIntegralView, StepIsTheIncrementWithin32Bits)
{
    const int64_t incs[][2] = {{4, 4}, {0, 1}, {int64_t(1) << 32, INT32_MAX}};
    for (const auto& inc : incs) {
        CFeatureDelegateIntegralView view(MakeInteger(0, INT64_MAX, inc[0], 0, ""));
        EXPECT_EQ(view.GetSpinBox()->GetSingleStep(), inc[1]) << inc[0];
    }
    // A minimum above the maximum leaves the spin box open upwards.
    CFeatureDelegateIntegralView open(MakeInteger(10, 5, 1, 10, ""));
    EXPECT_EQ(open.GetSpinBox()->GetMaximum(), INT64_MAX);
}

TEST(FeatureDelegateIntegralView, OffGridValueIsMarkedUntilTheEditEnds)
{
    CFeatureDelegateIntegralView view(MakeInteger(0, 100, 4, 0, ""));
    view.show();
    auto* edit = view.GetSpinBox()->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, "6");
    EXPECT_TRUE(Marked(view.GetSpinBox()));
    EXPECT_EQ(view.GetData().GetValue(), 8);
    emit view.GetSpinBox()->editingFinished();
    EXPECT_EQ(ShownText(view.GetSpinBox()), "8");
    EXPECT_FALSE(Marked(view.GetSpinBox()));
    EXPECT_EQ(view.GetData().GetValue(), 8);
}

// A record never read, or whose last read failed, bounds nothing: no range of [0, 0], no snapping.
TEST(FeatureDelegateIntegralView, AnUnknownRecordBoundsNothing)
{
    IntegerData unknown = MakeInteger(0, 0, 0, 0, "");
    unknown.SetKnown(false);
    CFeatureDelegateIntegralView view(unknown);
    EXPECT_EQ(view.GetSpinBox()->GetMinimum(), INT64_MIN);
    EXPECT_EQ(view.GetSpinBox()->GetMaximum(), INT64_MAX);
    FloatData unknownFloat;
    CFeatureDelegateFloatView floatView(unknownFloat);
    auto* box = floatView.findChild<QDoubleSpinBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_LT(box->minimum(), -1e300);
    EXPECT_GT(box->maximum(), 1e300);
}

TEST(FeatureDelegateIntegralView, CopySharesTheRecordLock)
{
    IntegerData item = MakeInteger(0, 100, 1, 5, "");
    CFeatureDelegateIntegralView view(item);
    EXPECT_EQ(view.GetData().GetLock(), item.GetLock());
}

FloatData MakeFloat(bool hasInc, double inc, int64_t precision)
{
    FloatData data;
    data.SetKnown(true);
    data.SetMin(0);
    data.SetMax(10);
    data.SetHasInc(hasInc);
    data.SetInc(inc);
    data.SetIncMode(hasInc ? 1 : 0);
    data.SetDisplayPrecision(precision);
    return data;
}

TEST(FeatureDelegateFloatView, FixedIncrementMarksOffGridValues)
{
    CFeatureDelegateFloatView view(MakeFloat(true, 0.5, 2));
    QDoubleSpinBox* box = view.GetSpinBox();
    EXPECT_EQ(box->objectName(), "CFeatureDelegateFloatView_EditorSpinBox");
    EXPECT_DOUBLE_EQ(box->singleStep(), 0.5);
    box->setValue(0.5);
    EXPECT_EQ(box->text(), "0.50"); // the display precision where it says all of the value
    box->setValue(0.3);
    EXPECT_TRUE(Marked(box));
    EXPECT_DOUBLE_EQ(view.GetData().GetValue(), 0.3);
    box->setValue(0.5);
    EXPECT_FALSE(Marked(box));
    EXPECT_DOUBLE_EQ(view.GetData().GetValue(), 0.5);
}

TEST(FeatureDelegateFloatView, WithoutIncrementNeverMarked)
{
    CFeatureDelegateFloatView view(MakeFloat(false, 0, 2));
    QDoubleSpinBox* box = view.GetSpinBox();
    EXPECT_DOUBLE_EQ(box->singleStep(), 0.01);
    box->setValue(0.333);
    EXPECT_FALSE(box->property("invalid_value").isValid());
    EXPECT_EQ(view.GetData().GetValue(), 0.333); // not rounded to the display precision
    EXPECT_EQ(box->text(), "0.333");
    EXPECT_EQ(view.objectName(), "FeatureEditorFloat");
    EXPECT_EQ(view.maximumHeight(), 38);
}

} // namespace
