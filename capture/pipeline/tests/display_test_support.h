// Helpers of the display tests: the Qt event loop run for a while, and what was reported through
// g_reportError.
#pragma once

#include <ReportError.h>

#include <QApplication>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace displaytest {

inline void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// Collects the reports of its lifetime, from any thread.
class Reports {
public:
    Reports()
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().clear();
        previous_ = g_reportError;
        g_reportError = &Reports::Report;
    }
    ~Reports() { g_reportError = previous_; }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    std::vector<CQualifiedError> get() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return list();
    }

private:
    static void Report(const CQualifiedError& error)
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().push_back(error);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<CQualifiedError>& list()
    {
        static std::vector<CQualifiedError> l;
        return l;
    }
    ReportErrorFunction previous_;
};

} // namespace displaytest
