// Text tests, upper-casing, splitting, version words and PCIe information texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when every byte is a decimal digit of the global locale; the empty text is true.
bool IsDecimalString(const std::string& text);
// True when every byte is a hexadecimal digit of the global locale; the empty text is true.
bool IsHexString(const std::string& text);
// A copy with every byte upper-cased by the C library.
std::string ToUpper(const std::string& text);
// Appends the maximal runs of bytes none of which is in the delimiter set; never an empty token.
void Split(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters);
// The four bytes, most significant first, joined by ".", in lower-case hexadecimal or in decimal.
std::string VersionToString(uint32_t version, bool hex);

// The PCIe information word: bits 0-1 operating generation, 2-4 operating width code,
// 8-9 capability generation, 10-12 capability width code.
uint8_t PcieOperatingGeneration(uint32_t info);
uint8_t PcieOperatingWidth(uint32_t info);
uint8_t PcieCapabilityGeneration(uint32_t info);
uint8_t PcieCapabilityWidth(uint32_t info);
// "x<lanes> / Gen<generation>".
std::string PcieOperatingText(uint32_t info);
std::string PcieCapabilityText(uint32_t info);
std::string PcieInterfaceTypeText();
