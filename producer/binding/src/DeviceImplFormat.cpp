// CDeviceImpl: the image-format block (scan type, size, pixel formats, decimation, offsets, taps).
#include "DeviceImpl.h"

#include "FormatString.h"
#include "Helper.h"
#include "PixelFormat.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"
#include "znxhelper.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

using Varnholt::CPixelFormat;

namespace {

// These addresses serve twice: as cases of the two switches below, and as arguments to OwnRegister
// where width and height need the current decimation.
constexpr uint32_t kDecimationHorizontal = 0x0624;
constexpr uint32_t kDecimationVertical = 0x0628;

// The nine tap parameters in register order: identifier, field name, shift, mask, first value.
struct TapField {
    // Says where one library parameter sits in the 32-bit tap register. The fields do not overlap:
    // seven take four bits each, and the two vertical counts share the lowest four, bits 0-1 and
    // 2-3.
    uint32_t param;
    const char* name;
    unsigned shift;
    uint32_t mask;
    // Marks a parameter whose values are counted from its identifier plus 1. Field 3 is written as
    // identifier + 1 + 3; reading subtracts 1 and masks, which gives 3 again as long as the
    // identifier's low four bits are zero.
    uint32_t first; // 0 for a plain number
};
// The order is binding: both tap methods use the same index for this table and their values array,
// and the read treats index 7, VTAP_NUM, specially. A new or moved row has to be matched in both.
const TapField kTapFields[] = {
    {ZNX_CAM_HTAP_DIR, "HTAP_DIR", 28, 0xF, ZNX_CAM_HTAP_DIR + 1},
    {ZNX_CAM_HTAP_TYPE, "HTAP_TYPE", 24, 0xF, ZNX_CAM_HTAP_TYPE + 1},
    {ZNX_CAM_HTAP_ORDER, "HTAP_ORDER", 20, 0xF, ZNX_CAM_HTAP_ORDER + 1},
    {ZNX_CAM_HTAP_NUM, "HTAP_NUM", 16, 0xF, 0},
    {ZNX_CAM_VTAP_DIR, "VTAP_DIR", 12, 0xF, ZNX_CAM_VTAP_DIR + 1},
    {ZNX_CAM_VTAP_TYPE, "VTAP_TYPE", 8, 0xF, ZNX_CAM_VTAP_TYPE + 1},
    {ZNX_CAM_VTAP_ORDER, "VTAP_ORDER", 4, 0xF, ZNX_CAM_VTAP_ORDER + 1},
    {ZNX_CAM_VTAP_NUM, "VTAP_NUM", 0, 0x3, 0},
    {ZNX_CAM_VTAP_INTERLEAVE_NUM, "VTAP_INTERLEAVE_NUM", 2, 0x3, 0},
};

// The camera's length behind a decimated width or height: a product beyond 32 bits is refused, as the
// core library's parameter would take only its wrapped low word.
uint32_t Undecimated(uint32_t value, uint32_t decimation, const char* name)
{
    // Multiplied in 64 bits so that the overflow can be seen: 0x80000000 times 2 is 0x100000000,
    // whose low word would be 0. An ordinary 500 times 2 gives 1000.
    const uint64_t length = uint64_t{value} * decimation;
    if (length > 0xFFFFFFFFull)
        TL_THROW(
            invalidparameter_error, "CDeviceImpl::SetVirtualRegister",
            FormatString("Failed writing Device feature '%s'. %u times the decimation %u does not fit in "
                         "32 bits.",
                         name, value, decimation));
    return static_cast<uint32_t>(length);
}

// The packed format whose user format and destination layout the board holds, else 0: a packed
// format is set as its destination layout (see the write of the pixel format).
uint32_t PackedFormatSetAs(uint32_t user, uint32_t bus)
{
    // A denominator above 1 marks a packed format. User format and destination layout must both
    // match, since the layout alone also belongs to the unpacked format; the first matching row
    // wins.
    for (const Varnholt::PixelFormatRecord& row : CPixelFormat::Records())
        if (row.bytesPerPixelDenominator > 1 && row.userFormat == user && row.dstFormat == bus)
            return row.pfnc;
    return 0;
}

} // namespace

