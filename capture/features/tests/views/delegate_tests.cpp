// The feature delegate over the test description: which editor each kind gets, what a pick or a
// click writes to the port, the register window's geometry and the node-map lock an open editor
// holds.
#include "../reports.h"
#include "feature_fixture.h"
#include "model_support.h"

#include "editors/EditorDialog.h"
#include "editors/FeatureDelegate.h"
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"

#include <QComboBox>
#include <QHexEdit.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace featuretest;

namespace {

struct Fixture {
    FeatureMap device;
    Reports reports;
    CFeatureBrowserModel model{"TestModule", device.map};
    CFeatureDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    Fixture()
    {
        model.ConnectItems();
        model.Refresh();
        option.rect = QRect(20, 30, 200, 24);
    }
    QModelIndex Index(const char* name) { return model.indexFromItem(ItemOf(model, name)); }
    QWidget* Open(const char* name)
    {
        QWidget* editor = delegate.createEditor(&parent, option, Index(name));
        delegate.setEditorData(editor, Index(name));
        return editor;
    }
};

TEST(FeatureDelegate, EditorByKind)
{
    Fixture f;
    struct Case {
        const char* feature;
        const char* editorClass;
    } cases[] = {
        {"Go", "CEditorDialog"},
        {"Mode", "QComboBox"},
        {"Ratio", "CFeatureDelegateFloatView"},
        {"Plain", "CFeatureDelegateIntegralView"},
        {"Small", "QHexEdit"},
        {"Label", "QLineEdit"},
    };
    for (const auto& c : cases) {
        QWidget* editor = f.Open(c.feature);
        ASSERT_NE(editor, nullptr) << c.feature;
        EXPECT_TRUE(editor->inherits(c.editorClass))
            << c.feature << " got " << editor->metaObject()->className();
        EXPECT_TRUE(f.delegate.HoldsLock()) << c.feature;
        f.delegate.destroyEditor(editor, f.Index(c.feature));
        EXPECT_FALSE(f.delegate.HoldsLock()) << c.feature;
        if (!editor->parent())
            delete editor; // the register window has no parent to take it
    }
}

TEST(FeatureDelegate, EnumPickWritesTheSymbolicNameAndCloses)
{
    Fixture f;
    auto* combo = qobject_cast<QComboBox*>(f.Open("Mode"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Switched On");
    EXPECT_EQ(combo->itemData(1).toString(), "On");
    int commits = 0, closes = 0;
    QObject::connect(&f.delegate, &QAbstractItemDelegate::commitData, [&](QWidget* editor) {
        ++commits;
        f.delegate.setModelData(editor, &f.model, f.Index("Mode"));
    });
    QObject::connect(&f.delegate, &QAbstractItemDelegate::closeEditor, [&] { ++closes; });
    combo->setCurrentIndex(1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(f.device.port.Get32(0x20), 31u);
    f.delegate.destroyEditor(combo, f.Index("Mode"));
}

TEST(FeatureDelegate, CommandDialogExecutesOncePerClick)
{
    Fixture f;
    auto* dialog = dynamic_cast<CEditorDialog*>(f.Open("Go"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Go Now");
    auto* button = qobject_cast<QPushButton*>(dialog->GetInnerWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Execute");
    EXPECT_EQ(button->objectName(), "FeatureDelegateCommandButton");
    const size_t before = f.device.port.WritesTo(0x80).size();
    button->click();
    button->click();
    EXPECT_EQ(f.device.port.WritesTo(0x80).size(), before + 2);
    f.delegate.destroyEditor(dialog, f.Index("Go"));
}

TEST(FeatureDelegate, RegisterWindowAtTheCellCorner)
{
    Fixture f;
    QWidget* editor = f.Open("Small");
    ASSERT_NE(editor, nullptr);
    f.delegate.updateEditorGeometry(editor, f.option, f.Index("Small"));
    EXPECT_EQ(editor->geometry(), QRect(20, 30, 640, 480));
    f.delegate.destroyEditor(editor, f.Index("Small"));
    delete editor;
}

TEST(FeatureDelegate, OpenEditorKeepsOtherThreadsOffTheNodeMap)
{
    Fixture f;
    QWidget* first = f.Open("Plain");
    QWidget* second = f.Open("Ratio"); // replaces the lock: still exactly one held
    std::atomic<bool> locked{false};
    std::thread other([&] {
        GenApi::AutoLock lock(f.device.map._Ptr->GetLock());
        locked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked.load());
    f.delegate.destroyEditor(second, f.Index("Ratio"));
    other.join(); // returns only when no lock is left held
    EXPECT_TRUE(locked.load());
    delete first;
}

} // namespace

namespace {

TEST(QHexEdit, TypingOverwritesAndKeepsTheLength)
{
    QHexEdit hex;
    hex.setData(QByteArray::fromHex("deadbeef"));
    EXPECT_EQ(hex.data().toHex(), "deadbeef");
    hex.show();
    auto* edit = hex.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, "4142");
    EXPECT_EQ(hex.data().toHex(), "4142beef");
    edit->end(false);
    QTest::keyClicks(edit, "0011223344");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(hex.data().size(), 4);
    EXPECT_EQ(hex.findChild<QLabel*>()->text().left(2), "AB");
}

} // namespace
