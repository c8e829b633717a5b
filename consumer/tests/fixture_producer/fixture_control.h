// The fixture producer's test-only control entry: which status each function answers, the calling
// thread's last error, and how often the library was initialised and closed.
#pragma once

#include "GenTL.h"

#include <cstddef>
#include <cstdint>

struct FixtureControl {
    // Every function answers GC_ERR_SUCCESS again; last errors and counters are cleared.
    void (*Reset)();
    // The status a function answers from now on; false for a name that is not a GenTL function.
    bool (*SetStatus)(const char* function, GenTL::GC_ERROR status);
    // The calling thread's last error: its code, its text bytes (any size, zeros allowed) and the
    // size GCGetLastError reports when asked with no buffer.
    void (*SetLastError)(GenTL::GC_ERROR code, const char* text, size_t length, size_t reportedSize);
    uint32_t (*InitLibCalls)();
    uint32_t (*CloseLibCalls)();
    // A buffer that DSGetBufferInfo describes (size 640 x 480, frame id 0, Mono8).
    GenTL::BUFFER_HANDLE (*Buffer)();
};

#define FIXTURE_CONTROL_ENTRY "GenTLFixtureControl"
using FixtureControlEntry = const FixtureControl* (*)();
