/* The OS layer in one include: status codes, primitives, clock and the error-information record. */
#pragma once

#include "vhl_errinfo.h"
#include "vhl_os.h"
#include "vhl_status.h"
