// The action button against its action: state mirrored, show-text flag, rebinding; the text reader.
#include "window/ActionButton.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(ActionButton, MirrorsACheckableCheckedActionAndFollowsIt)
{
    QAction action("Refresh", nullptr);
    action.setCheckable(true);
    action.setChecked(true);
    action.setToolTip("tip");
    action.setStatusTip("status");
    CActionButton button;
    // The action is fully set up before binding, so the button has to copy its present state here,
    // without waiting for a change.
    button.SetAction(&action);
    EXPECT_EQ(button.text(), "Refresh");
    EXPECT_EQ(button.toolTip(), "tip");
    EXPECT_EQ(button.statusTip(), "status");
    EXPECT_TRUE(button.isCheckable());
    EXPECT_TRUE(button.isChecked());

    // No second SetAction follows: the button has to pick up later changes by itself.
    action.setChecked(false);
    EXPECT_FALSE(button.isChecked());
    action.setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
}

TEST(ActionButton, ShowTextOffTakesEffectAtTheNextChange)
{
    QAction action("Refresh", nullptr);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    action.setIcon(QIcon(pixmap));
    CActionButton button;
    button.SetAction(&action);
    button.SetShowText(false);
    EXPECT_EQ(button.text(), "Refresh"); // stored only

    // Any changed property makes the action emit changed(), so a new tool tip is enough to apply
    // the stored flag and empty the text.
    action.setToolTip("Manually scan");
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(button.toolTip(), "Manually scan");
    EXPECT_FALSE(button.icon().isNull());
}

TEST(ActionButton, SecondActionTakesOverTheClicks)
{
    QAction first("first", nullptr);
    QAction second("second", nullptr);
    QSignalSpy firstSpy(&first, &QAction::triggered);
    QSignalSpy secondSpy(&second, &QAction::triggered);
    CActionButton button;
    button.SetAction(&first);
    button.SetAction(&second);
    // A second connection would make the one click below count 2.
    button.SetAction(&second); // binding again must not double the trigger
    button.click();
    EXPECT_EQ(firstSpy.count(), 0);
    EXPECT_EQ(secondSpy.count(), 1);

    // The first action must lose its hold on the button's state too, not only on its clicks.
    first.setText("changed");
    EXPECT_EQ(button.text(), "second");
}

TEST(ReadTextFile, JoinsLinesWithoutBreaksAndGivesEmptyForAMissingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("style.css");
    QFile file(path);
    // Without QIODevice::Text the "\r\n" reaches the disk unchanged on every platform.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QWidget {\r\n  color: red;\n}\n");
    // Closing flushes the buffered bytes before the reader opens the path itself.
    file.close();
    // Both "\r\n" and "\n" vanish with nothing in their place; the two spaces are the second
    // line's own indent.
    EXPECT_EQ(ReadTextFile(path), "QWidget {  color: red;}");
    EXPECT_TRUE(ReadTextFile(dir.filePath("missing.css")).isEmpty());
}
