// Building one trace line: "<timestamp>,<thread id>,<priority>," and the caller's message.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vh_trace.h"

namespace vhtrace {

// A line is at most this many characters and its terminator before it enters the ring.
constexpr size_t kLineBufferSize = VH_TRACE_MAX_MESSAGE_LENGTH + 1;
static_assert(kLineBufferSize == 1152, "a trace line is at most 1151 characters");

// The part of the prefix that depends on the thread only: the text of "%4d,%2d,".
struct ThreadStamp {
    char text[32];
    size_t length;
};

ThreadStamp makeThreadStamp(int32_t threadId, int32_t priority);

// The calling thread's stamp, made on its first line and kept: the id and the priority
// of a thread are asked of the system once, not for every line.
const ThreadStamp& currentThreadStamp();

// Writes "%llu,%4d,%2d," (time stamp and thread stamp) to out, which holds at least
// kLineBufferSize bytes; returns the characters written.
size_t formatPrefix(char* out, uint64_t timestampNs, const ThreadStamp& stamp);

// Builds a whole line into out (kLineBufferSize bytes), the message cut to fit.
// Returns the line's length, or -1 when the message cannot be formatted.
long buildLine(char* out, uint64_t timestampNs, const char* format, va_list args);

} // namespace vhtrace
