// Test hooks of the virtual board's configuration flash: the parallel flash of the boards with
// PCI device id 0x0600, the SPI flashes behind the two SPI controllers, and the power cycle that
// makes a board run what its flash holds.
//
// Each board keeps its flash in "vboard<N>.flash" in the registry stand-in's folder, so that what
// a process writes survives it. A new file starts erased, with the board's property record
// ("Name", "Family", "Variant") and serial-number record where its family keeps them:
//   device id 0x0600: parallel flash, word addresses 0x3F0000 and 0x3EFFE0;
//   device id 0x7024: SPI flash of controller 1, select mask 8, bytes 0x3FF000 and 0x3FEFE0.
// Family and Variant come from the board key's String values "Family" and "Variant" (defaults
// "Strixon-CL-Dual"/"PCIe" for 0x0600, "Strixon-CL-Deca"/"CPCIS" for 0x7024). The secondary
// FPGAs of a 0x0600 board answer DWORD "SecondaryRevision" (default 0x00030600) until a power cycle.
#pragma once

#include "vh_kdriver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vhkd::vboard {

enum class Flash {
    Parallel, // 16 MiB, byte addresses; word a is bytes 2a (high) and 2a + 1 (low)
    Spi1Mask8,
    Spi1Mask10,
    Spi2Mask8,
    Spi2Mask10,
};

// Bytes of a flash as stored (erased bytes read 0xFF); false for an unknown board or range.
VH_KDRIVER_EXPORT bool flashRead(unsigned board, Flash flash, uint32_t offset, void* data, size_t size);
VH_KDRIVER_EXPORT bool flashWrite(unsigned board, Flash flash, uint32_t offset, const void* data,
                                  size_t size);

// The board restarts: its FPGAs load the designs in flash. The main image (parallel flash at
// byte 0x800000, or SPI controller 1 select 0x10 at 0) gives the firmware revision (enumeration
// register 0x0004) and the design id (PCI revision id); on a 0x0600 board the secondary images
// (select 8 of each controller) give the secondary revisions. An image that is missing or damaged
// leaves its value as it was. The new values are also written to the board's registry key, so
// that later processes see the board as it now runs. False for an unknown board.
VH_KDRIVER_EXPORT bool powerCycle(unsigned board);

// Makes every flash of the board report busy for ever (true) or work normally (false).
VH_KDRIVER_EXPORT bool flashStuckBusy(unsigned board, bool stuck);

// Makes the board's SPI flashes ignore page programs (true), as a worn-out part would, or
// program normally (false).
VH_KDRIVER_EXPORT bool spiProgramIgnored(unsigned board, bool ignored);

// Secondary FPGA revisions the board runs (controller 1 and 2); 0 for an unknown board.
VH_KDRIVER_EXPORT uint32_t secondaryRevision(unsigned board, unsigned controller);

// "Family:Variant" of each board present ("Strixon-CL-Deca:CPCIS"), from its key as above, in
// board-number order (the boards sorted by their board-order answer, as driver access numbers
// them): the core library stand-in picks each board's library by it.
VH_KDRIVER_EXPORT std::vector<std::string> boardFamilies();

} // namespace vhkd::vboard
