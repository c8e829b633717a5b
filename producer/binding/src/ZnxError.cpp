// CZnxError and the core library's error handlers.
#include "ZnxError.h"

#include "FormatString.h"
#include "znx.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace GenICam_GenTL {
namespace Client {

// Keeps each thread's last core-library error text and lets a caller gather the reports of one
// routine. The library's handlers, ZnxErrorRecord and ZnxErrorReport, store the text made by
// ZnxErrorText in the thread's CZnxError and offer it to the innermost CZnxReportCollection. Code
// that clears the text before a call can append it to its own message afterwards with
// WithLastZnxText. ReadableReport stands apart from this path and only reshapes a text for
// display.
CZnxError& CZnxError::ForCurrentThread()
{
    thread_local CZnxError error;
    return error;
}

void CZnxError::SetText(const std::string& text)
{
    // No terminator is stored, so m_length alone marks the end. A text of 3000 bytes keeps its
    // first 2048.
    m_length = std::min(text.size(), kCapacity);
    std::memcpy(m_text, text.data(), m_length);
}

namespace {

// A plain pointer, which has nothing to destroy at thread exit (see CZnxError).
thread_local CZnxReportCollection* t_collection = nullptr;

} // namespace

CZnxReportCollection::CZnxReportCollection(std::string routine)
    : m_routine(std::move(routine)), m_outer(t_collection)
{
    // m_outer has already saved the previous collection in the initialiser list; the destructor
    // puts it back. Collections must therefore end in reverse order, on the thread that made them.
    t_collection = this;
}

CZnxReportCollection::~CZnxReportCollection()
{
    t_collection = m_outer;
}

CZnxReportCollection* CZnxReportCollection::ForCurrentThread()
{
    return t_collection;
}

void CZnxReportCollection::Add(const char* pszFunction, const std::string& text)
{
    // Reports of other routines, or without a name, are ignored and not counted as left out.
    if (pszFunction == nullptr || m_routine != pszFunction)
        return;
    try {
        if (m_texts.size() < kMaxTexts) {
            m_texts.push_back(text);
            return;
        }
    } catch (...) {
        // A report that cannot be kept is counted; nothing may leave a handler the core library calls.
    }
    // Reached when the list is full or the push failed: of 70 matching reports 64 are kept and 6
    // counted.
    ++m_leftOut;
}

std::string ZnxErrorText(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    std::string text = pszDescription ? pszDescription : "No description of error provided by ZNX library.";
    // "Bad value" from ZNX_Open with status 0x1F becomes "Bad value (ZNX_Open returned error code
    // 0x1f)". Without a routine name the code is left out too.
    if (pszFunction != nullptr)
        text +=
            std::string(" (") + pszFunction + " returned error code 0x" + FormatString("%x", status) + ")";
    return text;
}

void ZnxErrorRecord(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    const std::string text = ZnxErrorText(pszFunction, status, pszDescription);
    CZnxError::ForCurrentThread().SetText(text);
    if (CZnxReportCollection* collection = CZnxReportCollection::ForCurrentThread())
        collection->Add(pszFunction, text);
}

void ZnxErrorReport(const char* pszFunction, uint32_t status, const char* pszDescription)
{
    ZNX_ErrHandlerDefault(pszFunction, status, pszDescription);
    ZnxErrorRecord(pszFunction, status, pszDescription);
}

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // Leads 0xC0 and 0xC1 could only start overlong forms and are refused. The narrowed
    // second-byte ranges below exclude overlong forms after 0xE0 and 0xF0, surrogates after 0xED
    // and values above U+10FFFF after 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off at the end of the text is refused before
    // byte(i + 1) is read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = i + 2; k < i + length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string ReadableReport(const std::string& text)
{
    std::string readable;
    readable.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            readable += ' ';
            ++i;
        } else if (byte < 0x80) {
            readable += text[i++];
        } else if (const size_t length = Utf8Length(text, i)) {
            readable.append(text, i, length);
            i += length;
        } else {
            // Only this one byte is consumed, and the next is judged afresh: 0xC3 followed by "("
            // gives "\xC3(".
            readable += FormatString("\\x%02X", byte);
            ++i;
        }
    }
    return readable;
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
