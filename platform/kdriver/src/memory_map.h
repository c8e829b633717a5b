// Locked host memory: the board's map from "physical" pages to host pages.
//
// Each locked host page gets a physical page number that has nothing to do with
// its address (scrambled, above 4 GiB), so code that hands the board a virtual
// address where a physical one belongs fails visibly.
#pragma once

#include "vh_kdriver_wire.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <unordered_map>

namespace vhkd::detail {

class MemoryMap {
public:
    static constexpr uint64_t kPage = 4096;

    // Number of pages that [address, address + length) touches.
    static uint64_t pagesTouched(uint64_t address, uint64_t length);

    // Locks the pages of [address, address + length) and fills one entry per
    // page (the first from the offset in its page, the last the remainder).
    // `capacity` entries must cover them, else BufferTooSmall; nothing changes
    // on failure.
    NtStatus lock(uint64_t address, uint64_t length, SgEntry* entries, uint64_t capacity);
    // Locks the pages of [address, address + length) at consecutive physical pages, as a driver's
    // contiguous allocation gives them, and answers the physical address of `address`. The pages
    // must not be locked yet (InvalidParameter, nothing changes); they unlock as any other.
    NtStatus lockContiguous(uint64_t address, uint64_t length, uint64_t& physical);
    // Drops one lock of each page of the range; InvalidParameter (and nothing
    // changes) when a page is not locked.
    NtStatus unlock(uint64_t address, uint64_t length);
    // True when every page of the range is locked.
    bool isLocked(uint64_t address, uint64_t length) const;

    // Host address of a physical address, nullptr when its page is not locked.
    // The caller holds a shared lock (see access()).
    uint8_t* toHostUnlocked(uint64_t physical) const;
    uint8_t* toHost(uint64_t physical) const;
    std::shared_mutex& access() const { return mutex_; }
    // Counts the changes of the map: equal counts mean the same pages at the same addresses.
    uint64_t version() const;

    size_t lockedPages() const;
    void clear();

    // Translates the physical addresses of one walk (the caller holds a shared lock). The pages one
    // lock call gave out form a run, host page by host page, so a buffer's pages are found one
    // after the other without a search.
    class Translation {
    public:
        explicit Translation(const MemoryMap& map) : map_(map) {}
        uint8_t* toHost(uint64_t physical)
        {
            const uint64_t key = keyOf(physical / kPage);
            if (key - firstKey_ >= pages_ && !map_.findRun(key, firstKey_, pages_, firstHost_))
                return nullptr;
            return reinterpret_cast<uint8_t*>((firstHost_ + (key - firstKey_)) * kPage + physical % kPage);
        }

    private:
        const MemoryMap& map_;
        uint64_t firstKey_ = 0, pages_ = 0, firstHost_ = 0;
    };

private:
    struct Page {
        uint64_t physical;
        uint32_t locks;
    };
    // Consecutive keys and consecutive host pages: a run of locked pages.
    struct Run {
        uint64_t pages;
        uint64_t firstHost;
    };
    uint64_t allocatePhysical();
    // The order in which pages are given out: a scrambled page's allocation count, a contiguous
    // page's own number (above every count).
    static uint64_t keyOf(uint64_t physicalPage);
    bool findRun(uint64_t key, uint64_t& firstKey, uint64_t& pages, uint64_t& firstHost) const;
    void addPage(uint64_t physicalPage, uint64_t hostPage);
    void removePage(uint64_t physicalPage);

    mutable std::shared_mutex mutex_;
    std::unordered_map<uint64_t, Page> byHost; // host page number -> page
    std::map<uint64_t, Run> runs_;             // first key -> run
    uint64_t counter_ = 1;
    uint64_t nextContiguous_ = 0; // first page number of the next contiguous run
    std::atomic<uint64_t> version_{0};
};

} // namespace vhkd::detail
