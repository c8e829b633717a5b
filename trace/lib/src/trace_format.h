// printf-style formatting of trace messages, fast for the conversions trace lines use.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vhtrace {

// Decimal digits of value, written backwards to end in pairs; answers where they start.
inline char* decimalDigits(uint64_t value, char* end)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (value >= 10) {
        const unsigned pair = static_cast<unsigned>(value) * 2;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return p;
}

// Same contract and output as std::vsnprintf: writes at most size - 1 characters and a
// terminator (size > 0), answers the length the whole text would have, or -1.
// Integers, characters, texts, pointers and "%%" are formatted here; anything else
// (floating point, wide characters, positional arguments, a NULL text...) is handed to
// std::vsnprintf whole, so the result is always the C library's.
int formatMessage(char* out, size_t size, const char* format, va_list args);

} // namespace vhtrace
