// The layer's programming-error check: throws the text "<file>(<line>) : ensure: "<cond>" failed".
#pragma once

#include <string>

namespace regkey {

[[noreturn]] void EnsureFailed(const char* file, int line, const char* condition);

} // namespace regkey

#define REGKEY_ENSURE(cond)                                                                                  \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::regkey::EnsureFailed(__FILE__, __LINE__, #cond);                                               \
    } while (0)
