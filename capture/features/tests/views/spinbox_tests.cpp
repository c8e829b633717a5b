// The 64-bit spin box and its validator: text checks, clamping, stepping at the 64-bit limits,
// the fixed prefix and the read-back of an edit.
#include "editors/QLongLongSpinBox.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ValidatorCase {
    const char* text;
    quint8 base;
    QValidator::State expected;
};

TEST(QLongLongValidator, ValidatesTextsIgnoringTheRange)
{
    const ValidatorCase cases[] = {
        {"", 10, QValidator::Intermediate},
        {"  ", 10, QValidator::Intermediate},
        {"+", 10, QValidator::Intermediate},
        {"-", 16, QValidator::Intermediate},
        {"0x", 16, QValidator::Intermediate},
        {"0X", 16, QValidator::Intermediate},
        {"0x", 10, QValidator::Intermediate},
        {"12a", 10, QValidator::Invalid},
        {"12a", 16, QValidator::Acceptable},
        {"0x1A", 16, QValidator::Acceptable},
        {"a", 10, QValidator::Invalid},
        {"ab", 10, QValidator::Invalid},
        {"-5", 10, QValidator::Acceptable},
        {"500", 10, QValidator::Acceptable}, // beyond the range 0..100
        {"9223372036854775807", 10, QValidator::Acceptable},
        {"-9223372036854775808", 10, QValidator::Acceptable},
        {"7FFFFFFFFFFFFFFF", 16, QValidator::Acceptable},
        // Beyond 64 bits: a number all the same (refusing its last digit made another number of
        // it); digits that are no number stay refused however many.
        {"9223372036854775808", 10, QValidator::Acceptable},
        {"-99999999999999999999", 10, QValidator::Acceptable},
        {"+99999999999999999999", 10, QValidator::Acceptable},
        {"FFFFFFFFFFFFFFFF", 16, QValidator::Acceptable},
        {"0x1FFFFFFFFFFFFFFFF", 16, QValidator::Acceptable},
        {"99999999999999999999a", 10, QValidator::Invalid},
        {"9999999999999999999.5", 10, QValidator::Intermediate}, // a fraction, still being shaped
        {"--99999999999999999999", 10, QValidator::Invalid},
        {"FFFFFFFFFFFFFFFFG", 16, QValidator::Invalid},
    };
    for (const auto& c : cases) {
        CQLongLongValidator validator(0, 100);
        validator.setBase(c.base);
        QString text = QString::fromLatin1(c.text);
        int pos = 3;
        EXPECT_EQ(validator.validate(text, pos), c.expected) << c.text << " base " << int(c.base);
        EXPECT_EQ(pos, 3);
    }
}

// A number beyond 64 bits reads as the limit it lies beyond, so the owner bounds it to its range as
// any other number outside it; what is no number reads as none.
TEST(QLongLongValidator, ANumberBeyondSixtyFourBitsReadsAsItsLimit)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        const char* text;
        quint8 base;
        bool read;
        qlonglong value;
    };
    const Case cases[] = {
        {"42", 10, true, 42},
        {"9.223.372.036.854.775.807", 10, true, INT64_MAX},
        {"9.223.372.036.854.775.808", 10, true, INT64_MAX},
        {"-9.223.372.036.854.775.809", 10, true, INT64_MIN},
        {"18446744073709551615", 10, true, INT64_MAX},
        {"-18446744073709551615", 10, true, INT64_MIN},
        // Unsigned hexadecimal digits that 64 bits hold are the bit pattern the field shows.
        {"8000000000000000", 16, true, INT64_MIN},
        {"0xFFFFFFFFFFFFFFE1", 16, true, -31},
        {"10000000000000000", 16, true, INT64_MAX},
        {"-0x8000000000000001", 16, true, INT64_MIN},
        {"99.99999999999999999999", 10, false, 0},
        {"9.9999999999999999999,5", 10, false, 0},
        {"1e30", 10, false, 0},
        {"", 10, false, 0},
    };
    for (const Case& c : cases) {
        qlonglong value = 0;
        EXPECT_EQ(CQLongLongValidator::ReadNumber(QString::fromLatin1(c.text), german, c.base, &value), c.read)
            << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Decimal numbers are read as the locale writes them, group separators where they belong; one out
// of place, or a decimal mark, is a number still being shaped: kept, where a refused key would
// make another number of it.
TEST(QLongLongValidator, DecimalNumbersFollowTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        QLocale locale;
        const char* text;
        QValidator::State expected;
        qlonglong value; // read by the spin box where acceptable
    };
    const Case cases[] = {
        {german, "1.000", QValidator::Acceptable, 1000},
        {german, "-12.345.678", QValidator::Acceptable, -12345678},
        {german, "1234", QValidator::Acceptable, 1234},
        {german, "1.00", QValidator::Intermediate, 0},
        {german, "1,5", QValidator::Intermediate, 0},
        {german, "-1.000,", QValidator::Intermediate, 0},
        {english, "1,000", QValidator::Acceptable, 1000},
        {english, "1,00", QValidator::Intermediate, 0},
        {english, "1.5", QValidator::Intermediate, 0},
        {english, "1.5x", QValidator::Invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " '" + c.text + "'");
        CQLongLongValidator validator;
        validator.setLocale(c.locale);
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.expected);
        CQLongLongSpinBox box;
        box.setLocale(c.locale);
        qlonglong value = 0;
        EXPECT_EQ(box.ValueFromText(text, &value), c.expected == QValidator::Acceptable);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(box.validate(text, pos), c.expected); // the spin box gives its validator its locale
    }
}

