// Module kinds whose handles the exports accept before their modules exist in this build: the
// data stream and the buffer. No object of these kinds is created yet, so their handles are
// refused as invalid like any other unknown handle.
#pragma once

#include "DataStream.h"
#include "ICommonBase.h"

namespace GenICam_GenTL {
namespace Client {

class CBufferInfo : public virtual ICommonBaseType {};

} // namespace Client
} // namespace GenICam_GenTL
