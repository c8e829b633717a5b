// The float and integer feature editors: ranges, steps, the unit table of the integer editor,
// hexadecimal display and the "invalid_value" mark for values off the increment grid.
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"
#include "editors/QLongLongSpinBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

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

// A number written with a point, as the editors' locale (the user's, this run's) writes it.
QString Localized(const char* number)
{
    return QString::fromLatin1(number).replace(QLatin1Char('.'), QLocale().decimalPoint());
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

FloatData MakeFloat(bool hasInc, double inc, int64_t precision, double min = 0, double max = 10)
{
    FloatData data;
    data.SetKnown(true);
    data.SetMin(min);
    data.SetMax(max);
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
    EXPECT_EQ(box->text(), Localized("0.50")); // the display precision where it says all of the value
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
    EXPECT_EQ(box->text(), Localized("0.333"));
    EXPECT_EQ(view.objectName(), "FeatureEditorFloat");
    EXPECT_EQ(view.maximumHeight(), 38);
}

// An arrow key adds the step in decimal: the binary sum would carry its error into the write
// (1.0 plus three steps of 0.000001 would be 1.0000029999999998).
TEST(FeatureDelegateFloatView, StepsAddInDecimal)
{
    struct Case {
        double start, inc;
        int steps; // each one arrow key
        double expected;
    };
    const Case cases[] = {
        {1.0, 1e-6, 3, 1.000003},
        {0.1, 0.2, 1, 0.3},
        {0.7, 0.1, 1, 0.8},
        {-0.3, 0.1, 3, 0.0},
        {0.123456789, 1e-6, 1, 0.123457789},
        {2.5, 0.5, -2, 1.5},
        {9.9, 0.3, 1, 10.0}, // bounded to the range
    };
    for (const Case& c : cases) {
        CFeatureDelegateFloatView view(MakeFloat(true, c.inc, 6, -10, 10));
        view.Start(c.start);
        for (int i = 0; i < std::abs(c.steps); ++i)
            view.GetSpinBox()->stepBy(c.steps > 0 ? 1 : -1);
        EXPECT_TRUE(view.IsEdited());
        EXPECT_EQ(view.GetData().GetValue(), c.expected) << c.start << " + " << c.steps << " x " << c.inc;
    }
}

// In a time unit other than the feature's, one arrow key steps by the feature's increment in the
// shown unit: a thousand shown units in a finer unit, the smallest whole count of shown units on
// the increment's grid in a coarser one; and the step reaches the record.
TEST(FeatureDelegateIntegralView, ArrowKeysStepByTheIncrementInTheShownUnit)
{
    struct Case {
        const char* unit; // the feature's
        int64_t inc;
        const char* shown;
        int64_t step;     // in the shown unit
        int64_t recorded; // from 3000000000 (in the feature's unit) after one step up
    };
    const Case cases[] = {
        {"us", 1, "ns", 1000, 3000000001},
        {"us", 1, "us", 1, 3000000001},
        {"us", 1, "ms", 1, 3000001000},
        {"us", 300, "ms", 3, 3000003000},
        {"ns", 250, "us", 1, 3000001000},
        {"ns", 300, "ms", 3, 3003000000},
        {"ms", 2, "us", 2000, 3000000002},
        {"ms", 2, "ns", 2000000, 3000000002},
    };
    for (const Case& c : cases) {
        CFeatureDelegateIntegralView view(MakeInteger(0, INT64_MAX, c.inc, 0, c.unit));
        view.Start(3000000000);
        view.GetUnitSelector()->setCurrentText(c.shown);
        EXPECT_EQ(view.GetSpinBox()->GetSingleStep(), c.step) << c.unit << " " << c.inc << " in " << c.shown;
        view.GetSpinBox()->stepBy(1);
        emit view.GetSpinBox()->editingFinished();
        EXPECT_EQ(view.GetData().GetValue(), c.recorded) << c.unit << " " << c.inc << " in " << c.shown;
    }
}

} // namespace
