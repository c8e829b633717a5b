// Whether bytes are UTF-8 text: shared by the library and the server that names files in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vhtrace {

// The length of the UTF-8 character at text[at], or 0 where none starts: over-long forms,
// surrogates and values past U+10FFFF are none, as JSON text carries only Unicode characters.
inline size_t Utf8CharacterLength(const std::string& text, size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t value;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

inline bool IsUtf8Text(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8CharacterLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// The text with every byte that is not part of a UTF-8 character shown as "\xNN", so that a
// message can name a path of other bytes and the user can still tell which it is.
inline std::string ShownAsUtf8(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8CharacterLength(text, i);
        if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
            shown += escaped;
            ++i;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

} // namespace vhtrace
