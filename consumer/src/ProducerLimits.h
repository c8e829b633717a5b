// How much of a producer's answers the consumer takes: a producer is outside code, and a count or a
// size it reports must not make a caller loop or allocate without end.
#pragma once

#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

// No frame grabber presents more interfaces, devices or streams than this in one list; a producer
// that reports more is refused rather than asked about billions of entries.
constexpr uint32_t kMaxProducerListCount = 1024;
// Identifiers, names and versions are short texts; a producer that reports a larger size is refused.
constexpr size_t kMaxProducerTextBytes = 64 * 1024;
// An error or module event's data (an error code with its text, an event id with its data) is as
// short; a producer that reports a larger event size is refused.
constexpr uint64_t kMaxProducerEventBytes = 64 * 1024;

// Refuses a list count above the limit (OutOfRangeException under the caller's function name).
inline void CheckProducerListCount(uint32_t count, const char* what, const char* function)
{
    if (count > kMaxProducerListCount)
        VHL_THROW_AT(OutOfRangeException, function,
                     "The producer reports " + std::to_string(count) + " " + what + "; at most " +
                         std::to_string(kMaxProducerListCount) + " are read.");
}

// Refuses a size above the limit (OutOfRangeException under the caller's function name), before
// anything of that size is made: `what` names it ("a text", "a URL", ...).
inline void CheckProducerSize(uint64_t size, uint64_t limit, const char* what, const char* function)
{
    if (size > limit)
        VHL_THROW_AT(OutOfRangeException, function,
                     std::string("The producer reports ") + what + " of " + std::to_string(size) +
                         " bytes; at most " + std::to_string(limit) + " are read.");
}

// A buffer or payload size the producer reports, as this process holds sizes: refused (OutOfRangeException
// under the caller's function name) where it does not fit (a 32-bit process), where it would wrap into
// a small size that every later judgement and allocation would take for the real one.
inline size_t ProducerBufferSize(uint64_t size, const char* what, const char* function)
{
    if (size > std::numeric_limits<size_t>::max())
        VHL_THROW_AT(OutOfRangeException, function,
                     std::string("The producer reports ") + what + " of " + std::to_string(size) +
                         " bytes; a process of this width holds at most " +
                         std::to_string(std::numeric_limits<size_t>::max()) + ".");
    return static_cast<size_t>(size);
}
