// What the central controller's tests share: the application's private settings and working folder,
// the controller's start and close, waiting with the event loop turning, answering the modal boxes
// and reading the context menus that the controller runs, and the console's messages.
#pragma once

#include "controller/KivoCaptureController.h"
#include "shell_settings.h"

#include "Console/ConsoleController.h"
#include "CoreApp/Model/GenTLModel.h"
#include "window/kivocapture.h"

#include "SlowOperation.h"

#include "vh_testing.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace capturetest {

// Turns the event loop until the condition holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Answers every modal message box shown while it lives: records title, text and check box, ticks
// the check box when asked, and presses the button.
class BoxAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        bool hadCheckBox;
    };
    explicit BoxAnswerer(QMessageBox::StandardButton button, bool tick = false) : button_(button), tick_(tick)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->checkBox() != nullptr});
            if (tick_ && box->checkBox())
                box->checkBox()->setChecked(true);
            if (QAbstractButton* b = box->button(button_))
                b->click();
            else
                box->reject();
        });
        timer_.start(20);
    }
    std::vector<Box> boxes;

private:
    QMessageBox::StandardButton button_;
    bool tick_;
    QTimer timer_;
};

// Chooses the name in a file dialog and accepts it. The name field is set as well: selectFile leaves
// it alone while it has the focus, which the dialog's activation may give it at any moment. A dialog
// still open afterwards (its answer not taken) is answered again on the answerer's next turn.
inline void AnswerFileDialog(QFileDialog* dialog, const QString& name)
{
    dialog->selectFile(name);
    if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit"); field && field->hasFocus())
        field->setText(name);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own is protected
}

// Runs a command that shows a context menu and gives the menu's entries (separators as "|"); the
// menu is closed without choosing, or the entry named `choose` is triggered.
inline std::vector<QString> ReadMenu(const std::function<void()>& show, const QString& choose = QString())
{
    std::vector<QString> entries;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !entries.empty())
            return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            entries.push_back(action->isSeparator() ? QString("|") : action->text());
            if (!choose.isEmpty() && action->text() == choose)
                chosen = action;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    timer.start(20);
    show();
    return entries;
}

// Runs a command that shows a modal dialog, hands the dialog to `inspect` and closes it; gives the
// dialog's class name (empty when none showed).
inline QString CloseNextDialog(const std::function<void()>& show,
                               const std::function<void(QDialog*)>& inspect = nullptr)
{
    QString shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !shown.isEmpty())
            return;
        shown = dialog->metaObject()->className();
        if (inspect)
            inspect(dialog);
        dialog->reject();
    });
    timer.start(20);
    show();
    return shown;
}

// The message texts of the console's rows, in the order it shows them.
inline std::vector<std::string> ConsoleMessages(CConsoleController& console)
{
    std::vector<std::string> messages;
    QAbstractItemModel* model = console.GetTableView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        messages.push_back(model->index(row, 4).data().toString().toStdString());
    return messages;
}

inline std::string ConsoleDetails(CConsoleController& console, const std::string& message)
{
    QAbstractItemModel* model = console.GetTableView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 4).data().toString().toStdString() == message)
            return model->index(row, 5).data().toString().toStdString();
    return "<no such message>";
}

// The application's settings and working folder of one test, its controller, and the close that
// stores the settings and lets go of the devices.
class ControllerHarness {
public:
    ControllerHarness()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        CSlowOperation::GetInstance()->m_abortRequested = false;
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work_.str()));
    }
    ~ControllerHarness()
    {
        Close();
        QDir::setCurrent(previousDir_);
        CSlowOperation::GetInstance()->m_abortRequested = false;
        // The closing window leaves the wait cursor and disabled widgets behind, as a program's end does.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Builds the controller and waits for the first enumeration to fill the tree.
    CKivoCaptureController& Start()
    {
        controller = std::make_unique<CKivoCaptureController>();
        EXPECT_TRUE(controller->IsStarted());
        EXPECT_TRUE(WaitUntil([&] { return Window().GetForm().autoRefreshCheckBox->isEnabled(); }))
            << "the first enumeration did not end";
        return *controller;
    }
    // Closes the main window (the settings are stored) and destroys the controller.
    void Close()
    {
        if (!controller)
            return;
        Window().close();
        controller.reset();
        CSlowOperation::GetInstance()->m_abortRequested = false;
    }

    kivocapture& Window() { return controller->GetMainWindow(); }
    Ui_kivocaptureClass& Form() { return controller->GetMainWindow().GetForm(); }
    CGenTLModel& Model() { return controller->GetModel(); }
    std::vector<std::string> Messages() { return ConsoleMessages(controller->GetConsole()); }
    const vhtest::ScopedTempDir& WorkFolder() const { return work_; }
    PrivateSettings& Settings() { return settings_; }

    std::unique_ptr<CKivoCaptureController> controller;

private:
    PrivateSettings settings_;
    vhtest::ScopedTempDir work_{"kivo-work"};
    QString previousDir_;
};

inline bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace capturetest
