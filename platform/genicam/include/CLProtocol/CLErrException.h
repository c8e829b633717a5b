// CLErrException: the one exception class of the CLProtocol stand-in.
#pragma once

#include "CLProtocol/CLProtocolApi.h"

#include <Base/GCBase.h>

namespace CLProtocol {

// A GenICam exception, so that callers catching the run time's exceptions see it too; callers
// that want it apart catch it first.
class CLPROTOCOL_API CLErrException : public GenICam::GenericException {
public:
    using GenericException::GenericException;
    ~CLErrException() override;
    const char* GetExceptionName() const override { return "CLErrException"; }
};

} // namespace CLProtocol
