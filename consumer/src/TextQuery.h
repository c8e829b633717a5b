// GenTL's two-pass text answers: the size first, then the text into a zero-filled buffer.
#pragma once

#include "GenTL.h"
#include "ProducerLimits.h"

#include <cstring>
#include <string>
#include <vector>

// query(buffer, &size) makes one producer call; check(status, pass) tests its status (pass 0 is the
// size query, pass 1 the text). The text ends at its first zero byte; a size of 0 gives the empty text.
// A size above kMaxProducerTextBytes is refused (OutOfRangeException) before any buffer is made.
template <class Query, class Check> std::string ReadGenTLText(Query query, Check check)
{
    size_t size = 0;
    GenTL::GC_ERROR status = query(nullptr, &size);
    check(status, 0);
    if (size == 0)
        return std::string();
    CheckProducerSize(size, kMaxProducerTextBytes, "a text", "ReadGenTLText");
    std::vector<char> buffer(size, '\0');
    status = query(buffer.data(), &size);
    check(status, 1);
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}
