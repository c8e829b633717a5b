// The library's process-wide state: initialised or not, and the one system module.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

class CTL;

struct LibraryState {
    std::atomic<int32_t> initialised{0};
    // Guards the system-module pointer; the module itself is used through a copy of it.
    std::mutex mutex;
    std::shared_ptr<CTL> system;
};

LibraryState& Library();

void ThrowIfLibraryNotInitialised();
// The open system module; "No valid TL handle." when none is open.
std::shared_ptr<CTL> ThrowIfTLNotOpened();

} // namespace Client
} // namespace GenICam_GenTL
