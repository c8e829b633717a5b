// The icon of image files and of their branch in the device tree.
#pragma once

#include <QIcon>

// ":/kivocapture/kc_file"; loads the resource into the program on first use (it lives in a static
// library, whose resource registration the linker would otherwise drop).
QIcon FileIcon();
