// The library in a program without an application object of its own, as in a host that is not a
// Qt program: the application object it makes, its event loop, and the end of a host that destroys
// its browser and the application object without another loop pass (LeakSanitizer judges at exit).
// Each case runs in a process of its own.
#include "node_maps.h"
#include "support.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace browsertest;

TEST(Plugin, CreateBeforeTheApplicationObjectGivesNull)
{
    ErrorTexts errors;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto* browser = reinterpret_cast<IKivoBrowser*>(0x1);
    KivoBrowser_Create(0, &browser);
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(errors.Containing("Failed creating feature browser"), 1u);
    EXPECT_EQ(errors.Containing("KivoBrowser_CreateQApp"), 1u);
}

TEST(Plugin, CreateQAppTwiceGivesOneApplicationObject)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    KivoBrowser_CreateQApp();
    QCoreApplication* first = QCoreApplication::instance();
    ASSERT_NE(qobject_cast<QApplication*>(first), nullptr);
    KivoBrowser_CreateQApp();
    EXPECT_EQ(QCoreApplication::instance(), first);
    KivoBrowser_DestroyQApp();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(Plugin, MfcRunReturnsTheExitCodeOfTheLoop)
{
    KivoBrowser_CreateQApp();
    for (int code : {0, 7, -3}) {
        QTimer::singleShot(20, [code] { QCoreApplication::exit(code); });
        EXPECT_EQ(KivoBrowser_MfcRun(nullptr), code);
    }
    KivoBrowser_DestroyQApp();
}

// Destroy, then DestroyQApp, no loop pass between: the browser (its controller, refresh threads,
// wrapper and dialog) is deleted before the application object, which the library made and so
// deletes. Whatever were left would be reported as a leak when the process ends.
TEST(Plugin, DestroyThenDestroyQAppWithoutALoopPassLeavesNothing)
{
    KivoBrowser_CreateQApp();
    Module device = Device(), camera = RemoteDevice();
    IKivoBrowser* browser = nullptr;
    KivoBrowser_Create(0, &browser);
    ASSERT_NE(browser, nullptr);
    browser->AddNodeMap(2, "FG0", device.map);
    browser->AddNodeMap(4, "Cam0", camera.map);
    browser->StartAutoUpdaters();
    browser->Show();
    QPointer<QDialog> dialog = BrowserDialogs().at(0);
    KivoBrowser_Destroy(browser);
    KivoBrowser_DestroyQApp();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // The auto-updaters went with the browser.
    camera.SetInteger("Width", 2048);
    EXPECT_EQ(device.Register("Width"), 640u);
}

TEST(Plugin, ApplicationObjectAgainAfterDestroyQApp)
{
    KivoBrowser_CreateQApp();
    KivoBrowser_DestroyQApp();
    KivoBrowser_CreateQApp();
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    IKivoBrowser* browser = nullptr;
    KivoBrowser_Create(0, &browser);
    EXPECT_NE(browser, nullptr);
    KivoBrowser_Destroy(browser);
    KivoBrowser_DestroyQApp();
}
