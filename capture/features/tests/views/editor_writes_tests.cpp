// What the feature editors write, driven as the user drives them in a feature tree: each kind of
// editor opened on a value, then left with Enter or Escape, given a typed value, or shown in
// another unit, judged by the device's registers afterwards: an editor left alone writes nothing,
// and what the user enters is written exactly, never rounded to what the cell displays.
#include "editor_cases.h"

#include "editors/FeatureDelegate.h"
#include "editors/FeatureDelegateIntegralView.h"

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace featuretest;

namespace {

// A device value the float spin box cannot hold as it is (no number, an infinity, one outside the
// range, a subnormal finer than its decimals) is bounded or rounded by the spin box itself: that is
// no edit of the user's. A number typed outside the range is bounded to it, not cut to the last
// prefix the spin box took while it was typed. An enumeration whose value is no entry's shows no
// entry chosen, so that the user can choose any of them.
TEST(FeatureEditorWrites, WhatTheEditorCannotShowIsNoEdit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double smallest = std::numeric_limits<double>::min();
    const Case cases[] = {
        {"Gain", 0x00, Double(nan), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(inf), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(-inf), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(tiny), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(7 * tiny), Action::Enter, nullptr, {}},
        {"Free", 0x58, Double(nan), Action::Enter, nullptr, {}},
        {"Free", 0x58, Double(inf), Action::Enter, nullptr, {}},
        {"Free", 0x58, Double(tiny), Action::Enter, nullptr, {}},
        {"Free", 0x58, Double(smallest), Action::Enter, nullptr, {}},
        {"Half", 0x08, Double(11), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(0.5), Action::Type, "1e301", Double(1e300)},
        {"Gain", 0x00, Double(0.5), Action::Type, "-1e305", Double(-1e300)},
        {"Mode", 0x28, Int32(7), Action::Choose, "EnumEntry_Mode_Off", Int32(0)},
    };
    for (const Case& c : cases)
        RunCase(c);
}

TEST(FeatureEditorWrites, EveryKindWritesOnlyWhatTheUserChanged)
{
    const Case cases[] = {
        // Floats: exact binary values, tiny and huge ones, shown in six decimals.
        {"Gain", 0x00, Double(0.123456789), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(0.123456789), Action::Escape, nullptr, {}},
        {"Gain", 0x00, Double(3.14159265358979), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(1e-07), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(5e-07), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(999.9999999), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(0.1), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(-1e299), Action::Enter, nullptr, {}},
        {"Gain", 0x00, Double(0.5), Action::Type, "0.123456789", Double(0.123456789)},
        {"Gain", 0x00, Double(0.5), Action::Type, "2e-07", Double(2e-07)},
        {"Gain", 0x00, Double(0.5), Action::Type, "0.1", Double(0.1)},
        {"Gain", 0x00, Double(0.5), Action::Escape, nullptr, {}},
        // A float on a fixed increment: at and off it.
        {"Half", 0x08, Double(2.5), Action::Enter, nullptr, {}},
        {"Half", 0x08, Double(2.3), Action::Enter, nullptr, {}},
        {"Half", 0x08, Double(2.5), Action::Type, "3", Double(3.0)},
        {"Half", 0x08, Double(2.5), Action::Type, "3.2", Double(3.0)},
        // An integer in microseconds shown in every time unit.
        {"ExposureUs", 0x10, Int64(1500), Action::Enter, nullptr, {}},
        {"ExposureUs", 0x10, Int64(1500), Action::Escape, nullptr, {}},
        {"ExposureUs", 0x10, Int64(1500), Action::UnitThenEnter, "ms", {}},
        {"ExposureUs", 0x10, Int64(2999), Action::UnitThenEnter, "ms", {}},
        {"ExposureUs", 0x10, Int64(999), Action::UnitThenEnter, "ms", {}},
        {"ExposureUs", 0x10, Int64(1500), Action::UnitThenEnter, "ns", {}},
        {"ExposureUs", 0x10, Int64(1500), Action::UnitThenEnter, "us", {}},
        {"ExposureUs", 0x10, Int64(1500), Action::Type, "2000", Int64(2000)},
        // Integers beyond a double's 53 bits, and hexadecimal.
        {"Wide", 0x18, Int64(9007199254740993), Action::Enter, nullptr, {}},
        {"Wide", 0x18, Int64(INT64_MIN), Action::Enter, nullptr, {}},
        {"Wide", 0x18, Int64(0), Action::Type, "9007199254740993", Int64(9007199254740993)},
        {"Address", 0x20, Int32(0xBEEF), Action::Enter, nullptr, {}},
        {"Address", 0x20, Int32(0xBEEF), Action::Type, "0x1A", Int32(0x1A)},
        // An enumeration, a string, a register, a command and a boolean left alone.
        {"Mode", 0x28, Int32(31), Action::Enter, nullptr, {}},
        {"Mode", 0x28, Int32(7), Action::Enter, nullptr, {}}, // a value no entry has
        {"Mode", 0x28, Int32(31), Action::Escape, nullptr, {}},
        {"Name", 0x30, Text16("camera"), Action::Enter, nullptr, {}},
        {"Name", 0x30, Text16("camera"), Action::Escape, nullptr, {}},
        {"Name", 0x30, Text16("camera"), Action::Type, "lens", Text16("lens")},
        {"Blob", 0x40, Int32(0xEFBEADDE), Action::Enter, nullptr, {}},
        {"Go", 0x50, Int32(0), Action::Enter, nullptr, {}},
        {"Go", 0x50, Int32(0), Action::Escape, nullptr, {}},
        {"Flag", 0x54, Int32(1), Action::Enter, nullptr, {}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Once a unit was chosen, every later open shows the value in it: opening and leaving the editor
// then keeps the value too, however often.
TEST(FeatureEditorWrites, ARememberedUnitTruncatesNothingOnLaterOpens)
{
    Reports reports;
    FeatureMap device(kEditorDescription);
    const std::vector<uint8_t> start = Int64(2999);
    device.port.PutBytes(0x10, start.data(), start.size());
    CFeatureBrowserModel model("TestModule", device.map);
    model.ConnectItems();
    model.Refresh();
    const QModelIndex index = model.indexFromItem(ItemOf(model, "ExposureUs"));
    model.setData(index, QString("ms"), FeatureRole_DisplayUnit);
    CFeatureDelegate delegate;
    QWidget parent;
    for (int open = 0; open < 3; ++open) {
        QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
        delegate.setEditorData(editor, index);
        auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetUnitSelector()->currentText(), "ms");
        emit view->GetSpinBox()->editingFinished(); // Enter
        delegate.setModelData(editor, &model, index);
        delegate.destroyEditor(editor, index);
        model.Refresh();
        EXPECT_EQ(device.port.Bytes(0x10, 8), start) << "open " << open;
    }
    // Typed in milliseconds, the value goes back to microseconds exactly.
    QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
    delegate.setEditorData(editor, index);
    auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor);
    ASSERT_NE(view, nullptr);
    view->GetSpinBox()->SetValue(4);
    emit view->GetSpinBox()->editingFinished();
    delegate.setModelData(editor, &model, index);
    delegate.destroyEditor(editor, index);
    EXPECT_EQ(device.port.Bytes(0x10, 8), Int64(4000));
}

// A field the user emptied, or left holding no whole number, writes nothing: not the first digit
// of the old value, which the field held last while it was being emptied.
TEST(FeatureEditorWrites, AnEmptyOrHalfTypedFieldWritesNothing)
{
    const Case cases[] = {
        {"Gain", 0x00, Double(1000), Action::ClearThenEnter, nullptr, {}},
        {"Gain", 0x00, Double(7.5), Action::ClearThenEnter, nullptr, {}},
        {"Free", 0x58, Double(-12.25), Action::ClearThenEnter, nullptr, {}},
        {"Gain", 0x00, Double(7.5), Action::Type, "1e", {}},
        {"Gain", 0x00, Double(7.5), Action::Type, "-", {}},
        {"ExposureUs", 0x10, Int64(1000), Action::ClearThenEnter, nullptr, {}},
        {"Wide", 0x18, Int64(-123), Action::ClearThenEnter, nullptr, {}},
        {"Wide", 0x18, Int64(5), Action::Type, "-", {}},
        {"Address", 0x20, Int32(0xBEEF), Action::ClearThenEnter, nullptr, {}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Arrow keys: float steps add in decimal; in a time unit other than the feature's, one step is the
// feature's increment in that unit, and Enter writes the stepped value.
TEST(FeatureEditorWrites, ArrowKeysWriteTheSteppedValue)
{
    const Case cases[] = {
        {"Gain", 0x00, Double(1.0), Action::StepsThenEnter, "3", Double(1.000003)},
        {"Gain", 0x00, Double(0.1), Action::StepsThenEnter, "2", Double(0.100002)},
        {"ExposureUs", 0x10, Int64(1500), Action::UnitStepThenEnter, "ns", Int64(1501)},
        {"ExposureUs", 0x10, Int64(1500), Action::UnitStepThenEnter, "us", Int64(1501)},
        {"ExposureUs", 0x10, Int64(1000), Action::UnitStepThenEnter, "ms", Int64(2000)},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// What a person types follows their locale (the editors' default one): under German "2,5" is two
// and a half and "1.000" a thousand, and a point where German has none writes nothing; a fraction
// typed into an integer writes nothing (not the digits without their decimal mark); showing a
// value in the locale and leaving it writes nothing either.
TEST(FeatureEditorWrites, NumbersAreTypedInTheUsersLocale)
{
    struct LocaleCase {
        QLocale locale;
        Case c;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const LocaleCase cases[] = {
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "2,5", Double(2.5), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "-1,5e3", Double(-1500), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "2.5", {}, true}},
        {german, {"Gain", 0x00, Double(0.123456789), Action::Enter, nullptr, {}}},
        {german, {"Gain", 0x00, Double(1234567.5), Action::Enter, nullptr, {}}},
        {german, {"Gain", 0x00, Double(1.0), Action::StepsThenEnter, "3", Double(1.000003)}},
        {german, {"Wide", 0x18, Int64(0), Action::Type, "1.000", Int64(1000), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "-0,25", Double(-0.25), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "1.234,5", Double(1234.5), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "+2,5", Double(2.5), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "2,5e3", Double(2500), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "+1.234,5E-1", Double(123.45), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::TypeThenEscape, "3,5", {}, true}},
        {german, {"Wide", 0x18, Int64(0), Action::Type, "+42", Int64(42), true}},
        {german, {"Wide", 0x18, Int64(7), Action::Type, "-1.234", Int64(-1234), true}},
        {german, {"Wide", 0x18, Int64(0), Action::Type, "12.345.678", Int64(12345678), true}},
        {german, {"ExposureUs", 0x10, Int64(1500), Action::Type, "2.000", Int64(2000), true}},
        {english, {"Gain", 0x00, Double(0.5), Action::Type, "2.5", Double(2.5), true}},
        {english, {"Gain", 0x00, Double(0.5), Action::Type, "2,5", {}, true}},
        {english, {"Wide", 0x18, Int64(0), Action::Type, "1,000", Int64(1000), true}},
        {QLocale::c(), {"Gain", 0x00, Double(0.5), Action::Type, "2.5", Double(2.5), true}},
        {german, {"Wide", 0x18, Int64(7), Action::Type, "2,5", {}, true}},
        {german, {"ExposureUs", 0x10, Int64(1500), Action::Type, "1,5", {}, true}},
        {english, {"Wide", 0x18, Int64(7), Action::Type, "2.5", {}, true}},
        {QLocale::c(), {"ExposureUs", 0x10, Int64(1500), Action::Type, "1.5", {}, true}},
    };
    const QLocale before;
    for (const LocaleCase& lc : cases) {
        SCOPED_TRACE(lc.locale.name().toStdString());
        QLocale::setDefault(lc.locale);
        RunCase(lc.c);
    }
    QLocale::setDefault(before);
}

// An edit of a feature that became not writable while its editor was open (the camera started
// acquiring, which locks it) is refused and said, for every kind of value; nothing is written.
TEST(FeatureEditorWrites, AnEditOfAFeatureLockedMeanwhileIsRefusedAndSaid)
{
    const Case cases[] = {
        {"LockedInt", 0x60, Int64(640), Action::TypeLockThenEnter, "320", {}},
        {"LockedFloat", 0x68, Double(2.5), Action::TypeLockThenEnter, "7.25", {}},
    };
    for (const Case& c : cases)
        RunCase(c);

    // The other kinds write through the model as their editors do.
    struct Write {
        const char* feature;
        int64_t address;
        size_t length;
        QVariant value;
        int role;
    };
    const Write writes[] = {
        {"LockedInt", 0x60, 8, qlonglong(320), Qt::EditRole},
        {"LockedFloat", 0x68, 8, 7.25, Qt::EditRole},
        {"LockedMode", 0x70, 4, QString("On"), Qt::EditRole},
        {"LockedFlag", 0x74, 4, int(Qt::Checked), Qt::CheckStateRole},
        {"LockedName", 0x78, 8, QString("lens"), Qt::EditRole},
        {"LockedBlob", 0x80, 4, QByteArray("\x01\x02\x03\x04", 4), Qt::EditRole},
        {"LockedGo", 0x84, 4, QVariant(), Qt::EditRole},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.feature);
        Reports reports;
        FeatureMap device(kEditorDescription);
        CFeatureBrowserModel model("TestModule", device.map);
        model.ConnectItems();
        model.Refresh();
        Lock(device);
        model.Refresh();
        device.port.ClearLog();
        const QModelIndex index = model.indexFromItem(ItemOf(model, w.feature));
        model.setData(index, w.value, w.role);
        EXPECT_TRUE(device.port.WritesTo(w.address).empty());
        EXPECT_EQ(device.port.Bytes(w.address, w.length), std::vector<uint8_t>(w.length, 0));
        EXPECT_EQ(reports.Count(std::string("Error setting '") + w.feature + "'"), 1u);
    }
}

// A refresh while an editor is open (the device's value changed meanwhile) leaves what the user
// typed, which is written; an editor left alone writes nothing over the device's new value.
TEST(FeatureEditorWrites, ARefreshWhileTheEditorIsOpenKeepsTheEdit)
{
    auto changed = [](std::vector<uint8_t> bytes) { // as the action changes the device's value
        bytes[0] ^= 1;
        return bytes;
    };
    const Case cases[] = {
        {"Gain", 0x00, Double(0.5), Action::TypePollThenEnter, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypePollThenEnter, "", changed(Double(0.5))},
        {"Wide", 0x18, Int64(4), Action::TypePollThenEnter, "42", Int64(42)},
        {"Wide", 0x18, Int64(4), Action::TypePollThenEnter, "", changed(Int64(4))},
        {"ExposureUs", 0x10, Int64(1500), Action::TypePollThenEnter, "", changed(Int64(1500))},
        {"Name", 0x30, Text16("camera"), Action::TypePollThenEnter, "lens", Text16("lens")},
        {"Name", 0x30, Text16("camera"), Action::TypePollThenEnter, "", changed(Text16("camera"))},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// After an edit the cell shows what the device holds, polling or not: no refresh pass runs here.
TEST(FeatureEditorWrites, TheCellShowsTheDevicesValueAfterAnEdit)
{
    const Case cases[] = {
        {"Gain", 0x00, Double(1000), Action::Type, "1750", Double(1750)},
        {"Half", 0x08, Double(2.5), Action::Type, "3.2", Double(3.0)},
        {"ExposureUs", 0x10, Int64(1500), Action::Type, "2000", Int64(2000)},
        {"Name", 0x30, Text16("camera"), Action::Type, "lens", Text16("lens")},
        {"Mode", 0x28, Int32(0), Action::Choose, "EnumEntry_Mode_On", Int32(31)},
    };
    for (const Case& c : cases)
        RunCase(c); // which compares the cell with what a refresh pass shows
}

// A text longer than the string feature holds (16 bytes) is refused and said, not cut to a text
// nobody typed; one that fits is written whole.
TEST(FeatureEditorWrites, ATextLongerThanTheFeatureHoldsIsRefusedAndSaid)
{
    RunCase({"Name", 0x30, Text16("camera"), Action::Type, "seventeen letters", {}, false, true});
    RunCase({"Name", 0x30, Text16("camera"), Action::Type, "sixteen  letters", Text16("sixteen  letters")});
}

} // namespace


// A number typed beyond what 64 bits hold is bounded to the feature's range like any other number
// outside it, not cut to the digits the field took before the one that overflowed.
TEST(FeatureEditorWrites, AnIntegerBeyondSixtyFourBitsIsBoundedNotCut)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale before;
    QLocale::setDefault(german);
    const Case cases[] = {
        {"Wide", 0x18, Int64(0), Action::Type, "99999999999999999999", Int64(INT64_MAX), true},
        {"Wide", 0x18, Int64(0), Action::Type, "-99999999999999999999", Int64(INT64_MIN), true},
        {"Wide", 0x18, Int64(0), Action::Type, "9.223.372.036.854.775.808", Int64(INT64_MAX), true},
        {"Wide", 0x18, Int64(0), Action::Type, "9223372036854775807", Int64(INT64_MAX), true},
        {"ExposureUs", 0x10, Int64(5), Action::Type, "99999999999999999999", Int64(1000000000000), true},
        {"Address", 0x20, Int32(7), Action::Type, "FFFFFFFFFFFFFFFFF", Int32(0xFFFF), true},
        // Group separators out of place are no number, however long.
        {"Wide", 0x18, Int64(7), Action::Type, "99.99999999999999999999", {}, true},
    };
    for (const Case& c : cases)
        RunCase(c);
    QLocale::setDefault(before);
}

// A hexadecimal field keeps its "0x": digits typed over the whole field, prefix included, all
// land behind it, where the field put the prefix back in place of the first digit typed.
TEST(FeatureEditorWrites, HexadecimalDigitsTypedOverTheWholeFieldAreAllKept)
{
    const Case cases[] = {
        {"Address", 0x20, Int32(0), Action::Type, "1F", Int32(0x1F), true},
        {"Address", 0x20, Int32(0), Action::Type, "ffff", Int32(0xFFFF), true},
        {"Address", 0x20, Int32(0), Action::Type, "0x1F", Int32(0x1F), true},
        {"Address", 0x20, Int32(0), Action::Type, "10000", Int32(0xFFFF), true},
        {"Address", 0x20, Int32(0xBEEF), Action::Type, "0", Int32(0), true},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// An Integer over an unsigned 64-bit register with no range of its own has the register's range,
// 0 to 2^63 - 1 (the largest a 64-bit signed value holds). A number typed below or beyond it is
// bounded to it, as for any range; a device value beyond 2^63 - 1 (read as the register's 64-bit
// pattern) that the field cannot show as it is is no edit of the user's.
TEST(FeatureEditorWrites, AnIntegerOverAnUnsignedRegisterHasTheRegistersRange)
{
    const Case cases[] = {
        {"Count", 0xA0, Int64(7), Action::Type, "9", Int64(9), true},
        {"Count", 0xA0, Int64(7), Action::Type, "-5", Int64(0), true},
        {"Count", 0xA0, Int64(7), Action::Type, "18446744073709551615", Int64(INT64_MAX), true},
        {"Count", 0xA0, Int64(INT64_MIN + 5), Action::Enter, nullptr, {}},
        {"Count", 0xA0, Int64(INT64_MIN + 5), Action::Escape, nullptr, {}},
        {"Count", 0xA0, Int64(-1), Action::ClearThenEnter, nullptr, {}},
    };
    for (const Case& c : cases)
        RunCase(c);
}
