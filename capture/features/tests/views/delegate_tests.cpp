// The feature delegate over the test description: which editor each kind gets, what a pick or a
// click writes to the port, where the command's dialog and the register window open, and that an
// open editor leaves the node map to other threads.
#include "../reports.h"
#include "feature_fixture.h"
#include "model_support.h"

#include "editors/EditorDialog.h"
#include "editors/FeatureDelegate.h"
#include "editors/FeatureDelegateFloatView.h"
#include "editors/FeatureDelegateIntegralView.h"
#include "editors/QLongLongSpinBox.h"

#include <QComboBox>
#include <QCursor>
#include <QHexEdit.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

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
        f.delegate.destroyEditor(editor, f.Index(c.feature));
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

// A command's editor is a small dialog of its own, titled with the command's display name, with only a title
// bar and a close button, whose one entry is the "Execute" button; each click executes the command, and
// the dialog opens up and to the left of the pointer.
TEST(FeatureDelegate, CommandDialogTitledWithTheCommandExecutesOncePerClick)
{
    Fixture f;
    auto* dialog = qobject_cast<CEditorDialog*>(f.Open("Go"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->parentWidget(), &f.parent);
    EXPECT_EQ(dialog->windowTitle(), "Go Now");
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));

    auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 1);
    auto* button = qobject_cast<QPushButton*>(layout->itemAt(0)->widget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(dialog->GetInnerWidget(), button);
    EXPECT_EQ(button->parentWidget(), dialog);
    EXPECT_EQ(button->text(), "Execute");
    EXPECT_EQ(button->objectName(), "FeatureDelegateCommandButton");

    // Placed from the pointer: the dialog's size before the call, the pointer in its coordinates.
    dialog->resize(100, 40);
    const QPoint pointer = dialog->mapFromGlobal(QCursor::pos());
    f.delegate.updateEditorGeometry(dialog, f.option, f.Index("Go"));
    EXPECT_EQ(dialog->size(), f.option.rect.size());
    EXPECT_EQ(dialog->pos(), QPoint(static_cast<int>(pointer.x() - 1.25 * 100),
                                    static_cast<int>(pointer.y() - 1.5 * 40)));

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

// An editor stays open as long as the user leaves it: meanwhile other threads (the browser's refresh,
// the event thread) still reach the node map, and a later fill of the editor keeps what it shows.
TEST(FeatureDelegate, OpenEditorsLeaveTheNodeMapToOtherThreads)
{
    Fixture f;
    for (const char* feature : {"Go", "Mode", "Ratio", "Plain", "Small", "Label"}) {
        QWidget* editor = f.Open(feature);
        ASSERT_NE(editor, nullptr) << feature;
        bool free = false;
        std::thread other([&] {
            GenApi::CLock& lock = f.device.map._Ptr->GetLock();
            free = lock.TryLock();
            if (free)
                lock.Unlock();
        });
        other.join();
        EXPECT_TRUE(free) << feature;
        f.delegate.destroyEditor(editor, f.Index(feature));
        if (!editor->parent())
            delete editor;
    }

    auto* view = qobject_cast<CFeatureDelegateIntegralView*>(f.Open("Plain"));
    ASSERT_NE(view, nullptr);
    const qlonglong opened = view->GetSpinBox()->GetValue();
    view->GetSpinBox()->SetValue(opened + 1);         // the user's typing
    f.delegate.setEditorData(view, f.Index("Plain")); // as a refresh of the cell makes the view do
    EXPECT_EQ(view->GetSpinBox()->GetValue(), opened + 1);
    f.delegate.destroyEditor(view, f.Index("Plain"));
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
