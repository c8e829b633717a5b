// The shared GenTL C header, its names visible inside the producer's namespace.
#pragma once

#include "GenTL.h"

namespace GenICam_GenTL {
namespace Client {
using namespace ::GenTL;
} // namespace Client
} // namespace GenICam_GenTL
