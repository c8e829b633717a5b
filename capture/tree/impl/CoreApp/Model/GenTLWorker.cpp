// The device enumeration on the worker's thread.
#include "GenTLWorker.h"

#include "ReportError.h"
#include "SlowOperation.h"
#include "TLFactory.h"

CGenTLWorker::CGenTLWorker()
{
    moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

CGenTLWorker::~CGenTLWorker()
{
    m_thread.quit();
    m_thread.wait();
}

void CGenTLWorker::Start()
{
    emit Working();
    // The application's close path waits until no slow operation runs.
    CSlowOperationCount count;
    try {
        CTLFactory::GetInstance()->UpdateDeviceList();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Error attempting to refresh list of available Devices.",
                                                     "Unknown error."));
    }
    emit Done();
}
