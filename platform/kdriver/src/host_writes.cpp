// Counts of the DMA engines' writes into host memory. Capture buffers begin on 128-byte boundaries,
// so no block holds bytes of two buffers: a buffer's blocks count the writes into it alone.
#include "host_writes.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "vh_virtual_acquisition.h"

namespace vhkd::detail {

namespace {

constexpr uint64_t kBlock = 128;

struct Counts {
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::unordered_map<uint64_t, uint64_t> byBlock; // block number -> writes into it
};

// Never destroyed: an engine may still write while the process ends.
Counts& counts()
{
    static Counts& c = *new Counts;
    return c;
}

} // namespace

void noteHostWrite(const uint8_t* host, size_t bytes)
{
    Counts& c = counts();
    if (bytes == 0 || !c.on.load(std::memory_order_relaxed))
        return;
    const uint64_t first = reinterpret_cast<uintptr_t>(host) / kBlock;
    const uint64_t last = (reinterpret_cast<uintptr_t>(host) + bytes - 1) / kBlock;
    std::lock_guard<std::mutex> lock(c.mutex);
    for (uint64_t b = first; b <= last; ++b)
        ++c.byBlock[b];
}

} // namespace vhkd::detail

namespace vhkd::vboard {

void countHostWrites(bool on)
{
    detail::Counts& c = detail::counts();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.on = on;
    if (!on)
        c.byBlock.clear();
}

uint64_t hostWrites(const void* address, uint64_t length)
{
    detail::Counts& c = detail::counts();
    if (length == 0)
        return 0;
    const uint64_t first = reinterpret_cast<uintptr_t>(address) / detail::kBlock;
    const uint64_t last = (reinterpret_cast<uintptr_t>(address) + length - 1) / detail::kBlock;
    uint64_t n = 0;
    std::lock_guard<std::mutex> lock(c.mutex);
    for (uint64_t b = first; b <= last; ++b) {
        auto it = c.byBlock.find(b);
        if (it != c.byBlock.end())
            n += it->second;
    }
    return n;
}

} // namespace vhkd::vboard
