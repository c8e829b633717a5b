// Load of the producer file: what DllMain's process attach does, as an ELF constructor.
#include "ModuleFile.h"
#include "dva.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

// The producer's full path, resolved once; the board table of the driver-access layer.
__attribute__((constructor)) void ProducerAttach()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProducerAttach), &info) != 0 && info.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        GenICam_GenTL::Client::SetModulePath(
            realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname));
    }
    DVA_BoardTableInit();
}

} // namespace
