// The kinds of I/O line: their texts (used in the editor's titles) and the name prefixes of their
// lines in the producer's port enumerations.
#pragma once

#include <QString>

namespace IoKind {
const QString& Ttl();   // "TTL"
const QString& Opto();  // "OPTO"
const QString& Rs422(); // "RS422"
const QString& Cc();    // "CC"

constexpr const char* kTtlIn = "ZNX_IO_TTLIN_CH";
constexpr const char* kTtlOut = "ZNX_IO_TTLOUT_CH";
constexpr const char* kOptoIn = "ZNX_IO_OPTOIN_CH";
constexpr const char* kOptoOut = "ZNX_IO_OPTOOUT_CH";
constexpr const char* kRs422In = "ZNX_IO_422IN_CH";
constexpr const char* kRs422Out = "ZNX_IO_422OUT_CH";
constexpr const char* kCcOut = "ZNX_IO_CCOUT_CH";
} // namespace IoKind
