// What the in-process tests of the library share: the error texts the host's handler received,
// the feature-browser dialogs on screen, and event processing for a while or until something holds.
#pragma once

#include "KivoBrowser.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include <mutex>
#include <string>
#include <vector>

namespace browsertest {

// The host's error handler: collects every text, from any thread.
class ErrorTexts {
public:
    ErrorTexts()
    {
        KivoBrowser_SetErrorHandler(&ErrorTexts::Handle);
        Clear();
    }
    ~ErrorTexts() { KivoBrowser_SetErrorHandler(nullptr); }
    ErrorTexts(const ErrorTexts&) = delete;
    ErrorTexts& operator=(const ErrorTexts&) = delete;

    std::vector<std::string> All() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Texts();
    }
    size_t Containing(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& text : All())
            n += text.find(part) != std::string::npos;
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().clear();
    }

private:
    static int Handle(const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().emplace_back(text ? text : "(null)");
        return 1; // ignored by the library
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
};

// The library's dialogs (class CDialog) that exist now.
inline std::vector<QDialog*> BrowserDialogs()
{
    std::vector<QDialog*> dialogs;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->inherits("CDialog"))
            dialogs.push_back(static_cast<QDialog*>(widget));
    return dialogs;
}

inline int TabCount(QDialog* dialog)
{
    auto* tabs = dialog ? dialog->findChild<QTabWidget*>() : nullptr;
    return tabs ? tabs->count() : -1;
}

// Runs an event loop, as a Qt host does, until the condition holds or the time is up; the action
// runs first, from inside the loop, as the user's input would.
inline bool ProcessUntil(const std::function<bool()>& condition, int milliseconds = 5000,
                         const std::function<void()>& action = {})
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    QTimer poll;
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        held = condition();
        if (held || elapsed.elapsed() > milliseconds)
            loop.quit();
    });
    if (action)
        QTimer::singleShot(0, &loop, action);
    elapsed.start();
    poll.start(10);
    loop.exec();
    return held;
}

inline void ProcessFor(int milliseconds)
{
    ProcessUntil([] { return false; }, milliseconds);
}

// The close callback of the tests: counts its calls and keeps the arguments of the last one.
struct Closes {
    static inline int calls = 0;
    static inline void* userData = nullptr;
    static inline uintptr_t second = 1;
    static inline intptr_t third = 1;
    static void Reset() { calls = 0, userData = nullptr, second = 1, third = 1; }
    static void Callback(void* data, uintptr_t b, intptr_t c)
    {
        ++calls;
        userData = data, second = b, third = c;
    }
};

} // namespace browsertest
