// The relative groups of a layout.
#include "IoEditor/StrixonIoRelativeGroups.h"

#include "IoEditor/IoKinds.h"

// Makes one-row groups as children of the page but adds them to no layout; the page does that.
// Without withCc, ccOut stays null, and SingleRow then gives null.
CStrixonIoRelativeGroups::CStrixonIoRelativeGroups(QWidget* page, bool withCc)
    : ttlOut(new COutPinGroup(1, IoKind::Ttl() + " Output", page)),
      ttlIn(new CInPinGroup(1, IoKind::Ttl() + " Input", page)),
      optoOut(new COutPinGroup(1, IoKind::Opto() + " Output", page)),
      optoIn(new CInPinGroup(1, IoKind::Opto() + " Input", page)),
      rs422Out(new COutPinGroup(1, IoKind::Rs422() + " Output", page)),
      rs422In(new CInPinGroup(1, IoKind::Rs422() + " Input", page))
{
    if (withCc)
        ccOut = new COutPinGroup(1, IoKind::Cc() + " Output", page);
}
