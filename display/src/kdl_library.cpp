// The display library's process-wide state and the per-thread last errors.
#include "kdl_library.h"

#include <map>
#include <mutex>
#include <thread>

namespace Varnholt::KDL {

namespace {

struct LastErrors {
    std::mutex mutex;
    std::map<std::thread::id, LastErrorRecord> records;
};

LastErrors& lastErrors()
{
    static LastErrors errors;
    return errors;
}

} // namespace

LibraryState& Library()
{
    static LibraryState state;
    return state;
}

LastErrorRecord& ThreadLastError()
{
    // A map node stays where it is while others are added: the reference outlives the lock.
    auto& errors = lastErrors();
    std::lock_guard<std::mutex> lock(errors.mutex);
    return errors.records[std::this_thread::get_id()];
}

void StoreLastError(int32_t status, const std::string& message)
{
    LastErrorRecord& record = ThreadLastError();
    record.status = status;
    record.message = message;
}

} // namespace Varnholt::KDL
