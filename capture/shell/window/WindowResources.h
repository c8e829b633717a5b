// The main window's resources: style sheet, icons and pictures.
#pragma once

// Registers them once; the window calls it (the library is static, so nothing else would).
void InitWindowResources();
