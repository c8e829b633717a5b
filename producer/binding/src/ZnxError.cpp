// CZnxError and the core library's error handlers.
#include "ZnxError.h"

#include "FormatString.h"
#include "znx.h"

#include <algorithm>
#include <cstring>

namespace GenICam_GenTL {
namespace Client {

CZnxError& CZnxError::ForCurrentThread()
{
    thread_local CZnxError error;
    return error;
}

void CZnxError::SetText(const std::string& text)
{
    m_length = std::min(text.size(), kCapacity);
    std::memcpy(m_text, text.data(), m_length);
}

std::string ZnxErrorText(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    std::string text = pszDescription ? pszDescription : "No description of error provided by ZNX library.";
    if (pszFunction != nullptr)
        text +=
            std::string(" (") + pszFunction + " returned error code 0x" + FormatString("%x", status) + ")";
    return text;
}

void ZnxErrorRecord(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    CZnxError::ForCurrentThread().SetText(ZnxErrorText(pszFunction, status, pszDescription));
}

void ZnxErrorReport(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    ZNX_ErrHandlerDefault(pszFunction, status, pszDescription);
    ZnxErrorRecord(pszFunction, status, pszDescription);
}

std::string WithLastZnxText(const std::string& message)
{
    return message + " " + CZnxError::ForCurrentThread().Text();
}

void ClearLastZnxText()
{
    CZnxError::ForCurrentThread().Clear();
}

} // namespace Client
} // namespace GenICam_GenTL
