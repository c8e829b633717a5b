// The calling thread's last core-library error text and the error handlers that keep it.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Thread-local: a new thread starts empty and never sees a dead thread's text.
class CZnxError {
public:
    static CZnxError& ForCurrentThread();
    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

private:
    std::string m_text;
};

// The text of one core-library report, as the handlers keep it.
std::string ZnxErrorText(const char* pszFunction, uint32_t status, const char* pszDescription);
// Core-library error handlers: the first only records the text, the second also lets the
// library's default handler report it.
void ZnxErrorRecord(const char* pszFunction, uint32_t status, const char* pszDescription);
void ZnxErrorReport(const char* pszFunction, uint32_t status, const char* pszDescription);

// message, a blank and the calling thread's last core-library text.
std::string WithLastZnxText(const std::string& message);

} // namespace Client
} // namespace GenICam_GenTL
