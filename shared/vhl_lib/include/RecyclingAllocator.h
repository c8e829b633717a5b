// An allocator that keeps the blocks given back and hands them out again: objects made for every
// request or frame (a driver call's completion record, a delivered image and its shared count) then
// cost no heap in steady state, as a driver's lookaside list would. Header only, for any library.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace vhl {

// Blocks of one size, kept for the process's life once made. The store itself is never destroyed:
// a record let go by a static object at exit still has a store to go back to.
template <size_t Size, size_t Align> class BlockStore {
public:
    static BlockStore& instance()
    {
        static BlockStore* store = new BlockStore;
        return *store;
    }
    void* take()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                void* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return ::operator new(Size, std::align_val_t(Align));
    }
    void give(void* block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            free_.push_back(block);
            return;
        } catch (const std::bad_alloc&) {
        }
        ::operator delete(block, std::align_val_t(Align));
    }
private:
    BlockStore() = default;
    std::mutex mutex_;
    std::vector<void*> free_;
};

template <typename T> struct RecyclingAllocator {
    using value_type = T;
    RecyclingAllocator() = default;
    template <typename U> RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n != 1)
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        return static_cast<T*>(BlockStore<sizeof(T), alignof(T)>::instance().take());
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n != 1)
            return ::operator delete(p, std::align_val_t(alignof(T)));
        BlockStore<sizeof(T), alignof(T)>::instance().give(p);
    }
    template <typename U> bool operator==(const RecyclingAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const RecyclingAllocator<U>&) const noexcept { return false; }
};

} // namespace vhl
