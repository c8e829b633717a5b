// Copy-out and data-information answers of the error and module event entries.
#include "EventEntries.h"

#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

void CErrorEventEntry::ToBuf(void* pBuffer, size_t* piSize) const
{
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CErrorEventEntry::ToBuf", "Invalid buffer");
    const size_t needed = message.size() + 5;
    if (*piSize < needed)
        TL_THROW(invalidparameter_error, "CErrorEventEntry::ToBuf", "Invalid buffer Size");
    auto* out = static_cast<uint8_t*>(pBuffer);
    std::memcpy(out, &code, 4);
    std::memcpy(out + 4, message.c_str(), message.size() + 1);
    *piSize = needed;
}

void CErrorEventEntry::GetDataInfo(const void* pIn, size_t inSize, int32_t cmd, INFO_DATATYPE* piType,
                                   void* pOut, size_t* piOutSize)
{
    const auto* in = static_cast<const uint8_t*>(pIn);
    int32_t code = 0;
    if (inSize >= 4)
        std::memcpy(&code, in, 4);
    switch (cmd) {
    case EVENT_DATA_ID:
        SetReturnParam(pOut, piOutSize, piType, code);
        return;
    case EVENT_DATA_VALUE: {
        // The bytes after the code, as many as the given size covers (the NUL when it does).
        const size_t count = inSize > 4 ? inSize - 4 : 0;
        SetReturnParam(pOut, piOutSize, piType, INFO_DATATYPE_STRING, in + 4, count);
        return;
    }
    case EVENT_DATA_NUMID:
        SetReturnParam(pOut, piOutSize, piType, static_cast<uint64_t>(static_cast<uint32_t>(code)));
        return;
    default:
        TL_THROW(invalidparameter_error, "CEventError::GetDataInfo", "Invalid Event Data Info ID.");
    }
}

void CModuleEventEntry::ToBuf(void* pBuffer, size_t* piSize) const
{
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CModuleEventEntry::ToBuf", "Invalid buffer");
    if (*piSize < 4)
        TL_THROW(invalidparameter_error, "CModuleEventEntry::ToBuf", "Invalid buffer Size");
    std::memcpy(pBuffer, &id, 4);
    *piSize = 4;
}

void CModuleEventEntry::GetDataInfo(const void* pIn, size_t inSize, int32_t cmd, INFO_DATATYPE* piType,
                                    void* pOut, size_t* piOutSize)
{
    if (pIn == nullptr)
        TL_THROW(nodata_error, "CEventModule::GetDataInfo", "Null pointer for buffer.");
    if (inSize == 0)
        TL_THROW(invalidparameter_error, "CEventModule::GetDataInfo", "Null pointer for size.");
    int32_t id = 0;
    std::memcpy(&id, pIn, std::min<size_t>(inSize, 4));
    switch (cmd) {
    case EVENT_DATA_ID:
        // As GenApi names an event: the identifier in lower-case hexadecimal, no prefix.
        SetReturnParam(pOut, piOutSize, piType, FormatString("%x", static_cast<unsigned>(id)));
        return;
    case EVENT_DATA_VALUE: {
        // The event's data is its identifier: each event's data feature reads four bytes at address
        // 0 of its port, and they must lie inside what the event carried.
        const uint32_t data = static_cast<uint32_t>(id);
        SetReturnParam(pOut, piOutSize, piType, INFO_DATATYPE_BUFFER, &data, sizeof data);
        return;
    }
    case EVENT_DATA_NUMID:
        SetReturnParam(pOut, piOutSize, piType, static_cast<uint64_t>(static_cast<uint32_t>(id)));
        return;
    default:
        TL_THROW(invalidparameter_error, "CEventModule::GetDataInfo", "Invalid Event Data Info ID.");
    }
}

} // namespace Client
} // namespace GenICam_GenTL
