// The program icon of clsetup, painted: a camera on a port.
#pragma once

#include <QIcon>

namespace clsetup {

QIcon ProgramIcon();

} // namespace clsetup
