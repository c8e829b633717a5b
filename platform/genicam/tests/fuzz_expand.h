// Lets a fuzz input of a few bytes stand for a large one (long formulas, deep chains, many nodes),
// which the fuzzer's small inputs never reach otherwise.
#pragma once

#include <cstdlib>
#include <string>

namespace genicam_fuzz {

// An input of the form  head \x01 unit \x01 count \x01 tail  stands for the head, `count` copies of
// the unit and the tail (count in decimal, at most a million; the whole at most maxBytes, fewer
// copies when it would be longer). In each copy \x02 becomes the copy's number and \x03 the next
// one, so that copy i can name copy i + 1. Any other input stands for itself.
inline std::string Expand(const std::string& input, size_t maxBytes)
{
    const size_t a = input.find('\x01');
    const size_t b = a == std::string::npos ? a : input.find('\x01', a + 1);
    const size_t c = b == std::string::npos ? b : input.find('\x01', b + 1);
    if (c == std::string::npos || c - b - 1 > 7)
        return input;
    const std::string head = input.substr(0, a), unit = input.substr(a + 1, b - a - 1),
                      tail = input.substr(c + 1);
    size_t count = std::strtoul(input.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
    if (count > 1000000)
        count = 1000000;
    std::string out = head;
    for (size_t i = 0; i < count && out.size() + unit.size() + tail.size() <= maxBytes; ++i)
        for (char ch : unit) {
            if (ch == '\x02')
                out += std::to_string(i);
            else if (ch == '\x03')
                out += std::to_string(i + 1);
            else
                out += ch;
        }
    return out + tail;
}

} // namespace genicam_fuzz
