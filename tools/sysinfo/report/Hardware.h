// The report's hardware sections: boards of the core library, the driver tree, serial ports.
#pragma once

#include <ostream>
#include <string>

namespace sysinfo {

// Boards the core library opens, with revisions and properties. The library "libznxlx64.so" is
// loaded from `programFolder` first, then from the loader's folders.
void ReportCoreLibraryBoards(std::ostream& out, const std::string& programFolder);
// Every enumerator driver with its DMA, CoaXPress and serial children.
void ReportDriverTree(std::ostream& out);
// The serial ports registered under the serial-port driver's Enum key.
void ReportSerialPorts(std::ostream& out);

} // namespace sysinfo
