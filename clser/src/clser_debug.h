// Debug lines of the Camera Link serial library: one line on standard error per message,
// shown when the exported flag word and the calling function's bit have a bit in common.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clser {

// Caption that heads every debug line.
constexpr const char* kDebugCaption = "Zarnic CameraLink Interface";
// Longest debug text, terminator included; longer texts are cut.
constexpr size_t kDebugTextSize = 256;

bool debugEnabled(uint32_t bit);

// Formats the text (cut to kDebugTextSize) and writes it when `bit` is enabled.
void debugText(uint32_t bit, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes of one transfer as "[label:count]" and at most 16 bytes as "%02x ", closed with "]".
// `count` is the number of bytes moved, `valid` how many of them may be read from `data`.
void debugDump(uint32_t bit, const char* label, const void* data, uint32_t count, uint32_t valid);

} // namespace clser
