// Serial line of the virtual Camera Link camera: a pseudo-terminal whose far end the camera
// serves with a small command set of its own.
//
// Commands are lines ended by a carriage return or a line feed; every answer ends with "\r\n":
//   ID?              -> "VARNHOLT VCL-<board>-<channel>"
//   REG? <name>      -> the register's value in decimal, or "ERR"
//   REG <name> <v>   -> "OK" (registers: WIDTH, HEIGHT, GAIN, EXPOSURE; others "ERR")
//   ECHO <text>      -> <text>
//   anything else    -> "ERR"
#pragma once

#include <string>

namespace vhkd::detail {

// Path of the pseudo-terminal for the camera on (board, channel); the camera starts on the
// first call and runs until the process ends. Empty when no pseudo-terminal can be made.
std::string serialCameraPath(unsigned board, unsigned channel);

} // namespace vhkd::detail
