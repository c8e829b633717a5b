// The Qt back end's entry in the display library's back-end table.
#pragma once

namespace Varnholt::KDL {

// Enters the Qt classes as back-end type 0x10000 and as the fallback of the automatic choice.
// Idempotent; called before the library is first initialised.
void RegisterQtGraphicsBackEnd();

} // namespace Varnholt::KDL
