// What the display-handle files share: the DirectDraw objects and overlay of a display record.
#pragma once

#include "krt_display.h"
#include "vhl_display.h"

#include <vhgfx/ddraw.h>

#include <memory>
#include <vector>

namespace krt {

// The objects behind a record's DirectDraw and overlay fields (the record holds their addresses).
struct DisplayDirectDraw {
    std::shared_ptr<vhgfx::IDirectDraw> object;
    std::shared_ptr<vhgfx::IDirectDrawSurface> primary;
    std::shared_ptr<vhgfx::IDirectDrawClipper> clipper;
    std::shared_ptr<vhgfx::IDirectDrawSurface> offscreen;
    std::vector<tVHL_DisplayFormat> formats; // the overlay's format list
};

// The record and its objects of a display handle; nullptr for an empty or invalid slot.
tKRT_Display* displayRecord(uint32_t handle);
DisplayDirectDraw* displayDirectDraw(uint32_t handle);

// The DirectDraw object and primary surface of a new display; a failure is reported under
// "KRT_display_create" and leaves nothing made.
uint32_t createDirectDraw(tKRT_Display& d, DisplayDirectDraw& dd);
// The surfaces, clipper and object in the order a destroy lets them go.
void releaseDirectDraw(tKRT_Display& d, DisplayDirectDraw& dd);

} // namespace krt
