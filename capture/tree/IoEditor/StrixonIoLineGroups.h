// The absolute line groups of a layout, one per kind and direction, made by its add operations.
#pragma once

#include "IoEditor/StrixonIoWidget.h"

#include <vector>

struct CStrixonIoLineGroups {
    COutPinGroup* ttlOut = nullptr;
    CInPinGroup* ttlIn = nullptr;
    COutPinGroup* optoOut = nullptr;
    CInPinGroup* optoIn = nullptr;
    COutPinGroup* rs422Out = nullptr;
    CInPinGroup* rs422In = nullptr;
    COutPinGroup* ccOut = nullptr;
};
