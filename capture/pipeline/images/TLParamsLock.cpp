// The transport-layer parameter lock.
#include "TLParamsLock.h"

#include "GenTLPort.h"
#include "ReportError.h"

namespace {

const char* const kFeature = "TLParamsLocked";

} // namespace

CTLParamsLock::CTLParamsLock(CGenTLPort& port) : m_port(port)
{
    // If this write throws, the object was never constructed: the destructor does not run and no 0
    // is written for it.
    m_port.SetInt32(kFeature, 1);
}

CTLParamsLock::~CTLParamsLock()
{
    try {
        m_port.SetInt32(kFeature, 0);
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed unlocking nodemap.", "Unknown Error."));
    }
}
