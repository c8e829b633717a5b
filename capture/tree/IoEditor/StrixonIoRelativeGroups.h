// The relative lines of a layout: one group of one row per kind and direction, titled with the
// kind text and " Output" or " Input". The camera-control group exists only where asked for.
#pragma once

#include "IoEditor/StrixonIoWidget.h"

struct CStrixonIoRelativeGroups {
    CStrixonIoRelativeGroups(QWidget* page, bool withCc);

    COutPinGroup* ttlOut;
    CInPinGroup* ttlIn;
    COutPinGroup* optoOut;
    CInPinGroup* optoIn;
    COutPinGroup* rs422Out;
    CInPinGroup* rs422In;
    COutPinGroup* ccOut = nullptr;
};

// The single row of a relative group, null without the group.
template <class Row> Row* SingleRow(CStrixonIoGroup<Row>* group)
{
    return group && !group->GetRows().empty() ? group->GetRows().front() : nullptr;
}
