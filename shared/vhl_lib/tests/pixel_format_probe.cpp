// Prints the pixel-format table, one row a line: name and PFNC code in hexadecimal.
#include "PixelFormat.h"

#include <cstdio>

int main()
{
    for (const Varnholt::PixelFormatRecord& row : Varnholt::CPixelFormat::Records())
        std::printf("%s 0x%08x\n", row.name, row.pfnc);
    return 0;
}
