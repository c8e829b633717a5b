// The calling thread's last error: the outcome of its last GenTL call, as GCGetLastError tells it.
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GenICam_GenTL {
namespace Client {

// One per thread, thread-local: it ends with its thread and a new thread starts empty.
class CTLIError {
public:
    // Null once the calling thread's record has been destroyed. On the main thread that happens
    // at exit before static objects are destroyed, and a consumer may still call exports from
    // their destructors (a GCCloseLib in a singleton's destructor); such calls record nothing.
    static CTLIError* ForCurrentThread();

    // Replaces the outcome: message, GenTL status and the recording export's qualified name (scope
    // and name joined). The texts are copied into the record's own strings, which keep their storage:
    // an export that succeeds call after call allocates nothing for its outcome.
    void Set(std::string_view message, int32_t code, std::string_view scope, std::string_view name = {});
    // The message, a blank and the export's plain name in square brackets, copied out with its NUL
    // when a buffer is given; the size becomes the text's length plus 1 and the code the status.
    void GetErrTxt(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) const;

    const std::string& Message() const { return m_message; }
    int32_t Code() const { return m_code; }

private:
    std::string m_message;
    int32_t m_code = 0;
    std::string m_function;
};

} // namespace Client
} // namespace GenICam_GenTL
