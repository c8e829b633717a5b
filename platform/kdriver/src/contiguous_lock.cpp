// Test hook of the virtual board: host memory locked at consecutive "physical" pages, as a
// driver's contiguous allocation would give it, so one physical address covers a block of pages.
#include "machine.h"
#include "vh_virtual_board.h"

namespace vhkd::vboard {

bool lockContiguous(const void* address, size_t length, uint64_t& physical)
{
    return detail::Machine::instance().memory().lockContiguous(reinterpret_cast<uint64_t>(address), length,
                                                               physical) == status::Success;
}

bool unlockContiguous(const void* address, size_t length)
{
    return detail::Machine::instance().memory().unlock(reinterpret_cast<uint64_t>(address), length) ==
           status::Success;
}

} // namespace vhkd::vboard
