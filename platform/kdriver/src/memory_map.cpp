// Locked host memory: the board's map from "physical" pages to host pages.
#include "memory_map.h"

#include <iterator>
#include <mutex>

namespace vhkd::detail {

namespace {
// Physical page numbers live in [kPhysicalBase, kPhysicalBase + 2^24): above 4 GiB.
constexpr uint64_t kPhysicalBase = 0x100000; // page number of 4 GiB
// 2^24 pages of 4 KiB span 64 GiB.
constexpr uint64_t kPhysicalPages = 1ull << 24;
// Contiguous runs come from above the scrambled range, one after the other.
constexpr uint64_t kContiguousBase = kPhysicalBase + kPhysicalPages;
// Multiplying by an odd constant is a bijection modulo 2^24: neighbouring host pages land far apart,
// and the inverse gives back the allocation count.
constexpr uint64_t kScramble = 0x9E3779B1ull;
constexpr uint64_t inverseOf(uint64_t odd)
{
    // Newton's step for an inverse modulo 2^64: the correct bits go 3, 6, 12, 24, 48, 96, so five
    // steps cover all 64.
    uint64_t x = odd; // right in 3 bits; each step doubles the bits that are
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}
// An inverse modulo 2^64 is also one modulo 2^24, so its low 24 bits are enough.
constexpr uint64_t kUnscramble = inverseOf(kScramble) & (kPhysicalPages - 1);
static_assert(((kScramble * kUnscramble) & (kPhysicalPages - 1)) == 1, "not the inverse");
// No run ever holds this key: pages below the scrambled range were never given out.
constexpr uint64_t kNoKey = ~0ull;
} // namespace

// Undoes the scrambling of allocatePhysical(): count 1 gives page kPhysicalBase + 0x3779B1, and
// that page gives key 1 again. Scrambled keys stay below 2^24 and contiguous ones start at
// 0x1100000, so runs of the two kinds never meet.
uint64_t MemoryMap::keyOf(uint64_t physicalPage)
{
    if (physicalPage >= kContiguousBase)
        return physicalPage;
    if (physicalPage >= kPhysicalBase)
        return ((physicalPage - kPhysicalBase) * kUnscramble) & (kPhysicalPages - 1);
    return kNoKey;
}

bool MemoryMap::findRun(uint64_t key, uint64_t& firstKey, uint64_t& pages, uint64_t& firstHost) const
{
    // upper_bound gives the first run that starts after the key, so only the run before it can
    // hold the key. The outputs are set on success alone, which leaves a Translation's remembered
    // run intact after a miss.
    auto it = runs_.upper_bound(key);
    if (it == runs_.begin())
        return false;
    --it;
    // A run of 3 pages from key 5 holds 5 to 7: key 8 gives 3 and fails.
    if (key - it->first >= it->second.pages)
        return false;
    firstKey = it->first;
    pages = it->second.pages;
    firstHost = it->second.firstHost;
    return true;
}

// The caller holds the exclusive lock and the page is in no run yet. A page joins a neighbour only
// if both its key and its host page continue it: after keys 5 to 7 at host pages 100 to 102, key 8
// joins only with host page 103.
void MemoryMap::addPage(uint64_t physicalPage, uint64_t hostPage)
{
    const uint64_t key = keyOf(physicalPage);
    auto next = runs_.upper_bound(key);
    auto run = runs_.end();
    if (next != runs_.begin()) {
        auto before = std::prev(next);
        if (before->first + before->second.pages == key &&
            before->second.firstHost + before->second.pages == hostPage) {
            ++before->second.pages;
            run = before;
        }
    }
    if (run == runs_.end())
        run = runs_.emplace_hint(next, key, Run{1, hostPage});
    // The page may close the gap to the run after it.
    if (next != runs_.end() && next->first == key + 1 && next->second.firstHost == hostPage + 1) {
        // `next` is still valid here, since inserting into a std::map moves no other element.
        run->second.pages += next->second.pages;
        runs_.erase(next);
    }
}

// The page must be in a run, as the step back from upper_bound relies on it. Taking key 12 from 5
// pages at key 10, host page 50, leaves 2 pages at key 10 and a new run of 2 at key 13, host page
// 53.
void MemoryMap::removePage(uint64_t physicalPage)
{
    const uint64_t key = keyOf(physicalPage);
    auto run = std::prev(runs_.upper_bound(key));
    const uint64_t offset = key - run->first;
    const Run whole = run->second;
    if (offset + 1 < whole.pages)
        runs_.emplace_hint(std::next(run), key + 1,
                           Run{whole.pages - offset - 1, whole.firstHost + offset + 1});
    if (offset == 0)
        runs_.erase(run);
    else
        run->second.pages = offset;
}

uint64_t MemoryMap::pagesTouched(uint64_t address, uint64_t length)
{
    if (length == 0)
        return 0;
    // Two bytes at address 4095 touch two pages: (2 + 4095 - 1) / 4096 + 1 = 2.
    return (length + (address % kPage) - 1) / kPage + 1;
}

uint64_t MemoryMap::allocatePhysical()
{
    uint64_t firstKey, pages, firstHost;
    for (;;) {
        // When the count passes 2^24 the page numbers repeat, so those still locked are skipped.
        // The loop needs a free page to end, and the caller must add the page before it asks for
        // another.
        const uint64_t scrambled = (counter_++ * kScramble) & (kPhysicalPages - 1);
        const uint64_t page = kPhysicalBase + scrambled;
        if (scrambled != 0 && !findRun(keyOf(page), firstKey, pages, firstHost))
            return page;
    }
}

NtStatus MemoryMap::lock(uint64_t address, uint64_t length, SgEntry* entries, uint64_t capacity)
{
    // The last test refuses a range that wraps past the end of the address space.
    if (address == 0 || length == 0 || address + length < address)
        return status::InvalidParameter;
    const uint64_t pages = pagesTouched(address, length);
    if (capacity < pages)
        return status::BufferTooSmall;
    std::unique_lock<std::shared_mutex> guard(mutex_);
    const uint64_t first = address / kPage;
    uint64_t remaining = length;
    uint64_t offset = address % kPage;
    // With 6144 bytes from offset 2048 there are two entries, of 2048 and 4096 bytes: only the
    // first page starts at an offset.
    for (uint64_t i = 0; i < pages; ++i) {
        auto it = byHost.find(first + i);
        if (it == byHost.end()) {
            const uint64_t physical = allocatePhysical();
            it = byHost.emplace(first + i, Page{physical, 0}).first;
            addPage(physical, first + i);
            // Only a newly mapped page changes the version. Locking a mapped page again raises its
            // lock count and answers the same physical address.
            ++version_;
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
    // All pages are checked before the first is added, so a refusal leaves the map as it was.
    for (uint64_t i = 0; i < pages; ++i)
        if (byHost.count(first + i))
            return status::InvalidParameter;
    if (nextContiguous_ < kContiguousBase)
        nextContiguous_ = kContiguousBase;
    const uint64_t run = nextContiguous_;
    // The number only grows, so unlocked contiguous pages are not given out again.
    nextContiguous_ += pages;
    for (uint64_t i = 0; i < pages; ++i) {
        byHost.emplace(first + i, Page{run + i, 1});
        addPage(run + i, first + i);
    }
    ++version_;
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
    // A first pass without changes: a page missing at the end of the range must not leave the
    // earlier ones with a lock less.
    for (uint64_t i = 0; i < pages; ++i)
        if (!byHost.count(first + i))
            return status::InvalidParameter;
    for (uint64_t i = 0; i < pages; ++i) {
        auto it = byHost.find(first + i);
        if (--it->second.locks == 0) {
            // The run goes first, as it needs the physical page that the erased entry holds.
            removePage(it->second.physical);
            byHost.erase(it);
            ++version_;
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
    // An empty range counts as not locked.
    return pages > 0;
}

uint8_t* MemoryMap::toHostUnlocked(uint64_t physical) const
{
    return Translation(*this).toHost(physical);
}

uint8_t* MemoryMap::toHost(uint64_t physical) const
{
    // A thread that already holds access() must call toHostUnlocked() instead, since a
    // std::shared_mutex may not be locked twice by one thread.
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
    // Drops every page whatever its lock count. Both allocation counters run on, so new locks do
    // not start again at the old physical addresses.
    std::unique_lock<std::shared_mutex> guard(mutex_);
    byHost.clear();
    runs_.clear();
    ++version_;
}

uint64_t MemoryMap::version() const
{
    return version_.load(std::memory_order_acquire);
}

} // namespace vhkd::detail
