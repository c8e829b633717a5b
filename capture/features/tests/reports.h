// Collects the error records handed to the process-wide error reporter, from any thread.
#pragma once

#include "ReportError.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace featuretest {

// Hooks g_reportError for its own lifetime and restores the previous reporter afterwards, so
// instances must end in reverse order of creation. The records are static and shared: creating a
// second instance empties what the first has collected.
class Reports {
public:
    Reports() : m_previous(g_reportError)
    {
        Clear();
        g_reportError = &Reports::Report;
    }
    ~Reports() { g_reportError = m_previous; }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    // Returns a copy, so callers can loop over it without the lock while other threads go on
    // reporting.
    std::vector<CQualifiedError> All() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Records();
    }
    size_t Count(const std::string& message) const
    {
        // All() takes the mutex itself; holding it here too would deadlock, as std::mutex is not
        // recursive.
        const auto all = All();
        return static_cast<size_t>(std::count_if(
            all.begin(), all.end(), [&](const CQualifiedError& e) { return e.GetMessage() == message; }));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Records().clear();
    }

private:
    // Static because the hook is called without an object, which is also why the list and its
    // mutex are static.
    static void Report(const CQualifiedError& error)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Records().push_back(error);
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<CQualifiedError>& Records()
    {
        static std::vector<CQualifiedError> records;
        return records;
    }
    ReportErrorFunction m_previous;
};

} // namespace featuretest