// Works out the format name from what the board holds, in three tries: a packed format, a Bayer
// layout completed by the camera's colour, and else the bus format as it stands.
uint32_t CDeviceImpl::ReadPixelFormat()
{
    uint32_t bus = Get32(ZNX_BUS_FORMAT, "PIXELFORMAT");
    // Has to come first: a packed format is stored under an unpacked layout, so the steps below
    // would report the unpacked name.
    if (const uint32_t packed = PackedFormatSetAs(Get32(ZNX_USER_FORMAT, "PIXELFORMAT"), bus))
        return packed;
    if (bus >= ZNX_DST_FORMAT_BAY8 && bus <= ZNX_DST_FORMAT_BAY16) {
        // A Bayer destination format: the pattern is the camera's.
        const uint32_t colour = Get32(ZNX_CAM_SRC_COL, "PIXELFORMAT");
        const uint32_t depth = Get32(ZNX_CAM_SRC_DEPTH, "PIXELFORMAT");
        // The destination format does not tell the Bayer pattern, so the camera's colour and depth
        // are turned into a format name and that into a bus format, which replaces the one read.
        bus = CPixelFormat::To_ZNX_BusFormat(
            CPixelFormat::To_PFNC(Varnholt::ZnxSourceColour{colour}, Varnholt::PixelDepth{depth}));
    }
    return CPixelFormat::To_PFNC(Varnholt::ZnxBusFormat{bus});
}

// Splits a format name into the camera's depth and colour, the two parameters from which the read
// of 0x061C puts it together again. Both are worked out before the first is set, so an exception
// from a conversion leaves the board unchanged.
void CDeviceImpl::WriteIncomingPixelFormat(uint32_t pfnc)
{
    const uint32_t depth = CPixelFormat::GetBitsPerComponent(pfnc);
    const uint32_t colour = CPixelFormat::To_ZNX_SrcCol(pfnc);
    Set32(ZNX_CAM_SRC_DEPTH, depth, "INCOMING_PIXELFORMAT");
    Set32(ZNX_CAM_SRC_COL, colour, "INCOMING_PIXELFORMAT");
}

// Reads the nine parameters one by one and packs them into a single register value. One failed
// read throws, naming the parameter, and no partial value is returned.
uint32_t CDeviceImpl::ReadTapGeometry()
{
    uint32_t values[9] = {};
    for (size_t i = 0; i < 9; ++i) {
        values[i] = 0;
        if (ZNX_ParameterGet(Handle(), kTapFields[i].param, &values[i]) != ZNX_STATUS_OK)
            TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                     WithLastZnxText(
                         std::string("Failed reading Device feature 'DEVICE_REG_TAPGEOMETRY (ZNX_CAM_") +
                         kTapFields[i].name + ")"));
    }
    const uint32_t type = Get32(ZNX_CAM_TYPE, "SCAN_TYPE");
    // WriteTapGeometry stores a vertical count of 0 as 1, and this turns it back for line-scan
    // cameras, so that they read the 0 that was written. Other camera types read 1.
    if (type == ZNX_CAM_LINESCAN_ROI && values[7] == 1)
        values[7] = 0; // a line-scan camera has no vertical taps
    uint32_t result = 0;
    for (size_t i = 0; i < 9; ++i) {
        const TapField& f = kTapFields[i];
        // Enumerated values go down by one so that the first choice becomes 0, while plain counts
        // stay as they are: HTAP_NUM 2 lands as 0x00020000.
        const uint32_t field = f.first != 0 ? values[i] - 1 : values[i];
        result |= (field & f.mask) << f.shift;
    }
    return result;
}

