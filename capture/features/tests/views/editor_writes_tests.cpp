// What the feature editors write, driven as the user drives them in a feature tree: each kind of
// editor opened on a value, then left with Enter or Escape, given a typed value, or shown in
// another unit, judged by the device's registers afterwards: an editor left alone writes nothing,
// and what the user enters is written exactly, never rounded to what the cell displays.
#include "../reports.h"
#include "feature_fixture.h"
#include "model_support.h"

#include "editors/FeatureDelegate.h"
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"
#include "editors/QLongLongSpinBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHexEdit.h>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace featuretest;

namespace {

// Registers (little-endian): 0x00 Gain (double, display precision 6), 0x08 Half (double, fixed
// increment 0.5), 0x10 ExposureUs (8 bytes, unit us), 0x18 Wide (8 bytes, the whole 64-bit
// range), 0x20 Address (hexadecimal), 0x28 Mode, 0x30 Name (16 bytes), 0x40 Blob (4 bytes),
// 0x50 Go, 0x54 Flag, 0x58 Free (double, the whole range of a double); one feature of every kind
// locked while Locked (0x98) is 1: 0x60 LockedInt, 0x68 LockedFloat (double), 0x70 LockedMode,
// 0x74 LockedFlag, 0x78 LockedName (8 bytes), 0x80 LockedBlob (4 bytes), 0x84 LockedGo.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="EditorTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
  <Category Name="Root"><pFeature>Gain</pFeature><pFeature>Half</pFeature><pFeature>ExposureUs</pFeature>
    <pFeature>Wide</pFeature><pFeature>Address</pFeature><pFeature>Mode</pFeature><pFeature>Name</pFeature>
    <pFeature>Blob</pFeature><pFeature>Go</pFeature><pFeature>Flag</pFeature><pFeature>Free</pFeature>
    <pFeature>LockedInt</pFeature><pFeature>LockedFloat</pFeature><pFeature>LockedMode</pFeature><pFeature>LockedFlag</pFeature>
    <pFeature>LockedName</pFeature><pFeature>LockedBlob</pFeature><pFeature>LockedGo</pFeature><pFeature>Locked</pFeature></Category>
  <Float Name="Gain"><pValue>GainReg</pValue><Min>-1e300</Min><Max>1e300</Max><DisplayPrecision>6</DisplayPrecision></Float>
  <FloatReg Name="GainReg"><Address>0x00</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Half"><pValue>HalfReg</pValue><Min>0</Min><Max>10</Max><Inc>0.5</Inc><DisplayPrecision>2</DisplayPrecision></Float>
  <FloatReg Name="HalfReg"><Address>0x08</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="ExposureUs"><pValue>ExposureUsReg</pValue><Min>0</Min><Max>1000000000000</Max><Unit>us</Unit></Integer>
  <IntReg Name="ExposureUsReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Wide"><pValue>WideReg</pValue></Integer>
  <IntReg Name="WideReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Address"><pValue>AddressReg</pValue><Min>0</Min><Max>65535</Max><Representation>HexNumber</Representation></Integer>
  <IntReg Name="AddressReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>31</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>
  <IntReg Name="ModeReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Name"><Address>0x30</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>
  <Register Name="Blob"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
  <Command Name="Go"><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="GoReg"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess><Cachable>NoCache</Cachable></IntReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x54</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Free"><pValue>FreeReg</pValue><Min>-1.7976931348623157e308</Min><Max>1.7976931348623157e308</Max><DisplayPrecision>3</DisplayPrecision></Float>
  <FloatReg Name="FreeReg"><Address>0x58</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="LockedInt"><pValue>LockedIntReg</pValue><Min>0</Min><Max>4096</Max><pIsLocked>Locked</pIsLocked></Integer>
  <IntReg Name="LockedIntReg"><Address>0x60</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="LockedFloat"><pValue>LockedFloatReg</pValue><Min>0</Min><Max>100</Max><pIsLocked>Locked</pIsLocked></Float>
  <FloatReg Name="LockedFloatReg"><Address>0x68</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Enumeration Name="LockedMode"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>1</Value></EnumEntry><pValue>LockedModeReg</pValue><pIsLocked>Locked</pIsLocked></Enumeration>
  <IntReg Name="LockedModeReg"><Address>0x70</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Boolean Name="LockedFlag"><pValue>LockedFlagReg</pValue><pIsLocked>Locked</pIsLocked></Boolean>
  <IntReg Name="LockedFlagReg"><Address>0x74</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="LockedName"><Address>0x78</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><pIsLocked>Locked</pIsLocked></StringReg>
  <Register Name="LockedBlob"><Address>0x80</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><pIsLocked>Locked</pIsLocked></Register>
  <Command Name="LockedGo"><pValue>LockedGoReg</pValue><CommandValue>1</CommandValue><pIsLocked>Locked</pIsLocked></Command>
  <IntReg Name="LockedGoReg"><Address>0x84</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess><Cachable>NoCache</Cachable></IntReg>
  <Integer Name="Locked"><pValue>LockedReg</pValue><Min>0</Min><Max>1</Max></Integer>
  <IntReg Name="LockedReg"><Address>0x98</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>)";

