// CTLIError: per-thread last error and the text GCGetLastError hands out.
#include "TLIError.h"

#include "TLErrors.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Trivially destructible, so it can still be read after the thread's other records are gone.
thread_local bool t_recordEnded = false;

struct ThreadRecord {
    CTLIError error;
    ~ThreadRecord() { t_recordEnded = true; }
};

} // namespace

CTLIError* CTLIError::ForCurrentThread()
{
    if (t_recordEnded)
        return nullptr;
    thread_local ThreadRecord record;
    return &record.error;
}

void CTLIError::Set(std::string_view message, int32_t code, std::string_view scope, std::string_view name)
{
    m_message.assign(message);
    m_code = code;
    m_function.assign(scope).append(name);
}

void CTLIError::GetErrTxt(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) const
{
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CTLIError::GetErrTxt", "Null pointer for size of error string.");
    const size_t colon = m_function.rfind("::");
    const std::string name = colon == std::string::npos ? m_function : m_function.substr(colon + 2);
    const std::string text = m_message + " [" + name + "]";
    const size_t needed = text.size() + 1;
    if (sErrText != nullptr) {
        if (*piSize < needed)
            TL_THROW(invalidbuffer_error, "CTLIError::GetErrTxt",
                     "Size of buffer is too small to contain error messsage.");
        std::memcpy(sErrText, text.c_str(), needed);
    }
    *piSize = needed;
    if (piErrorCode != nullptr)
        *piErrorCode = m_code;
}

} // namespace Client
} // namespace GenICam_GenTL