TEST(QLongLongValidator, RangeSignalsAndBase)
{
    CQLongLongValidator validator;
    EXPECT_EQ(validator.bottom(), INT64_MIN);
    EXPECT_EQ(validator.top(), INT64_MAX);
    QStringList order;
    QObject::connect(&validator, &CQLongLongValidator::bottomChanged,
                     [&](qlonglong v) { order << QString("bottom %1").arg(v); });
    QObject::connect(&validator, &CQLongLongValidator::topChanged,
                     [&](qlonglong v) { order << QString("top %1").arg(v); });
    validator.setRange(-3, 7);
    EXPECT_EQ(order, QStringList({"bottom -3", "top 7"}));
    validator.setBase(16);
    validator.setBase(8);
    EXPECT_EQ(validator.base(), 16);
    EXPECT_EQ(validator.property("base_nb").toUInt(), 16u);
}

TEST(QLongLongSpinBox, ShowsPrefixAndUpperCaseDigits)
{
    CQLongLongSpinBox box;
    box.SetBase(16);
    box.SetPrefix("0x");
    box.SetValue(255);
    EXPECT_EQ(box.findChild<QLineEdit*>()->text(), "0xFF");
    EXPECT_EQ(box.GetCleanText(), "FF");
    box.SetBase(8); // not taken
    EXPECT_EQ(box.GetBase(), 16);
    EXPECT_EQ(box.findChild<QLineEdit*>()->text(), "0xFF");

    CQLongLongSpinBox decimal;
    decimal.SetValue(-5);
    EXPECT_EQ(decimal.findChild<QLineEdit*>()->text(), "-5");
}

TEST(QLongLongSpinBox, SetValueClampsAndSignalsOnlyChanges)
{
    CQLongLongSpinBox box;
    box.SetMinimum(-10);
    box.SetMaximum(10);
    QSignalSpy spy(&box, &CQLongLongSpinBox::valueChanged);
    box.SetValue(-11);
    EXPECT_EQ(box.GetValue(), -10);
    box.SetValue(INT64_MAX);
    EXPECT_EQ(box.GetValue(), 10);
    box.SetValue(10);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toLongLong(), -10);
    EXPECT_EQ(spy[1][0].toLongLong(), 10);
}

struct StepCase {
    qlonglong min, max, start;
    int singleStep, steps;
    qlonglong expected;
};

TEST(QLongLongSpinBox, StepByClampsAndSaturatesAtTheLimits)
{
    const StepCase cases[] = {
        {0, 100, 50, 5, 2, 60},
        {0, 100, 98, 5, 1, 100},
        {0, 100, 2, 5, -1, 0},
        {INT64_MIN, INT64_MAX, INT64_MAX - 1, 1000, 1, INT64_MAX},
        {INT64_MIN, INT64_MAX, INT64_MIN + 1, 1000, -1, INT64_MIN},
        {INT64_MIN, INT64_MAX, 0, INT32_MAX, INT32_MAX, qlonglong(INT32_MAX) * INT32_MAX},
        {INT64_MIN, INT64_MAX, INT64_MAX, INT32_MAX, INT32_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        CQLongLongSpinBox box;
        box.SetMinimum(c.min);
        box.SetMaximum(c.max);
        box.SetSingleStep(c.singleStep);
        box.SetValue(c.start);
        box.stepBy(c.steps);
        EXPECT_EQ(box.GetValue(), c.expected) << c.start << " + " << c.steps << " x " << c.singleStep;
    }
}

TEST(QLongLongSpinBox, SteppingAtTheMaximumChangesNothing)
{
    CQLongLongSpinBox box;
    box.SetMinimum(0);
    box.SetMaximum(10);
    box.SetValue(10);
    QSignalSpy spy(&box, &CQLongLongSpinBox::valueChanged);
    box.stepBy(1);
    EXPECT_EQ(box.GetValue(), 10);
    EXPECT_EQ(spy.count(), 0);
    // stepEnabled is protected: the up arrow key does nothing and the down arrow steps.
    box.show();
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.GetValue(), 10);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.GetValue(), 9);
    box.setReadOnly(true);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.GetValue(), 9);
}

