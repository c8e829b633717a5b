// Exception of the trace RPC libraries.
#include "trace_rpc_error.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps an exception's message in a malloc'd copy that each object owns and frees. A null message
// is copied as empty text, and a failed allocation leaves a null pointer that what() also presents
// as empty text.
char* CopyText(const char* text)
{
    if (!text)
        text = "";
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

CTraceRpcError::CTraceRpcError(const char* message) : message_(CopyText(message)) {}

CTraceRpcError::CTraceRpcError(const CTraceRpcError& other) : message_(CopyText(other.message_)) {}

CTraceRpcError& CTraceRpcError::operator=(const CTraceRpcError& other)
{
    if (this != &other) {
        // Copied before the old text is freed.
        char* copy = CopyText(other.message_);
        std::free(message_);
        message_ = copy;
    }
    return *this;
}

CTraceRpcError::~CTraceRpcError()
{
    std::free(message_);
}

const char* CTraceRpcError::what() const
{
    return message_ ? message_ : "";
}
