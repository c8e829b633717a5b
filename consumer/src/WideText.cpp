// UTF-8 decoding and encoding that keeps every byte of a path: stray bytes travel as U+DC80..U+DCFF.
#include "WideText.h"

namespace {

// WideText steps through the bytes with ValidSequence, turning a valid sequence into one wide
// character and a byte outside one into kEscapeBase plus its value; NarrowText takes that back, or
// uses Encode. Bytes below 0x80 are valid by themselves, so an escaped byte is at least 0x80.
// Decoding refuses surrogates, so an escape cannot be mistaken for real text: a lone 0xE9 becomes
// U+DCE9 and returns as 0xE9.
constexpr wchar_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at text[i], 0 when the bytes there are not one.
size_t ValidSequence(const std::string& text, size_t i, char32_t& value)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    char32_t min;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because they could only spell values below 0x80.
        length = 2, min = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop reads on; a sequence cut off by the text's end is escaped byte by
    // byte.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

void Encode(char32_t value, std::string& out)
{
    if (value < 0x80) {
        out += char(value);
    } else if (value < 0x800) {
        out += char(0xC0 | (value >> 6));
        out += char(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += char(0xE0 | (value >> 12));
        out += char(0x80 | ((value >> 6) & 0x3F));
        out += char(0x80 | (value & 0x3F));
    } else {
        out += char(0xF0 | (value >> 18));
        out += char(0x80 | ((value >> 12) & 0x3F));
        out += char(0x80 | ((value >> 6) & 0x3F));
        out += char(0x80 | (value & 0x3F));
    }
}

} // namespace

std::wstring WideText(const std::string& narrow)
{
    std::wstring wide;
    wide.reserve(narrow.size());
    for (size_t i = 0; i < narrow.size();) {
        char32_t value = 0;
        const size_t length = ValidSequence(narrow, i, value);
        if (length == 0) {
            wide += wchar_t(kEscapeBase + static_cast<unsigned char>(narrow[i]));
            // Only one byte is skipped, so a valid sequence right after a stray byte is still
            // decoded.
            ++i;
        } else {
            wide += wchar_t(value);
            i += length;
        }
    }
    return wide;
}

std::string NarrowText(const std::wstring& wide)
{
    std::string narrow;
    narrow.reserve(wide.size());
    for (const wchar_t c : wide) {
        const auto value = static_cast<char32_t>(c);
        // Starts at 0xDC80: U+DC41 is no escape and becomes U+FFFD, not the letter A.
        if (value >= 0xDC80 && value <= 0xDCFF)
            narrow += char(value - kEscapeBase);
        else if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            Encode(0xFFFD, narrow);
        else
            Encode(value, narrow);
    }
    return narrow;
}
