// The count of the DMA engines' writes into host memory, per 128-byte block, kept only while a
// test asks for it (vboard::countHostWrites).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vhkd::detail {

// The engine has written `bytes` bytes at `host`.
void noteHostWrite(const uint8_t* host, size_t bytes);

} // namespace vhkd::detail
