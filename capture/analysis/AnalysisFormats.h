// Pixel formats the histogram and the line profile accept: mono, unpacked Bayer with 10 to 14 bits,
// RGB/BGR and RGBa/BGRa; the colour ones are the formats with more than one plane.
#pragma once

#include "PixelFormatHelpers.h"

bool IsAnalysisColorFormat(PixelFormat format);
bool IsAnalysisFormatAccepted(PixelFormat format);
