// Scroll links between displays: the display to which each display forwards its scroll-bar actions.
#pragma once

#include <vhgfx/win_types.h>

namespace Varnholt::KDL {

class CDisplay;

// One table for the process, under one lock. A display's destruction unlinks it from every partner,
// and the window procedure reads a partner's window under the same lock, so a display that is being
// destroyed is never reached through a link.
namespace ScrollLinks {

// Null: no link.
void Set(const CDisplay& from, CDisplay* to);
CDisplay* Get(const CDisplay& from);
// The window of the display linked to `from`; 0 without a link or a window.
vhgfx::HWND LinkedWindow(const CDisplay& from);
// Removes the display's own link and every link to it.
void Unlink(const CDisplay& display);

} // namespace ScrollLinks

} // namespace Varnholt::KDL
