// Memory allocation with status results.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "vhl_internal.h"
#include "vhl_os.h"

namespace {

// Allocation failures are rare enough that tests need to force them.
std::atomic<int> g_failAfter{-1};

// Counts g_failAfter down by one per call; the call that finds 0 fails and leaves -1, so the
// failure fires once. After failAllocationAfter(2), two allocations pass and the third fails.
bool forcedFailure()
{
    int current = g_failAfter.load();
    while (current >= 0) {
        // A failed exchange reloads current, so threads allocating at once each take a different
        // step and only one of them sees 0.
        if (g_failAfter.compare_exchange_weak(current, current - 1))
            return current == 0;
    }
    return false;
}

ZnxStatus allocate(void** out, size_t size, bool zero)
{
    if (out == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *out = nullptr;
    if (size == 0)
        return ZNX_STATUS_BAD_PARAMETER;
    // Calls refused above for a bad parameter do not use up a step of the countdown.
    if (forcedFailure())
        return ZNX_STATUS_NO_MEMORY;
    void* block = zero ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr)
        return ZNX_STATUS_NO_MEMORY;
    *out = block;
    return ZNX_STATUS_OK;
}

} // namespace

namespace vhl::testhooks {
void failAllocationAfter(int skip)
{
    g_failAfter.store(skip < 0 ? -1 : skip);
}
} // namespace vhl::testhooks

extern "C" {

ZnxStatus VHL_Malloc(void** ppv, size_t size)
{
    return allocate(ppv, size, false);
}

ZnxStatus VHL_Calloc(void** ppv, size_t size)
{
    return allocate(ppv, size, true);
}

ZnxStatus VHL_Free(void** ppv)
{
    if (ppv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // free ignores NULL, so freeing the same variable twice is harmless once it is cleared below.
    std::free(*ppv);
    *ppv = nullptr;
    return ZNX_STATUS_OK;
}

} // extern "C"
