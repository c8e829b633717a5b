// Test helpers: the message of the producer exception a call throws, the last error of the exports.
#pragma once

#include "TLVarnholt.h"
#include "VHLException.h"

#include <functional>
#include <string>

namespace tltest {

inline std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Varnholt::CVHLException& e) {
        return e.what();
    }
    return "(no exception)";
}

// The calling thread's last error text as GCGetLastError gives it.
inline std::string lastError()
{
    GenTL::GC_ERROR code = 0;
    char text[2048];
    size_t size = sizeof text;
    GenTL::GCGetLastError(&code, text, &size);
    return text;
}

} // namespace tltest
