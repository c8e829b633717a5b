// How often a test repeats a round that it repeats only for confidence (a race that shows in some
// rounds, not in every one). Every row and what it proves stays in every build; only the count
// changes. The sanitizers' instrumentation already widens the windows such rounds look for, and
// the 32-bit build may run under an emulator, so those builds repeat fewer rounds. Anyone changing
// the code under such a test runs the full count in any build with VH_FULL_ROUNDS=1 in the
// environment (see the README, "Full rounds").
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_ROUNDS_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_ROUNDS_INSTRUMENTED 1
#endif
#endif
#if !defined(VH_ROUNDS_INSTRUMENTED) && defined(__i386__)
#define VH_ROUNDS_INSTRUMENTED 1
#endif

namespace vhtest {

// True when VH_FULL_ROUNDS asks for every round whatever the build.
inline bool fullRoundsRequested()
{
    const char* value = std::getenv("VH_FULL_ROUNDS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// `full` in the optimised 64-bit build or when VH_FULL_ROUNDS is set; else `instrumented`
// (at least 1).
inline int confidenceRounds(int full, [[maybe_unused]] int instrumented)
{
    static_cast<void>(instrumented); // unused where every build runs the full count
#ifdef VH_ROUNDS_INSTRUMENTED
    if (!fullRoundsRequested())
        return instrumented < 1 ? 1 : instrumented;
#endif
    return full;
}

} // namespace vhtest
