// What the trace library asks of the OS layer: clock, thread and process identity, the trace lock.
#pragma once

#include <cstdint>

namespace vhtrace {

uint64_t currentTimeNs();
uint32_t currentThreadId();
int32_t currentThreadPriority();
uint32_t currentProcessId();

// The process-wide trace lock ("VHL Trace Lock") and the error record it reports to,
// made at library load. createTraceLock answers false when either cannot be made.
bool createTraceLock();
void destroyTraceLock();
bool acquireTraceLock();
void releaseTraceLock();

} // namespace vhtrace
