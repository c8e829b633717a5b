// Helpers shared by the OS layer's sources; not part of the public interface.
#pragma once

#include <cstdint>
#include <string>

#include "vhl_os.h"

namespace vhl {

// Writes a record name into a 128-byte field: NULL gives "un-named", longer names are cut.
void setName(char* field, const char* name);

// The calling thread's system id (what VHL_ThreadIdGet answers), cached per thread.
uint32_t currentThreadId();

// Semaphore back end beyond the single system call: waits that a newer waiter can end
// without handing out a count. A waiter takes the epoch while it records itself and
// wakes with kDisplaced once another waiter has moved the epoch on.
constexpr ZnxStatus kDisplaced = -29;
uint64_t semaphoreEpoch(VhlSemaphore* semaphore);
void semaphoreDisplaceWaiter(VhlSemaphore* semaphore);
ZnxStatus semaphoreWait(VhlSemaphore* semaphore, uint32_t timeoutMs, const uint64_t* epoch, ErrInfo* errInfo);
// Returns one count without reporting (a displaced waiter gives back what it took).
void semaphoreGiveBack(VhlSemaphore* semaphore);

// Name of the shared-memory object behind a named mutex with this system name.
std::string sharedMutexObjectName(const char* sysName);

namespace testhooks {
// Makes the allocation `skip` calls from now through VHL_Malloc/VHL_Calloc fail once;
// a negative value switches the failure off.
void failAllocationAfter(int skip);
// Puts the shared objects of named mutexes into a private namespace, so that a test's
// mutexes (the "un-named" one included) meet only the processes it starts itself.
// An empty text returns to the user's namespace.
void setMutexNamespace(const std::string& tag);
} // namespace testhooks

} // namespace vhl