// Unpacks the register into the nine parameters, the reverse of ReadTapGeometry. 0x10020001 gives
// the second horizontal direction, 2 horizontal taps, 1 vertical tap and interleave 0, with the
// first choice for the other enumerated fields.
void CDeviceImpl::WriteTapGeometry(uint32_t value)
{
    const uint32_t h = value >> 16, l = value & 0xFFFF;
    const uint32_t vtaps = l & 3;
    const uint32_t values[9] = {ZNX_CAM_HTAP_DIR + 1 + (h >> 12),
                                ZNX_CAM_HTAP_TYPE + 1 + ((h >> 8) & 0xF),
                                ZNX_CAM_HTAP_ORDER + 1 + ((h >> 4) & 0xF),
                                h & 0xF,
                                ZNX_CAM_VTAP_DIR + 1 + (l >> 12),
                                ZNX_CAM_VTAP_TYPE + 1 + ((l >> 8) & 0xF),
                                ZNX_CAM_VTAP_ORDER + 1 + ((l >> 4) & 0xF),
                                vtaps == 0 ? 1u : vtaps,
                                (l >> 2) & 3};
    // The parameters are set one at a time in table order. If one fails, those before it are
    // already on the board and are not put back.
    for (size_t i = 0; i < 9; ++i) {
        uint32_t v = values[i];
        if (ZNX_ParameterSet(Handle(), kTapFields[i].param, &v) != ZNX_STATUS_OK)
            TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                     WithLastZnxText(
                         std::string("Failed writing Device feature 'DEVICE_REG_TAPGEOMETRY' (ZNX_CAM_") +
                         kTapFields[i].name + ")."));
    }
}

// Each case leaves its answer in value, and the one SetReturnParam at the end hands it over. An
// unknown address returns false before the buffer is touched.
bool CDeviceImpl::GetFormat(uint32_t address, void* pBuffer, size_t* piSize)
{
    uint32_t value = 0;
    switch (address) {
    case 0x0600:
        value = CZNXHelper::ConvertZnxScanType2GenICam(Get32(ZNX_CAM_TYPE, "SCAN_TYPE"));
        break;
    case 0x0604: {
        const uint32_t length = Get32(ZNX_ROI_XLENGTH, "WIDTH");
        // The board keeps the length before decimation, so the answer is divided, rounding down:
        // 1001 at decimation 2 reads as 500.
        value = length / OwnRegister(kDecimationHorizontal);
        break;
    }
    case 0x060C: {
        const uint32_t length = Get32(ZNX_ROI_YLENGTH, "HEIGHT");
        value = length / OwnRegister(kDecimationVertical);
        break;
    }
    case 0x0614:
        value = Get32(ZNX_CAM_ACTIVE_XLENGTH, "INCOMING_WIDTH");
        break;
    case 0x0618:
        value = Get32(ZNX_CAM_ACTIVE_YLENGTH, "INCOMING_HEIGHT");
        break;
    case 0x061C: {
        const uint32_t colour = Get32(ZNX_CAM_SRC_COL, "INCOMING_PIXELFORMAT");
        const uint32_t depth = Get32(ZNX_CAM_SRC_DEPTH, "INCOMING_PIXELFORMAT");
        value = CPixelFormat::To_PFNC(Varnholt::ZnxSourceColour{colour}, Varnholt::PixelDepth{depth});
        break;
    }
    case 0x0620:
        value = ReadPixelFormat();
        break;
    case kDecimationHorizontal:
        // The board's decimation code is converted to a plain number here, and width and height
        // use that number through OwnRegister.
        value = CZNXHelper::ConvertZnxDecimation2Int(Get32(ZNX_ACQ_XSUB, "DECIMATION_HORIZONTAL"));
        break;
    case kDecimationVertical:
        value = CZNXHelper::ConvertZnxDecimation2Int(Get32(ZNX_ACQ_YSUB, "DECIMATION_VERTICAL"));
        break;
    case 0x062C:
        value = Get32(ZNX_ROI_SRC_XOFFSET, "OFFSETX");
        break;
    case 0x0630:
        value = Get32(ZNX_ROI_SRC_YOFFSET, "OFFSETY");
        break;
    case 0x0634:
        value = ReadTapGeometry();
        break;
    default:
        return false;
    }
    INFO_DATATYPE type = 0;
    SetReturnParam(pBuffer, piSize, &type, value);
    return true;
}

