// Library state and the two checks that nearly every export runs first.
#include "LibraryState.h"

#include "TL.h"
#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

LibraryState& Library()
{
    // Never destroyed: a consumer may close the library from a static object's destructor at exit,
    // which can run after this library's own static objects are gone.
    static LibraryState& state = *new LibraryState;
    return state;
}

void ThrowIfLibraryNotInitialised()
{
    if (Library().initialised == 0)
        TL_THROW(notinitialized_error, "ThrowIfLibraryNotInitialised",
                 "GenTL Producer is not initialized. Call GCInitLib() first.");
}

std::shared_ptr<CTL> ThrowIfTLNotOpened()
{
    LibraryState& lib = Library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.system)
        TL_THROW(invalidhandle_error, "ThrowIfTLNotOpened",
                 "No valid TL handle. Create one with TLOpen() first.");
    return lib.system;
}

} // namespace Client
} // namespace GenICam_GenTL
