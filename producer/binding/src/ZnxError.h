// The calling thread's last core-library error text and the error handlers that keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// While one lives, the calling thread's reports of one routine are also gathered here, in order (the
// handlers run on the thread whose core-library call reports). At most kMaxTexts are kept, the rest
// counted: a file of any size cannot make the list grow without bound. Collections nest; a report goes to
// the innermost one. Not copied.
class CZnxReportCollection {
public:
    static constexpr size_t kMaxTexts = 64;
    explicit CZnxReportCollection(std::string routine);
    ~CZnxReportCollection();
    CZnxReportCollection(const CZnxReportCollection&) = delete;
    CZnxReportCollection& operator=(const CZnxReportCollection&) = delete;

    const std::vector<std::string>& Texts() const { return m_texts; }
    size_t LeftOut() const { return m_leftOut; }
    // The calling thread's collection, if one lives.
    static CZnxReportCollection* ForCurrentThread();
    void Add(const char* pszFunction, const std::string& text);

private:
    std::string m_routine;
    CZnxReportCollection* m_outer;
    std::vector<std::string> m_texts;
    size_t m_leftOut = 0;
};

// The text of one core-library report, as the handlers keep it.
std::string ZnxErrorText(const char* pszFunction, uint32_t status, const char* pszDescription);
// Core-library error handlers: the first only records the text, the second also lets the
// library's default handler report it.
void ZnxErrorRecord(const char* pszFunction, uint32_t status, const char* pszDescription);
void ZnxErrorReport(const char* pszFunction, uint32_t status, const char* pszDescription);

// A report's text on one line for a message: line ends and other control characters become blanks, and a
// byte that is not part of valid UTF-8 (a damaged or binary file's, which a report may quote) becomes \xNN.
std::string ReadableReport(const std::string& text);

// message, a blank and the calling thread's last core-library text.
std::string WithLastZnxText(const std::string& message);
// Empties the calling thread's text before a call whose failure reports it: the core library
// reports some failures without any text, and these must not show an earlier call's.
void ClearLastZnxText();

} // namespace Client
} // namespace GenICam_GenTL
