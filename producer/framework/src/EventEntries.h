// Entries of the queued event objects and the layouts of their event data.
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Error event: code (signed 32-bit) then the message and its NUL.
struct CErrorEventEntry {
    static constexpr uint32_t kEventType = 0;    // EVENT_ERROR
    static constexpr size_t kSizeMax = 2048;     // EVENT_SIZE_MAX
    static constexpr size_t kDataSizeMax = 2043; // EVENT_INFO_DATA_SIZE_MAX
    static constexpr size_t kSizeWithoutBuffer = 2043;
    static constexpr size_t kSmallestBuffer = 2043;

    int32_t code = 0;
    std::string message;

    void ToBuf(void* pBuffer, size_t* piSize) const;
    static void GetDataInfo(const void* pIn, size_t inSize, int32_t cmd, INFO_DATATYPE* piType, void* pOut,
                            size_t* piOutSize);
};

// Module event: the event identifier (unsigned 32-bit), which is also its data.
struct CModuleEventEntry {
    static constexpr uint32_t kEventType = 1001; // the first custom event type
    static constexpr size_t kSizeMax = 4;
    static constexpr size_t kDataSizeMax = 4;
    static constexpr size_t kSizeWithoutBuffer = 0;
    static constexpr size_t kSmallestBuffer = 0;

    uint32_t id = 0;

    void ToBuf(void* pBuffer, size_t* piSize) const;
    static void GetDataInfo(const void* pIn, size_t inSize, int32_t cmd, INFO_DATATYPE* piType, void* pOut,
                            size_t* piOutSize);
};

} // namespace Client
} // namespace GenICam_GenTL