// Takes the value from the first four bytes and ignores the size. False means that the address is
// not part of this block; a refused value or a failed library call throws.
bool CDeviceImpl::SetFormat(uint32_t address, const void* pData, size_t)
{
    const uint32_t value = Word(pData);
    switch (address) {
    case 0x0600:
        Set32(ZNX_CAM_TYPE, CZNXHelper::ConvertGenICamScanType2Znx(value), "SCAN_TYPE");
        return true;
    case 0x0604:
        // Multiplies by the decimation in force now, so the order of writes matters: width 500 at
        // decimation 2 stores 1000, and a later change to decimation 4 makes it read as 250.
        Set32(ZNX_ROI_XLENGTH, Undecimated(value, OwnRegister(kDecimationHorizontal), "WIDTH"), "WIDTH");
        return true;
    case 0x060C:
        Set32(ZNX_ROI_YLENGTH, Undecimated(value, OwnRegister(kDecimationVertical), "HEIGHT"), "HEIGHT");
        return true;
    case 0x0614:
    case 0x0618:
        return true; // the camera's own size: accepted and ignored
    case 0x061C:
        WriteIncomingPixelFormat(value);
        return true;
    case 0x0620: {
        // The camera's side is set first, from the same format name, so writing the pixel format
        // also replaces whatever 0x061C held before.
        WriteIncomingPixelFormat(value);
        // The board has no packer: a packed format's samples reach host memory in its destination
        // layout (the unpacked format of its colour and depth), so the board is told that layout,
        // which also sizes its lines. The user format keeps the packed name for the read above.
        const bool packed = (CPixelFormat::GetBytesPerPixel(value) >> 32) > 1;
        const uint32_t bus =
            packed ? CPixelFormat::To_ZNX_DstFormat(value) : CPixelFormat::To_ZNX_BusFormat(value);
        const uint32_t user = CPixelFormat::To_ZNX_UsrFormat(value);
        // The bus and user formats belong together: ReadPixelFormat finds a packed format only
        // when both match one record. If the second write fails, the new bus format stays beside
        // the old user format.
        Set32(ZNX_BUS_FORMAT, bus, "PIXELFORMAT");
        Set32(ZNX_USER_FORMAT, user, "PIXELFORMAT");
        return true;
    }
    case kDecimationHorizontal:
        // Sets the decimation alone. The stored region length stays, so the width read afterwards
        // changes with it.
        Set32(ZNX_ACQ_XSUB, CZNXHelper::ConvertInt2ZnxDecimation(value), "DECIMATION_HORIZONTAL");
        return true;
    case kDecimationVertical:
        Set32(ZNX_ACQ_YSUB, CZNXHelper::ConvertInt2ZnxDecimation(value), "DECIMATION_VERTICAL");
        return true;
    case 0x062C:
        // The way to write the offset: the core block's row 0x186C reads the same parameter but
        // has no write parameter. The same holds for the vertical offset and 0x1870.
        Set32(ZNX_ROI_SRC_XOFFSET, value, "OFFSETX");
        return true;
    case 0x0630:
        Set32(ZNX_ROI_SRC_YOFFSET, value, "OFFSETY");
        return true;
    case 0x0634:
        WriteTapGeometry(value);
        return true;
    default:
        return false;
    }
}

} // namespace Client
} // namespace GenICam_GenTL