enum class Action {
    Enter,
    Escape,
    Type,
    UnitThenEnter,
    Choose,
    ClearThenEnter, // End, Backspace until the field is empty, Enter
    TypeThenEscape,
    TypeThenTab,
    TypeThenClickAway, // a click on a field outside the tree
    StepsThenEnter,    // the arrow key Up as often as the input's number says, Enter
    UnitStepThenEnter, // the input's unit chosen, one arrow key Up, Enter
    TypeLockThenEnter, // typed; then the feature locked (as starting an acquisition locks
                       // features) and the model refreshed; then Enter
};

const char* ActionName(Action action)
{
    switch (action) {
    case Action::Enter:
        return "open+Enter";
    case Action::Escape:
        return "open+Escape";
    case Action::Type:
        return "typed+Enter";
    case Action::UnitThenEnter:
        return "unit+Enter";
    case Action::Choose:
        return "chosen";
    case Action::ClearThenEnter:
        return "cleared+Enter";
    case Action::TypeThenEscape:
        return "typed+Escape";
    case Action::TypeThenTab:
        return "typed+Tab";
    case Action::TypeThenClickAway:
        return "typed+click elsewhere";
    case Action::StepsThenEnter:
        return "Up+Enter";
    case Action::UnitStepThenEnter:
        return "unit+Up+Enter";
    case Action::TypeLockThenEnter:
        return "typed+locked+Enter";
    }
    return "";
}

struct Case {
    const char* feature;
    int64_t address;
    std::vector<uint8_t> before; // the register's bytes at the start
    Action action;
    const char* input;          // typed text, or the unit chosen
    std::vector<uint8_t> after; // the register's bytes expected; empty: as before, and no write
    bool literal = false;       // the input typed as it is; else its point is the locale's
};

// Starts what locks the features of a camera while it acquires: a write through the node map.
void Lock(FeatureMap& device)
{
    GenApi::CIntegerPtr locked(device.map._GetNode("Locked"));
    locked->SetValue(1);
}

std::vector<uint8_t> Bytes(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + length);
}
std::vector<uint8_t> Double(double v)
{
    return Bytes(&v, sizeof v);
}
std::vector<uint8_t> Int64(int64_t v)
{
    return Bytes(&v, sizeof v);
}
std::vector<uint8_t> Int32(uint32_t v)
{
    return Bytes(&v, sizeof v);
}
std::vector<uint8_t> Text16(const char* text)
{
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
}

// The widget that takes the user's keys inside an editor.
QWidget* KeyTarget(QWidget* editor)
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo;
    if (auto* button = editor->findChild<QPushButton*>())
        return button;
    if (auto* edit = editor->findChild<QLineEdit*>())
        return edit;
    return editor;
}

// Whether the action moves the focus, which needs the window active and the editor focused.
bool MovesFocus(Action action)
{
    return action == Action::TypeThenTab || action == Action::TypeThenClickAway;
}

// Waits, polling, until the condition holds; false when it did not within the deadline.
bool PollUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

