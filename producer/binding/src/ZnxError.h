// The calling thread's last core-library error text and the error handlers that keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Thread-local: a new thread starts empty and never sees a dead thread's text. The text is kept
// in a fixed array, which has nothing to destroy: a consumer may still call into the producer from
// a static object's destructor at exit, after the main thread's other thread-local objects are gone.
class CZnxError {
public:
    static CZnxError& ForCurrentThread();
    std::string Text() const { return std::string(m_text, m_length); }
    // Texts longer than the array keep their beginning.
    void SetText(const std::string& text);
    void Clear() { m_length = 0; }

private:
    static constexpr size_t kCapacity = 2048;
    char m_text[kCapacity];
    size_t m_length = 0;
};

// The text of one core-library report, as the handlers keep it.
std::string ZnxErrorText(const char* pszFunction, uint32_t status, const char* pszDescription);
// Core-library error handlers: the first only records the text, the second also lets the
// library's default handler report it.
void ZnxErrorRecord(const char* pszFunction, uint32_t status, const char* pszDescription);
void ZnxErrorReport(const char* pszFunction, uint32_t status, const char* pszDescription);

// message, a blank and the calling thread's last core-library text.
std::string WithLastZnxText(const std::string& message);
// Empties the calling thread's text before a call whose failure reports it: the core library
// reports some failures without any text, and these must not show an earlier call's.
void ClearLastZnxText();

} // namespace Client
} // namespace GenICam_GenTL
