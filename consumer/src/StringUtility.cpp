// Text tests, upper-casing, splitting, version words and PCIe information texts.
#include "StringUtility.h"

#include <cctype>
#include <cstdio>
#include <locale>

namespace {

// The test runs on each byte, with no early exit. Empty text gives true, so callers that need at
// least one digit must check for that themselves.
template <class Test> bool AllBytes(const std::string& text, Test test)
{
    const std::locale locale; // the program's global locale
    bool all = true;
    for (const char byte : text)
        all = test(static_cast<unsigned char>(byte), locale) && all;
    return all;
}

// Lane counts for the three-bit width code.
uint8_t Lanes(uint32_t code)
{
    static const uint8_t kLanes[8] = {0, 1, 2, 4, 8, 12, 16, 32};
    // The mask keeps the index within the eight entries, so callers may pass a shifted word with
    // higher bits still set.
    return kLanes[code & 7];
}

std::string PcieText(uint8_t lanes, uint8_t generation)
{
    return "x" + std::to_string(lanes) + " / Gen" + std::to_string(generation);
}

} // namespace

bool IsDecimalString(const std::string& text)
{
    return AllBytes(text, [](unsigned char c, const std::locale& l) { return std::isdigit(char(c), l); });
}

bool IsHexString(const std::string& text)
{
    return AllBytes(text, [](unsigned char c, const std::locale& l) { return std::isxdigit(char(c), l); });
}

std::string ToUpper(const std::string& text)
{
    std::string upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& byte : upper)
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    return upper;
}

// Appends to tokens without clearing it. Runs of delimiters count as one and yield no empty
// tokens: "a,,b" split at "," gives "a" and "b".
void Split(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters)
{
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
}

std::string VersionToString(uint32_t version, bool hex)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (version >> shift) & 0xFF;
        // Room for the longest part, "255", and its terminator.
        char digits[4];
        std::snprintf(digits, sizeof digits, hex ? "%x" : "%u", part);
        if (!text.empty())
            text += '.';
        text += digits;
    }
    return text;
}

uint8_t PcieOperatingGeneration(uint32_t info)
{
    return info & 3;
}
uint8_t PcieOperatingWidth(uint32_t info)
{
    // The width code is in bits 2 to 4, above the generation: 0x0E gives generation 2 and code 3,
    // so "x4 / Gen2".
    return Lanes(info >> 2);
}
uint8_t PcieCapabilityGeneration(uint32_t info)
{
    return (info >> 8) & 3;
}
uint8_t PcieCapabilityWidth(uint32_t info)
{
    // The capability fields repeat that layout eight bits higher: 0x1300 gives generation 3 and
    // code 4, so "x8 / Gen3".
    return Lanes(info >> 10);
}

std::string PcieOperatingText(uint32_t info)
{
    return PcieText(PcieOperatingWidth(info), PcieOperatingGeneration(info));
}

std::string PcieCapabilityText(uint32_t info)
{
    return PcieText(PcieCapabilityWidth(info), PcieCapabilityGeneration(info));
}

std::string PcieInterfaceTypeText()
{
    return "PCIe";
}
