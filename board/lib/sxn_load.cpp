// Load and unload steps of a board library: the global lock and the driver board table.
#include "sxn_channel.h"
#include "sxn_entry.h"

namespace {

__attribute__((constructor)) void SxnProcessAttach()
{
    // A failed attach leaves the library loaded but every open fails cleanly (no global lock).
    (void)SXN_GlobalInit();
}

__attribute__((destructor)) void SxnProcessDetach()
{
    (void)SXN_GlobalFini();
}

} // namespace
