// The device tree's row icons, from the application's resources.
#pragma once

#include <QIcon>

// Loads the rows' resources into the program once (they live in a static library, whose resource
// registration the linker would otherwise drop).
void InitRowResources();
// The icon at ":/kivocapture/<name>".
QIcon RowIcon(const char* name);
