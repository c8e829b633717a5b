// The display library's process-wide state: the graphics context, the live object counts and the
// per-thread last errors.
#pragma once

#include "graphics_interfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Varnholt::KDL {

struct LastErrorRecord {
    std::string message;
    int32_t status = 0;
};

struct LibraryState {
    std::shared_ptr<IGraphicsContext> context; // initialised while set
    std::atomic<int32_t> displays{0};
    std::atomic<int32_t> images{0};
};

LibraryState& Library();

// The calling thread's record, made on first use; valid until the library is unloaded.
LastErrorRecord& ThreadLastError();
void StoreLastError(int32_t status, const std::string& message);

} // namespace Varnholt::KDL
