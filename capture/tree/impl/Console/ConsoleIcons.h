// The message console's icons: one per severity and one per kind of module a message comes from.
#pragma once

#include <QIcon>

#include <string>

// The severity's icon (0 information, 1 warning, 2 error, anything else the style's question
// mark). Each is made on first use and kept for the life of the process; GUI thread only.
const QIcon& GetErrorTypeIcon(int severity);

// The icon of the module that the source text names, by the kind that the module-name table gives
// for it; no icon for no module, a "Sequence:" source or while no module-name table exists.
QIcon GetModuleIcon(const std::string& source);

// Loads the console's resources into the program once (they live in a static library).
void InitConsoleResources();