TEST(QLongLongSpinBox, PrefixComesBackWhenDeleted)
{
    CQLongLongSpinBox box;
    box.SetBase(16);
    box.SetPrefix("0x");
    auto* edit = box.findChild<QLineEdit*>();
    edit->setText("0");
    EXPECT_EQ(edit->text(), "0x");
    edit->setText("");
    EXPECT_EQ(edit->text(), "0x");
}

// A negative value shows in hexadecimal as its 64-bit pattern and reads back as itself: an edit
// left untouched changes nothing.
TEST(QLongLongSpinBox, ANegativeHexadecimalValueReadsBackAsItself)
{
    CQLongLongSpinBox box;
    box.SetBase(16);
    box.SetPrefix("0x");
    box.SetMinimum(-100);
    box.SetValue(-31);
    auto* edit = box.findChild<QLineEdit*>();
    EXPECT_EQ(edit->text(), "0xFFFFFFFFFFFFFFE1");
    QSignalSpy spy(&box, &CQLongLongSpinBox::valueChanged);
    emit box.editingFinished();
    EXPECT_EQ(box.GetValue(), -31);
    EXPECT_EQ(spy.count(), 0);
    edit->setText("0xFFFFFFFFFFFFFFE0");
    emit box.editingFinished();
    EXPECT_EQ(box.GetValue(), -32);
}

// Text pasted over the whole field, prefix included, lands behind the prefix, as typed text does.
TEST(QLongLongSpinBox, TextPastedOverThePrefixKeepsIt)
{
    const struct {
        const char* pasted;
        const char* shown;
        qlonglong value;
    } cases[] = {{"7", "0x7", 7}, {"2A", "0x2A", 0x2A}, {"0x3B", "0x3B", 0x3B}, {"0X3C", "0X3C", 0x3C},
                 {"G", "0x1F", 0x1F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        CQLongLongSpinBox box;
        box.SetBase(16);
        box.SetPrefix("0x");
        box.SetValue(0x1F);
        box.show();
        auto* edit = box.findChild<QLineEdit*>();
        edit->selectAll();
        QApplication::clipboard()->setText(c.pasted);
        // As a keyboard sends Ctrl+V: its text is a control character.
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
        QApplication::sendEvent(edit, &paste);
        EXPECT_EQ(edit->text(), c.shown);
        emit box.editingFinished();
        EXPECT_EQ(box.GetValue(), c.value);
    }
}

TEST(QLongLongSpinBox, TypingEmitsWhileTrackingAndKeepsTheValueUntilFinished)
{
    CQLongLongSpinBox box;
    box.SetBase(16);
    box.SetPrefix("0x");
    box.show();
    auto* edit = box.findChild<QLineEdit*>();
    QSignalSpy spy(&box, &CQLongLongSpinBox::valueChanged);
    edit->selectAll();
    QTest::keyClicks(edit, "0x1a");
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last()[0].toLongLong(), 26);
    EXPECT_EQ(box.GetValue(), 0);
    emit box.editingFinished();
    EXPECT_EQ(box.GetValue(), 26);
}

TEST(QLongLongSpinBox, WithoutKeyboardTrackingSignalsOnlyWhenFinished)
{
    CQLongLongSpinBox box;
    box.setKeyboardTracking(false);
    box.show();
    auto* edit = box.findChild<QLineEdit*>();
    QSignalSpy spy(&box, &CQLongLongSpinBox::valueChanged);
    edit->selectAll();
    QTest::keyClicks(edit, "42");
    EXPECT_EQ(spy.count(), 0);
    emit box.editingFinished();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toLongLong(), 42);
}

TEST(QLongLongSpinBox, FinishedEditAboveTheMaximumIsKept)
{
    CQLongLongSpinBox box;
    box.SetMinimum(0);
    box.SetMaximum(100);
    box.findChild<QLineEdit*>()->setText("500");
    emit box.editingFinished();
    EXPECT_EQ(box.GetValue(), 500);
}

} // namespace

