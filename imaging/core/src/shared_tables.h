// The process-wide tables the library builds on first use and releases with its shared tables.
#pragma once

#include <cstdint>

namespace krt {

// UV-to-hue table of the chroma key: 65536 hues indexed by U * 256 + V, or null before it is built.
const uint16_t* hueTable();
// Builds the hue table when there is none (near-grey chroma gets its fixed hue); returns a status.
uint32_t ensureHueTable();
void releaseHueTable();

// The conversion look-up tables (YUV to RGB words, RGB words to paletted indices).
void releaseConversionTables();
// The YUV 4:2:2 to RGB16 word table (index (Y/2)*4096 + (U/4)*64 + V/4), or null before it is built.
const uint16_t* yuvRgb16Table();
// Builds that table when there is none; returns a status.
uint32_t ensureYuvRgb16Table();

// Destroy-all of the colour tools: chroma-key records and look-up tables.
void destroyChromaKeys();
void destroyLuts();

} // namespace krt
