// CDataStream: the data stream module as its device sees it; the module itself comes with the
// stream acquisition, so no stream opens yet.
#pragma once

#include "ICommonBase.h"

namespace GenICam_GenTL {
namespace Client {

class CDataStream : public ICommonBase {
public:
    using ICommonBase::ICommonBase;
    virtual void Close() = 0;
};

} // namespace Client
} // namespace GenICam_GenTL
