// The editor rows' fixture: a device of every kind of feature, and one tree over it on which a
// row's action drives a feature's editor as the user does, judged by the device's registers, the
// reports and the cell afterwards.
#pragma once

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

namespace featuretest {

// Registers (little-endian): 0x00 Gain (double, display precision 6), 0x08 Half (double, fixed
// increment 0.5), 0x10 ExposureUs (8 bytes, unit us), 0x18 Wide (8 bytes, the whole 64-bit
// range), 0x20 Address (hexadecimal), 0x28 Mode, 0x30 Name (16 bytes), 0x40 Blob (4 bytes),
// 0x50 Go, 0x54 Flag, 0x58 Free (double, the whole range of a double); one feature of every kind
// locked while Locked (0x98) is 1: 0x60 LockedInt, 0x68 LockedFloat (double), 0x70 LockedMode,
// 0x74 LockedFlag, 0x78 LockedName (8 bytes), 0x80 LockedBlob (4 bytes), 0x84 LockedGo; 0xA0 Count
// (8 bytes, unsigned, no range of its own).
inline const char* const kEditorDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="EditorTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
  <Category Name="Root"><pFeature>Gain</pFeature><pFeature>Half</pFeature><pFeature>ExposureUs</pFeature>
    <pFeature>Wide</pFeature><pFeature>Address</pFeature><pFeature>Mode</pFeature><pFeature>Name</pFeature>
    <pFeature>Blob</pFeature><pFeature>Go</pFeature><pFeature>Flag</pFeature><pFeature>Free</pFeature>
    <pFeature>LockedInt</pFeature><pFeature>LockedFloat</pFeature><pFeature>LockedMode</pFeature><pFeature>LockedFlag</pFeature>
    <pFeature>LockedName</pFeature><pFeature>LockedBlob</pFeature><pFeature>LockedGo</pFeature><pFeature>Locked</pFeature>
    <pFeature>Count</pFeature></Category>
  <Float Name="Gain"><pValue>GainReg</pValue><Min>-1e300</Min><Max>1e300</Max><DisplayPrecision>6</DisplayPrecision></Float>
  <FloatReg Name="GainReg"><Address>0x00</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Half"><pValue>HalfReg</pValue><Min>0</Min><Max>10</Max><Inc>0.5</Inc><DisplayPrecision>2</DisplayPrecision></Float>
  <FloatReg Name="HalfReg"><Address>0x08</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="ExposureUs"><pValue>ExposureUsReg</pValue><Min>0</Min><Max>1000000000000</Max><Unit>us</Unit></Integer>
  <IntReg Name="ExposureUsReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Wide"><pValue>WideReg</pValue></Integer>
  <IntReg Name="WideReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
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
  <Integer Name="Count"><pValue>CountReg</pValue></Integer>
  <IntReg Name="CountReg"><Address>0xA0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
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
    TypeThenBacktab,
    TypeThenClickRow,    // a click on another row of the tree
    TypeThenCloseWindow, // the window holding the tree closed
    TypePollThenEnter,   // typed (nothing where the input is empty); then the device's value changed
                         // (its register's first byte flipped) and the model refreshed; then Enter
    ClearThenTab,        // End, Backspace until the field is empty, Tab
};

inline const char* ActionName(Action action)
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
    case Action::TypeThenBacktab:
        return "typed+Shift+Tab";
    case Action::TypeThenClickRow:
        return "typed+click on another row";
    case Action::TypeThenCloseWindow:
        return "typed+window closed";
    case Action::TypePollThenEnter:
        return "typed+device changed+Enter";
    case Action::ClearThenTab:
        return "cleared+Tab";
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
    bool refused = false;       // the write is refused and said ("Error setting '<feature>'")
};

// Starts what locks the features of a camera while it acquires: a write through the node map.
inline void Lock(FeatureMap& device)
{
    GenApi::CIntegerPtr locked(device.map._GetNode("Locked"));
    locked->SetValue(1);
}

inline std::vector<uint8_t> Bytes(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + length);
}
inline std::vector<uint8_t> Double(double v)
{
    return Bytes(&v, sizeof v);
}
inline std::vector<uint8_t> Int64(int64_t v)
{
    return Bytes(&v, sizeof v);
}
inline std::vector<uint8_t> Int32(uint32_t v)
{
    return Bytes(&v, sizeof v);
}
inline std::vector<uint8_t> Text16(const char* text)
{
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
}

// The widget that takes the user's keys inside an editor.
inline QWidget* KeyTarget(QWidget* editor)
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
inline bool MovesFocus(Action action)
{
    return action == Action::TypeThenTab || action == Action::TypeThenClickAway ||
           action == Action::TypeThenBacktab || action == Action::TypeThenClickRow ||
           action == Action::TypeThenCloseWindow || action == Action::ClearThenTab;
}

// Waits, polling, until the condition holds; false when it did not within the deadline.
inline bool PollUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

inline bool FocusIsInside(QWidget* editor)
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == editor)
            return true;
    return false;
}

// Types a number as the float editor's locale writes it: the rows write the decimal point as a point.
inline QString Typed(QWidget* editor, const char* input, bool literal)
{
    QString text = QString::fromUtf8(input);
    if (!literal && qobject_cast<CFeatureDelegateFloatView*>(editor))
        text.replace(QLatin1Char('.'), editor->locale().decimalPoint());
    return text;
}

// One tree over a fresh device whose register holds the case's bytes; the case's action on the
// feature's editor; the register's bytes and the writes to it afterwards.
inline void RunCase(const Case& c)
{
    SCOPED_TRACE(std::string(c.feature) + " " + ActionName(c.action) + " '" + (c.input ? c.input : "") + "'");
    Reports reports;
    FeatureMap device(kEditorDescription);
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
    case Action::TypeThenBacktab:
        typeInput();
        QTest::keyClick(keys, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case Action::TypeThenClickRow: {
        typeInput();
        const QModelIndex other = model.index(0, 0, model.index(0, 0));
        const QModelIndex row = other == index.siblingAtColumn(0) ? model.index(1, 0, model.index(0, 0)) : other;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
        break;
    }
    case Action::TypeThenCloseWindow:
        typeInput();
        window.close();
        break;
    case Action::TypePollThenEnter: {
        typeInput();
        std::vector<uint8_t> changed = c.before;
        changed[0] ^= 1;
        device.port.PutBytes(c.address, changed.data(), changed.size());
        device.map._InvalidateNodes();
        model.Refresh();
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    }
    case Action::ClearThenEnter:
    case Action::ClearThenTab:
        if (auto* edit = qobject_cast<QLineEdit*>(keys)) {
            // Until nothing is left but a fixed prefix ("0x") the field keeps.
            QTest::keyClick(edit, Qt::Key_End);
            for (QString was; was != edit->text();) {
                was = edit->text();
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
        }
        QTest::keyClick(keys, c.action == Action::ClearThenTab ? Qt::Key_Tab : Qt::Key_Return);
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

    if (c.action == Action::TypeLockThenEnter || c.refused) {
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

} // namespace featuretest
