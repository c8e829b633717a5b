// The system's pixel-format table and its lookups (PFNC, CoaXPress and core-library codes).
#pragma once

#include "VHLExceptions.h"

#include <cstdint>
#include <vector>

namespace Varnholt {

// One row of the table.
struct PixelFormatRecord {
    uint32_t pfnc;
    const char* name;
    uint32_t coaxpress;    // 0xFFFFFFFF where the format has none
    uint32_t busFormat;    // ZNX_BUS_FORMAT value
    uint32_t userFormat;   // ZNX_USR_FORMAT value
    uint32_t sourceColour; // ZNX_CAM_SRC_COL value, 0 where none
    uint32_t dstFormat;    // ZNX_DST_FORMAT value, 0 where none
    uint32_t bitsPerComponent;
    uint32_t bytesPerPixelNumerator;
    uint32_t bytesPerPixelDenominator;
    uint32_t componentCount;
};

// Argument types that pick the To_PFNC overloads: a CoaXPress code and a bus format are both
// 32-bit numbers, so each is named by its own type.
struct CxpPixelFormat {
    uint32_t value;
};
struct ZnxBusFormat {
    uint32_t value;
};
struct ZnxSourceColour {
    uint32_t value;
};
struct ZnxDstFormat {
    uint32_t value;
};
struct PixelDepth {
    uint32_t value;
};

// Every lookup walks the table from the first row and answers from the first match; a code that
// no row has throws InvalidParameterException.
class VHL_API CPixelFormat {
public:
    CPixelFormat() = delete;

    static uint32_t FromDesc(const char* name);
    static const char* GetDesc(uint32_t pfnc);
    static uint32_t GetBitsPerComponent(uint32_t pfnc);
    // Bits 16 to 23 of the code.
    static uint32_t GetBitsPerPixel(uint32_t pfnc);
    // Numerator in the low 32 bits, denominator in the high 32 bits.
    static uint64_t GetBytesPerPixel(uint32_t pfnc);
    static uint32_t GetComponentCount(uint32_t pfnc);
    static std::vector<uint32_t> GetSupportedFormats();
    static bool IsSupported(uint32_t pfnc) noexcept;

    static uint32_t To_PFNC(CxpPixelFormat coaxpress);
    static uint32_t To_PFNC(ZnxBusFormat busFormat);
    static uint32_t To_PFNC(ZnxSourceColour colour, PixelDepth depth);
    static uint32_t To_PFNC(ZnxSourceColour colour, ZnxDstFormat dstFormat);

    // NotSupportedException when the row has no destination format.
    static uint32_t To_ZNX_DstFormat(uint32_t pfnc);
    static uint32_t To_ZNX_SrcCol(uint32_t pfnc);
    static uint32_t To_ZNX_UsrFormat(uint32_t pfnc);
    static uint32_t To_ZNX_BusFormat(uint32_t pfnc);

    // The 58 rows in table order.
    static const std::vector<PixelFormatRecord>& Records() noexcept;
};

} // namespace Varnholt
