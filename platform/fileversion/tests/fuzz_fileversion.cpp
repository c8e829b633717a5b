// Fuzz target: the version-note reader on any bytes.
#include "vh_fileversion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (auto v = vhver::ParseFileVersion(data, size))
        (void)v->Text();
    return 0;
}
