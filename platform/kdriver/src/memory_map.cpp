// Locked host memory: the board's map from "physical" pages to host pages.
#include "memory_map.h"

#include <mutex>

namespace vhkd::detail {

namespace {
// Physical page numbers live in [kPhysicalBase, kPhysicalBase + 2^24): above 4 GiB.
constexpr uint64_t kPhysicalBase = 0x100000; // page number of 4 GiB
constexpr uint64_t kPhysicalPages = 1ull << 24;
// Contiguous runs come from above the scrambled range, one after the other.
constexpr uint64_t kContiguousBase = kPhysicalBase + kPhysicalPages;
} // namespace

uint64_t MemoryMap::pagesTouched(uint64_t address, uint64_t length)
{
    if (length == 0)
        return 0;
    return (length + (address % kPage) - 1) / kPage + 1;
}

uint64_t MemoryMap::allocatePhysical()
{
    // Multiplying by an odd constant is a bijection modulo 2^24: neighbouring
    // host pages land far apart.
    for (;;) {
        const uint64_t scrambled = (counter_++ * 0x9E3779B1ull) & (kPhysicalPages - 1);
        const uint64_t page = kPhysicalBase + scrambled;
        if (scrambled != 0 && !byPhysical.count(page))
            return page;
    }
}

NtStatus MemoryMap::lock(uint64_t address, uint64_t length, SgEntry* entries, uint64_t capacity)
{
    if (address == 0 || length == 0 || address + length < address)
        return status::InvalidParameter;
    const uint64_t pages = pagesTouched(address, length);
    if (capacity < pages)
        return status::BufferTooSmall;
    std::unique_lock<std::shared_mutex> guard(mutex_);
    const uint64_t first = address / kPage;
    uint64_t remaining = length;
    uint64_t offset = address % kPage;
    for (uint64_t i = 0; i < pages; ++i) {
        auto it = byHost.find(first + i);
        if (it == byHost.end()) {
            const uint64_t physical = allocatePhysical();
            it = byHost.emplace(first + i, Page{physical, 0}).first;
            byPhysical.emplace(physical, first + i);
        }
        ++it->second.locks;
        const uint64_t piece = std::min<uint64_t>(remaining, kPage - offset);
        entries[i].physical = it->second.physical * kPage + offset;
        entries[i].length = piece;
        remaining -= piece;
        offset = 0;
    }
    return status::Success;
}

NtStatus MemoryMap::lockContiguous(uint64_t address, uint64_t length, uint64_t& physical)
{
    if (address == 0 || length == 0 || address + length < address)
        return status::InvalidParameter;
    const uint64_t first = address / kPage;
    const uint64_t pages = pagesTouched(address, length);
    std::unique_lock<std::shared_mutex> guard(mutex_);
    for (uint64_t i = 0; i < pages; ++i)
        if (byHost.count(first + i))
            return status::InvalidParameter;
    if (nextContiguous_ < kContiguousBase)
        nextContiguous_ = kContiguousBase;
    const uint64_t run = nextContiguous_;
    nextContiguous_ += pages;
    for (uint64_t i = 0; i < pages; ++i) {
        byHost.emplace(first + i, Page{run + i, 1});
        byPhysical.emplace(run + i, first + i);
    }
    physical = run * kPage + address % kPage;
    return status::Success;
}

NtStatus MemoryMap::unlock(uint64_t address, uint64_t length)
{
    if (address == 0 || length == 0 || address + length < address)
        return status::InvalidParameter;
    std::unique_lock<std::shared_mutex> guard(mutex_);
    const uint64_t first = address / kPage;
    const uint64_t pages = pagesTouched(address, length);
    for (uint64_t i = 0; i < pages; ++i)
        if (!byHost.count(first + i))
            return status::InvalidParameter;
    for (uint64_t i = 0; i < pages; ++i) {
        auto it = byHost.find(first + i);
        if (--it->second.locks == 0) {
            byPhysical.erase(it->second.physical);
            byHost.erase(it);
        }
    }
    return status::Success;
}

bool MemoryMap::isLocked(uint64_t address, uint64_t length) const
{
    std::shared_lock<std::shared_mutex> guard(mutex_);
    const uint64_t first = address / kPage;
    const uint64_t pages = pagesTouched(address, length);
    for (uint64_t i = 0; i < pages; ++i)
        if (!byHost.count(first + i))
            return false;
    return pages > 0;
}

uint8_t* MemoryMap::toHostUnlocked(uint64_t physical) const
{
    auto it = byPhysical.find(physical / kPage);
    if (it == byPhysical.end())
        return nullptr;
    return reinterpret_cast<uint8_t*>(it->second * kPage + physical % kPage);
}

uint8_t* MemoryMap::toHost(uint64_t physical) const
{
    std::shared_lock<std::shared_mutex> guard(mutex_);
    return toHostUnlocked(physical);
}

size_t MemoryMap::lockedPages() const
{
    std::shared_lock<std::shared_mutex> guard(mutex_);
    return byHost.size();
}

void MemoryMap::clear()
{
    std::unique_lock<std::shared_mutex> guard(mutex_);
    byHost.clear();
    byPhysical.clear();
}

} // namespace vhkd::detail
