// Pixel formats of the image interface: one enumerator per row of the pixel-format table, valued by
// its GenICam PFNC code.
#pragma once

#include <cstdint>

namespace Varnholt::KivoApi {

// The underlying type is 32 bits wide so that any PFNC code a producer reports, also one outside
// the table, passes through an image unchanged.
enum KivoPixelFormat : uint32_t {
    Mono8 = 0x01080001,
    Mono10 = 0x01100003,
    Mono10p = 0x010A0046,
    Mono12 = 0x01100005,
    Mono12p = 0x010C0047,
    Mono14 = 0x01100025,
    Mono14p = 0x010E0048,
    Mono16 = 0x01100007,
    BayerGR8 = 0x01080008,
    BayerGR10 = 0x0110000C,
    BayerGR10p = 0x010A0056,
    BayerGR12 = 0x01100010,
    BayerGR12p = 0x010C0057,
    BayerGR14 = 0x01100014,
    BayerGR14p = 0x010E0058,
    BayerGR16 = 0x0110002E,
    BayerRG8 = 0x01080009,
    BayerRG10 = 0x0110000D,
    BayerRG10p = 0x010A0058,
    BayerRG12 = 0x01100011,
    BayerRG12p = 0x010C0059,
    BayerRG14 = 0x01100015,
    BayerRG14p = 0x010E0060,
    BayerRG16 = 0x0110002F,
    BayerGB8 = 0x0108000A,
    BayerGB10 = 0x0110000E,
    BayerGB10p = 0x010A0054,
    BayerGB12 = 0x01100012,
    BayerGB12p = 0x010C0055,
    BayerGB14 = 0x01100016,
    BayerGB14p = 0x010E0056,
    BayerGB16 = 0x01100030,
    BayerBG8 = 0x0108000B,
    BayerBG10 = 0x0110000F,
    BayerBG10p = 0x010A0052,
    BayerBG12 = 0x01100013,
    BayerBG12p = 0x010C0053,
    BayerBG14 = 0x01100017,
    BayerBG14p = 0x010E0054,
    BayerBG16 = 0x01100031,
    RGB8 = 0x02180014,
    RGB10 = 0x02300018,
    RGB12 = 0x0230001A,
    RGB14 = 0x0230005E,
    RGB16 = 0x02300033,
    BGR8 = 0x02180015,
    BGR10 = 0x02300019,
    BGR12 = 0x0230001B,
    BGR14 = 0x0230004A,
    BGR16 = 0x0230004B,
    RGBa8 = 0x02200016,
    RGBa10 = 0x0240005F,
    RGBa12 = 0x02400061,
    RGBa14 = 0x02400063,
    RGBa16 = 0x02400064,
    BGRa8 = 0x02200017,
    YUV422_8 = 0x02100032,
    xRGB8 = 0x80000000,
};

} // namespace Varnholt::KivoApi
