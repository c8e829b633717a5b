// Serial line of the virtual Camera Link camera: a pseudo-terminal whose far end the camera
// serves with a small command set of its own.
//
// Commands are lines ended by a carriage return or a line feed; every answer ends with "\r\n":
//   ID?              -> "VARNHOLT VCL-<board>-<channel>"
//   IDN?             -> "<manufacturer>;<family>;<model>;<version>;<serial number>", the serial
//                       number being the board's serial number, "-" and the channel number
//   REG? <name>      -> the register's value in decimal, or "ERR"
//   REG <name> <v>   -> "OK" (registers: WIDTH, HEIGHT, PIXELFORMAT, GAIN, EXPOSURE; others "ERR")
//   RD <addr> <n>    -> n bytes (1 to 256) of the register space from the hexadecimal address, as
//                       hexadecimal digits, or "ERR"
//   WR <addr> <hex>  -> "OK" when every byte lies in the writable registers, else "ERR"
//   BAUD?            -> the line's rate in decimal
//   BAUDS?           -> the rates the camera takes, in decimal, separated by blanks
//   BAUD <rate>      -> "OK", answered at the old rate; then the camera's end of the line runs at
//                       the new rate; "ERR" for a rate it does not take
//   ECHO <text>      -> <text>
//   anything else    -> "ERR"
//
// The register space is big-endian, 0x200 bytes:
//   0x000 manufacturer, 0x020 family, 0x040 model, 0x060 version, 0x080 serial number
//         (32-byte texts, read only)
//   0x100 Width, 0x104 Height, 0x108 PixelFormat, 0x10C Gain, 0x110 ExposureTime (32-bit, read
//         and write; the REG names WIDTH, HEIGHT, PIXELFORMAT, GAIN and EXPOSURE are the same values)
//   0x114 TLParamsLocked (32-bit, read and write: the lock an acquiring application holds)
//   0x118 DeviceScanType (0, area scan) and 0x11C DeviceTapGeometry (0, one tap), read only
#pragma once

#include <string>

namespace vhkd::detail {

// Path of the pseudo-terminal for the camera on (board, channel); the camera starts on the
// first call and runs until the process ends. Empty when no pseudo-terminal can be made.
// `boardSerial` is the board's serial number, which the camera's own serial number carries.
std::string serialCameraPath(unsigned board, unsigned channel, const std::string& boardSerial = {});

} // namespace vhkd::detail
