// Vector rows of the busiest conversions; each converts a leading part of a line and says how many pixels.
#pragma once

#include <cstdint>

namespace krt {

enum class SimdRow {
    Swap24,        // RGB24 <-> BGR24
    Rgb24ToBgrx32, // also BGR24 -> RGBX32 order reversed: see the callers
    Rgb24ToRgbx32,
    Bgrx32ToRgb24, // also RGBX32 -> BGR24
    Rgbx32ToRgb24, // also BGRX32 -> BGR24
    Grey8To24,
    Rgb24ToGrey,
    Bgr24ToGrey,
    Rgb24To565,
    Bgr24To565,
    Yuv422ToRgb24,
    Yuv422ToBgr24,
    Yuv422ToBgrx32, // the fourth byte of each pixel kept
};

// Converts the first pixels of a line of width pixels and returns how many (0 without vector support);
// the caller converts the rest with the scalar rule.
uint32_t simdRow(SimdRow kind, const uint8_t* in, uint8_t* out, uint32_t width);

} // namespace krt