bool FocusIsInside(QWidget* editor)
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == editor)
            return true;
    return false;
}

// Types a number as the float editor's locale writes it: the rows write the decimal point as a point.
QString Typed(QWidget* editor, const char* input, bool literal)
{
    QString text = QString::fromUtf8(input);
    if (!literal && qobject_cast<CFeatureDelegateFloatView*>(editor))
        text.replace(QLatin1Char('.'), editor->locale().decimalPoint());
    return text;
}

// One tree over a fresh device whose register holds the case's bytes; the case's action on the
// feature's editor; the register's bytes and the writes to it afterwards.
void RunCase(const Case& c)
{
    SCOPED_TRACE(std::string(c.feature) + " " + ActionName(c.action) + " '" + (c.input ? c.input : "") + "'");
    Reports reports;
    FeatureMap device(kDescription);
    device.port.PutBytes(c.address, c.before.data(), c.before.size());
    CFeatureBrowserModel model("TestModule", device.map);
    model.ConnectItems();
    model.Refresh();
    CFeatureDelegate delegate;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeView(&window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(tree);
    layout->addWidget(elsewhere);
    tree->setModel(&model);
    tree->setItemDelegate(&delegate);
    tree->expandAll();
    window.resize(640, 480);
    window.show();
    if (MovesFocus(c.action)) {
        window.activateWindow();
        ASSERT_TRUE(PollUntil([&] { return QApplication::activeWindow() == &window; }));
    }
    const QModelIndex index = model.indexFromItem(ItemOf(model, c.feature));
    ASSERT_TRUE(index.isValid());
    const size_t writesBefore = device.port.WritesTo(c.address).size();

    // The editors of earlier cases are gone: the view deletes a closed editor later, and the
    // search below must find this case's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* editor = nullptr;
    QObject::connect(&delegate, &QAbstractItemDelegate::closeEditor, [&] { editor = nullptr; });
    const QWidgetList before = QApplication::allWidgets();
    tree->edit(index);
    for (QWidget* w : QApplication::allWidgets())
        if (w->property("featureEditorFilled").toBool() && !before.contains(w))
            editor = w;
    ASSERT_NE(editor, nullptr);
    QWidget* keys = KeyTarget(editor);
    if (MovesFocus(c.action)) {
        ASSERT_TRUE(PollUntil([&] { return FocusIsInside(editor); }));
    }
    auto typeInput = [&] {
        if (auto* edit = qobject_cast<QLineEdit*>(keys))
            edit->selectAll();
        QTest::keyClicks(keys, Typed(editor, c.input, c.literal));
    };
    switch (c.action) {
    case Action::Enter:
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::Escape:
        QTest::keyClick(keys, Qt::Key_Escape);
        break;
    case Action::Type:
        typeInput();
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::TypeThenEscape:
        typeInput();
        QTest::keyClick(keys, Qt::Key_Escape);
        break;
    case Action::TypeThenTab:
        typeInput();
        QTest::keyClick(keys, Qt::Key_Tab);
        break;
    case Action::TypeThenClickAway:
        typeInput();
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        break;
    case Action::ClearThenEnter:
        if (auto* edit = qobject_cast<QLineEdit*>(keys)) {
            // Until nothing is left but a fixed prefix ("0x") the field keeps.
            QTest::keyClick(edit, Qt::Key_End);
            for (QString was; was != edit->text();) {
                was = edit->text();
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
        }
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::StepsThenEnter:
        for (int i = 0; i < std::atoi(c.input); ++i)
            QTest::keyClick(keys, Qt::Key_Up);
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::TypeLockThenEnter:
        typeInput();
        Lock(device);
        model.Refresh();
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::UnitStepThenEnter:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor))
            view->GetUnitSelector()->setCurrentText(c.input);
        QTest::keyClick(keys, Qt::Key_Up);
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Action::Choose:
        // An entry picked, then Enter where the pick left the editor open.
        if (QPointer<QComboBox> combo = qobject_cast<QComboBox*>(editor)) {
            combo->hidePopup();
            combo->setCurrentIndex(combo->findText(c.input));
            if (editor && combo)
                QTest::keyClick(combo, Qt::Key_Return);
        }
        break;
    case Action::UnitThenEnter:
        if (auto* view = qobject_cast<CFeatureDelegateIntegralView*>(editor))
            view->GetUnitSelector()->setCurrentText(c.input);
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    }
    // The view ends the edit on Enter and Escape; a register window is a window of its own, whose
    // edit ends when the view closes it.
    if (editor && qobject_cast<QHexEdit*>(editor)) {
        delegate.setModelData(editor, &model, index);
        tree->closePersistentEditor(index);
    }
    QApplication::processEvents();
    if (MovesFocus(c.action)) {
        // The commit comes with the focus change; the editor closes with it.
        EXPECT_TRUE(PollUntil([&] { return editor == nullptr; })) << "the editor stayed open";
    }

    if (c.action == Action::TypeLockThenEnter) {
        EXPECT_EQ(reports.Count(std::string("Error setting '") + c.feature + "'"), 1u);
    }

    // The cell shows what a refresh pass would read from the device, though none ran.
    const QVariant shown = model.data(index, Qt::DisplayRole);
    model.Refresh();
    EXPECT_EQ(shown, model.data(index, Qt::DisplayRole));

    const std::vector<uint8_t> now = device.port.Bytes(c.address, c.before.size());
    if (c.after.empty()) {
        EXPECT_EQ(now, c.before);
        EXPECT_EQ(device.port.WritesTo(c.address).size(), writesBefore);
    } else {
        EXPECT_EQ(now, c.after);
    }
}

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
    FeatureMap device(kDescription);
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

