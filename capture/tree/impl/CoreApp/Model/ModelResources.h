// The model's resources (the stream icon, the refresh row's frames).
#pragma once

// Loads them into the program once: they live in a static library, whose resource registration the
// linker would otherwise drop.
void InitModelResources();
