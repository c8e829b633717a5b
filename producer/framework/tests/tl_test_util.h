// Test helper: the message of the producer exception a call throws.
#pragma once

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

} // namespace tltest