// An editor commits when focus leaves it for another widget (Tab, a click outside the tree), as
// Qt's own delegates do; Escape drops the edit; focus moving inside the editor (to its unit
// selector) commits nothing yet.
TEST(FeatureEditorWrites, AnEditCommitsWhenFocusLeavesTheEditor)
{
    const Case cases[] = {
        {"Gain", 0x00, Double(0.5), Action::TypeThenTab, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenClickAway, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenEscape, "0.75", {}},
        {"Wide", 0x18, Int64(0), Action::TypeThenTab, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenClickAway, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenEscape, "42", {}},
        {"Address", 0x20, Int32(0xBEEF), Action::TypeThenClickAway, "0x1B", Int32(0x1B)},
        {"ExposureUs", 0x10, Int64(1500), Action::TypeThenClickAway, "2000", Int64(2000)},
    };
    for (const Case& c : cases)
        RunCase(c);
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
// and a half and "1.000" a thousand, and a point where German has none writes nothing; showing
// a value in the locale and leaving it writes nothing either.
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
        {german, {"Gain", 0x00, Double(0.5), Action::TypeThenClickAway, "2,5", Double(2.5), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "-1,5e3", Double(-1500), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "2.5", {}, true}},
        {german, {"Gain", 0x00, Double(0.123456789), Action::Enter, nullptr, {}}},
        {german, {"Gain", 0x00, Double(1234567.5), Action::Enter, nullptr, {}}},
        {german, {"Gain", 0x00, Double(1.0), Action::StepsThenEnter, "3", Double(1.000003)}},
        {german, {"Wide", 0x18, Int64(0), Action::Type, "1.000", Int64(1000), true}},
        {german, {"Gain", 0x00, Double(0.5), Action::Type, "-0,25", Double(-0.25), true}},
        {german, {"Wide", 0x18, Int64(0), Action::Type, "12.345.678", Int64(12345678), true}},
        {german, {"ExposureUs", 0x10, Int64(1500), Action::Type, "2.000", Int64(2000), true}},
        {english, {"Gain", 0x00, Double(0.5), Action::Type, "2.5", Double(2.5), true}},
        {english, {"Gain", 0x00, Double(0.5), Action::Type, "2,5", {}, true}},
        {english, {"Wide", 0x18, Int64(0), Action::Type, "1,000", Int64(1000), true}},
        {QLocale::c(), {"Gain", 0x00, Double(0.5), Action::Type, "2.5", Double(2.5), true}},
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
        FeatureMap device(kDescription);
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

} // namespace
