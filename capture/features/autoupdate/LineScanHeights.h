// The grabber heights a line-scan camera gets, and the guarded write of a grabber target.
#pragma once

#include <GenApi/GenApi.h>

// A line-scan camera is acquired as frames of 512 lines out of a 32768-line incoming window.
constexpr int64_t kLineScanIncomingHeight = 32768;
constexpr int64_t kLineScanHeight = 512;

// Writes the value when the target is set and writable; skips it silently otherwise.
template <class Pointer, class Value> void WriteIfWritable(const Pointer& target, const Value& value)
{
    if (GenApi::IsWritable(target))
        *target = value;
}
