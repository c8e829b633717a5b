// The process-wide slow-operation record.
#include "SlowOperation.h"

std::shared_ptr<CSlowOperation> CSlowOperation::GetInstance()
{
    // Created on first use (thread-safe static initialisation), released at process exit.
    static const std::shared_ptr<CSlowOperation> instance = std::make_shared<CSlowOperation>();
    return instance;
}
