// GenApi: GenICam node maps built from XML descriptions (the one header callers include).
#pragma once

#include <Base/GCBase.h>
#include <GenApi/Callback.h>
#include <GenApi/EventAdapter.h>
#include <GenApi/Interfaces.h>
#include <GenApi/NodeMapRef.h>
#include <GenApi/Persistence.h>
#include <GenApi/Pointer.h>
#include <GenApi/Types.h>
