// The library inside a Qt program (its own application object): the browser object's tabs,
// auto-updaters, dialog closing and close callback, and bad input reported through the host's
// error handler. The host window is a widget of the program.
#include "node_maps.h"
#include "support.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

class QtHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Closes::Reset();
        host.resize(400, 300);
        host.show();
    }
    void TearDown() override
    {
        if (browser)
            KivoBrowser_Destroy(browser);
        ProcessUntil([] { return BrowserDialogs().empty(); });
    }
    IKivoBrowser* Create()
    {
        KivoBrowser_Create(host.winId(), &browser);
        return browser;
    }
    QDialog* Dialog() const
    {
        const auto dialogs = BrowserDialogs();
        return dialogs.size() == 1 ? dialogs.front() : nullptr;
    }

    ErrorTexts errors;
    // The host's node maps outlive its browser, as in a host that follows the order of use.
    Module device = Device(), camera = RemoteDevice();
    QWidget host;
    IKivoBrowser* browser = nullptr;
    int cookie = 0; // its address is the close callback's user data
};

} // namespace

TEST_F(QtHost, CreateQAppChangesNothingAndDestroyQAppLeavesTheProgramsApplication)
{
    QCoreApplication* own = QCoreApplication::instance();
    KivoBrowser_CreateQApp();
    EXPECT_EQ(QCoreApplication::instance(), own);
    ASSERT_NE(Create(), nullptr);
    KivoBrowser_Destroy(browser);
    browser = nullptr;
    KivoBrowser_DestroyQApp(); // deletes the browser waiting for deletion, not the application
    EXPECT_EQ(QCoreApplication::instance(), own);
    EXPECT_TRUE(BrowserDialogs().empty());
    host.show();
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(errors.All().empty());
}

TEST_F(QtHost, CreateWithoutOutPointerMakesNothing)
{
    KivoBrowser_Create(host.winId(), nullptr);
    EXPECT_TRUE(BrowserDialogs().empty());
    KivoBrowser_Destroy(nullptr);
    EXPECT_TRUE(errors.All().empty());
}

TEST_F(QtHost, ATabPerModuleAdded)
{
    ASSERT_NE(Create(), nullptr);
    QDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible()); // hidden until Show
    EXPECT_EQ(TabCount(dialog), 0);
    browser->AddNodeMap(2, "FG0", device.map);
    EXPECT_EQ(TabCount(dialog), 1);
    browser->AddNodeMap(4, "Cam0", camera.map);
    ASSERT_EQ(TabCount(dialog), 2);
    auto* tabs = dialog->findChild<QTabWidget*>();
    EXPECT_EQ(tabs->tabText(0), "Device");
    EXPECT_EQ(tabs->tabText(1), "Remote Device");
}

TEST_F(QtHost, AutoUpdatersOnlyOnceBothMapsAreThere)
{
    ASSERT_NE(Create(), nullptr);
    browser->AddNodeMap(2, "FG0", device.map);
    browser->StartAutoUpdaters(); // the camera is missing: nothing happens
    browser->AddNodeMap(4, "Cam0", camera.map);
    camera.SetInteger("Width", 800);
    EXPECT_EQ(device.Register("Width"), 640u);
    EXPECT_EQ(device.Register("IncomingWidth"), 640u);

    browser->StartAutoUpdaters();
    camera.SetInteger("Width", 1024);
    EXPECT_EQ(device.Register("Width"), 1024u);
    EXPECT_EQ(device.Register("IncomingWidth"), 1024u);

    // Once the browser is gone nothing of the library writes into the host's node maps.
    KivoBrowser_Destroy(browser);
    browser = nullptr;
    ProcessUntil([] { return BrowserDialogs().empty(); });
    camera.SetInteger("Width", 512);
    EXPECT_EQ(device.Register("Width"), 1024u);
}

