// Test support for the OS layer: capturing reports, private mutex namespaces, helper processes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vhl.h"

namespace ostest {

struct Report {
    std::string routine;
    int32_t code;
    std::string message;
};

// Every report made through the record that Reports::record() hands out.
class Reports {
public:
    Reports();
    ~Reports();
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    ErrInfo* record() const { return record_; }
    std::vector<Report> all() const;
    Report last() const;
    size_t count() const;
    void clear();

private:
    static void onReport(const char* routine, int32_t code, const char* message);
    ErrInfo* record_ = nullptr;
};

// Gives named mutexes (the "un-named" one included) a namespace of this test alone and
// removes the shared objects it made when done.
class MutexNamespace {
public:
    MutexNamespace();
    ~MutexNamespace();
    MutexNamespace(const MutexNamespace&) = delete;
    MutexNamespace& operator=(const MutexNamespace&) = delete;

    const std::string& tag() const { return tag_; }
    // Marks a system name (NULL for "un-named") whose shared object is removed at the end.
    void track(const char* sysName);

private:
    std::string tag_;
    std::vector<std::string> objects_;
};

// This test program started again as a helper process that takes a named mutex.
//   Hold: takes it, says so, waits for release(), releases it and ends.
//   Die:  takes it, says so and ends without releasing it.
//   HandOverAndDie: takes it, takes it again through a second record, destroys the first, takes
//         and gives back another mutex, says so and ends holding it through the second.
class HelperProcess {
public:
    enum class Role { Hold, Die, HandOverAndDie };
    // The helper's namespace is set by the test hook, or with nsFromEnvironment through
    // VHL_MUTEX_NAMESPACE, as a process started in a namespace of its own gets it.
    HelperProcess(Role role, const std::string& ns, const char* sysName, bool nsFromEnvironment = false);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits until the helper holds the mutex; false when it ended first or could not take it.
    bool waitHeld();
    // Tells a holding helper to release and end.
    void release();
    // Waits for the helper's end and returns its exit status (-1 when it did not exit normally).
    int wait();

private:
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

} // namespace ostest
