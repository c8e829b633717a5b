// The CLProtocol stand-in: Camera Link camera discovery, camera ports and their identifiers.
#pragma once

#include "CLProtocol/CLErrException.h"
#include "CLProtocol/CLPort.h"
#include "CLProtocol/DeviceID.h"
#include "CLProtocol/XMLID.h"
