// Narrow (byte) and wide text of paths and identifiers: UTF-8 with every stray byte kept.
#pragma once

#include <string>

// Decodes UTF-8; each byte that is not part of valid UTF-8 becomes U+DC00 + byte, so any byte
// string round-trips through NarrowText exactly.
std::wstring WideText(const std::string& narrow);
// Encodes UTF-8; U+DC80 to U+DCFF become the single bytes they stand for. Other surrogates and
// values beyond U+10FFFF, which no decoded text holds, become U+FFFD.
std::string NarrowText(const std::wstring& wide);