TEST_F(QtHost, DestroyingABrowserNeverShownCallsNoCallback)
{
    ASSERT_NE(Create(), nullptr);
    browser->AddNodeMap(2, "FG0", device.map);
    browser->SetCloseCallback(&Closes::Callback, &cookie);
    QPointer<QDialog> dialog = Dialog();
    ASSERT_TRUE(dialog);
    KivoBrowser_Destroy(browser);
    browser = nullptr;
    EXPECT_TRUE(ProcessUntil([&] { return dialog.isNull(); })); // the dialog goes with the browser
    EXPECT_EQ(Closes::calls, 0);
}

// The user closes the shown dialog by its window's close button, by Escape, or the dialog is
// closed from inside: the callback runs once with the user data, the dialog is deleted, and
// destroying the browser afterwards calls nothing and touches no deleted dialog.
TEST_F(QtHost, UserClosesTheDialog)
{
    const std::vector<std::pair<const char*, void (*)(QDialog*)>> ways = {
        {"close button", [](QDialog* d) { d->windowHandle()->close(); }},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"reject", [](QDialog* d) { d->reject(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        Closes::Reset();
        ASSERT_NE(Create(), nullptr);
        browser->AddNodeMap(2, "FG0", device.map);
        browser->SetCloseCallback(&Closes::Callback, &cookie);
        browser->Show();
        QPointer<QDialog> dialog = Dialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(ProcessUntil([&] { return dialog->isVisible(); }));
        QDialog* shown = dialog;
        EXPECT_TRUE(ProcessUntil([&] { return dialog.isNull(); }, 5000, [&] { way.second(shown); }))
            << "deleted on close after Show";
        EXPECT_EQ(Closes::calls, 1);
        EXPECT_EQ(Closes::userData, &cookie);
        EXPECT_EQ(Closes::second, 0u);
        EXPECT_EQ(Closes::third, 0);
        KivoBrowser_Destroy(browser);
        browser = nullptr;
        ProcessFor(50);
        EXPECT_EQ(Closes::calls, 1);
    }
}

TEST_F(QtHost, ModalOnlyWhenAsked)
{
    for (bool modal : {false, true}) {
        ASSERT_NE(Create(), nullptr);
        if (modal)
            browser->SetModal(true);
        browser->Show();
        QPointer<QDialog> dialog = Dialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->isModal(), modal);
        EXPECT_TRUE(dialog->isVisible());
        KivoBrowser_Destroy(browser);
        browser = nullptr;
        EXPECT_TRUE(ProcessUntil([&] { return dialog.isNull(); }));
    }
}

TEST_F(QtHost, LaterCloseCallbackReplacesTheFirst)
{
    ASSERT_NE(Create(), nullptr);
    int other = 0;
    browser->SetCloseCallback(&Closes::Callback, &other);
    browser->SetCloseCallback(&Closes::Callback, &cookie);
    browser->Show();
    QDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    EXPECT_EQ(Closes::calls, 1);
    EXPECT_EQ(Closes::userData, &cookie);
}

// Wrong input from the host is reported through its handler and changes nothing; nothing thrown
// leaves the library.
TEST_F(QtHost, BadInputIsReportedAndIgnored)
{
    ASSERT_NE(Create(), nullptr);
    browser->AddNodeMap(2, "FG0", device.map);
    const int kinds[] = {-1, 5, 100};
    for (int kind : kinds)
        browser->AddNodeMap(kind, "Bad", device.map);
    EXPECT_EQ(TabCount(Dialog()), 1);
    EXPECT_EQ(errors.Containing("Failed adding node map"), 3u);
    EXPECT_EQ(errors.Containing("Invalid GenTL module type 100."), 1u);

    errors.Clear();
    GenApi::CNodeMapRef empty("Empty"); // nothing loaded
    browser->AddNodeMap(1, "If0", empty);
    EXPECT_EQ(errors.Containing("Failed adding node map"), 1u) << ::testing::PrintToString(errors.All());

    // A browser the library does not know (already destroyed, or never made by it) is refused.
    errors.Clear();
    IKivoBrowser* gone = browser;
    KivoBrowser_Destroy(browser);
    browser = nullptr;
    KivoBrowser_Destroy(gone);
    EXPECT_EQ(errors.Containing("Failed destroying feature browser"), 1u);
}
