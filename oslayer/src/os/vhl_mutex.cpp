// Named mutexes: counted per record, shared by every record of one system name in all processes of the user.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vhl_internal.h"
#include "vhl_os.h"

#if defined(__SANITIZE_THREAD__)
#define VHL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VHL_THREAD_SANITIZER 1
#endif
#endif

// The shared object is a robust, recursive, process-shared pthread mutex in a small
// shared-memory object named after the user, the process width and the system name.
// Robustness gives the abandoned state when an owner ends while holding it; recursion
// matches a kernel mutex, which its owner may take again.

namespace {

constexpr uint32_t kMagic = 0x4D4C4856; // "VHLM": the block holds an initialised mutex
constexpr size_t kMaxObjectName = 240;  // below NAME_MAX with room for the hash suffix

struct SharedBlock {
    uint32_t magic;
    uint32_t size;
    pthread_mutex_t mutex;
};

// Made on first use: a library's own globals may not be constructed yet when another
// library's start-up code creates its first mutex.
std::mutex& namespaceLock()
{
    static std::mutex lock;
    return lock;
}

// VHL_MUTEX_NAMESPACE keeps a group of processes' system mutexes apart from every other
// process of the user, as a separate session would: a process that dies holding one of them
// then leaves it abandoned for that group only. Fuzzing workers and test runs use it.
std::string& namespaceTag()
{
    static std::string tag = [] {
        const char* fromEnvironment = std::getenv("VHL_MUTEX_NAMESPACE");
        return std::string(fromEnvironment != nullptr ? fromEnvironment : "");
    }();
    return tag;
}

std::string currentNamespace()
{
    std::lock_guard<std::mutex> guard(namespaceLock());
    return namespaceTag();
}

// Letters, digits, '-' and '_' stay; everything else becomes %XX, so that no two
// system names share an object name and '.' only ever separates the parts.
std::string escape(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

uint64_t fnv1a(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

int lockFile(int fd, int operation)
{
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Opens (or creates and initialises) the shared block. Initialisation runs under a file
// lock on the object, so two processes starting at once agree on one mutex, and a
// process that died half-way leaves a block the next one initialises again.
SharedBlock* openShared(const std::string& objectName)
{
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    FdCloser closer{fd};
    if (lockFile(fd, LOCK_EX) != 0)
        return nullptr;
    struct stat info {};
    // Another user's object of the same name is never trusted.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        errno = EACCES;
        return nullptr;
    }
    if (static_cast<size_t>(info.st_size) < sizeof(SharedBlock) && ftruncate(fd, sizeof(SharedBlock)) != 0)
        return nullptr;
    void* address = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    auto* block = static_cast<SharedBlock*>(address);
    if (block->magic != kMagic || block->size != sizeof(SharedBlock)) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        int rc = pthread_mutex_init(&block->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc != 0) {
            munmap(address, sizeof(SharedBlock));
            errno = rc;
            return nullptr;
        }
        block->size = sizeof(SharedBlock);
        __atomic_store_n(&block->magic, kMagic, __ATOMIC_RELEASE);
    }
    lockFile(fd, LOCK_UN);
    return block;
}

// One mapping of each shared object per copy of this library, counted by the records that use it.
// A thread's robust list (through which the kernel gives a mutex up as abandoned when its
// owner ends) links the mutexes it holds by the address it locked them at; a thread that
// holds a mutex through one record and takes it again through another keeps it linked at
// the first record's address. Were each record to map the object on its own, destroying
// that first record would leave the list pointing into unmapped memory: the thread's next
// lock of any robust mutex would write there, and its end would not give the mutex up.
// With one mapping per name the address stays valid while any record of it lives, and a
// held lock always has a record: the front end refuses to destroy a record it is held by.
// The table belongs to this copy of the library: a module that links its own copy (the core
// libraries, the trace library) keeps mappings of its own, so a lock taken through one
// module's record and again through another's is linked at the first module's mapping.
class SharedMappings {
public:
    static SharedMappings& instance()
    {
        // Never destroyed: other libraries' teardown destroys mutexes after this file's. It lives
        // in static storage and its maps hold nothing once every record is gone, so a library
        // unloaded with it leaves no memory behind.
        alignas(SharedMappings) static unsigned char storage[sizeof(SharedMappings)];
        static SharedMappings* mappings = new (storage) SharedMappings;
        return *mappings;
    }

    SharedBlock* open(const std::string& objectName)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = byName_.find(objectName);
        if (found != byName_.end()) {
            ++records_[found->second];
            return found->second;
        }
        SharedBlock* block = openShared(objectName);
        if (block == nullptr)
            return nullptr;
        byName_.emplace(objectName, block);
        records_.emplace(block, 1);
        return block;
    }

    // False when the block is not a mapping of this process or unmapping it failed.
    bool close(SharedBlock* block)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = records_.find(block);
        if (found == records_.end())
            return false;
        if (--found->second > 0)
            return true;
        if (munmap(block, sizeof(SharedBlock)) != 0) {
            ++found->second; // still mapped: the record keeps it
            return false;
        }
        records_.erase(found);
        for (auto it = byName_.begin(); it != byName_.end(); ++it) {
            if (it->second == block) {
                byName_.erase(it);
                break;
            }
        }
        return true;
    }

private:
    std::mutex lock_;
    // Ordered maps: an empty one holds no memory (a hash map keeps its buckets).
    std::map<std::string, SharedBlock*> byName_;
    std::map<SharedBlock*, size_t> records_;
};

uint32_t loadRelaxed(const uint32_t* value)
{
    return __atomic_load_n(value, __ATOMIC_RELAXED);
}

void storeRelaxed(uint32_t* value, uint32_t v)
{
    __atomic_store_n(value, v, __ATOMIC_RELAXED);
}

int lockWithTimeout(pthread_mutex_t* mutex, uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return pthread_mutex_trylock(mutex);
    if (timeoutMs == VHL_INFINITE)
        return pthread_mutex_lock(mutex);
#ifdef VHL_THREAD_SANITIZER
    // ThreadSanitizer does not see pthread_mutex_clocklock on every tool chain (it would
    // then take the matching unlock for a fault); its builds wait on the wall clock with
    // the call it does see.
    const clockid_t clock = CLOCK_REALTIME;
#else
    const clockid_t clock = CLOCK_MONOTONIC;
#endif
    timespec deadline{};
    clock_gettime(clock, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
#ifdef VHL_THREAD_SANITIZER
    return pthread_mutex_timedlock(mutex, &deadline);
#else
    return pthread_mutex_clocklock(mutex, clock, &deadline);
#endif
}

} // namespace

namespace vhl {

std::string sharedMutexObjectName(const char* sysName)
{
    std::string name = "/Vhl.Mutex." + std::to_string(geteuid()) + (sizeof(void*) == 8 ? ".x64." : ".w32.");
    std::string tag = currentNamespace();
    if (!tag.empty())
        name += escape(tag) + ".";
    std::string system = sysName != nullptr ? sysName : VHL_UNNAMED;
    std::string escaped = escape(system);
    if (name.size() + escaped.size() > kMaxObjectName) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".h%016llx", static_cast<unsigned long long>(fnv1a(system)));
        escaped = escaped.substr(0, kMaxObjectName - name.size() - std::strlen(suffix)) + suffix;
    }
    return name + escaped;
}

namespace testhooks {
void setMutexNamespace(const std::string& tag)
{
    std::lock_guard<std::mutex> guard(namespaceLock());
    namespaceTag() = tag;
}
} // namespace testhooks

} // namespace vhl

extern "C" {

// ---- back end ----

ZnxStatus VHL_DRV_MutexCreate(VhlMutex* psMutex, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexCreate", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    SharedBlock* block = SharedMappings::instance().open(vhl::sharedMutexObjectName(psMutex->szSysName));
    if (block == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Create Mutex [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    psMutex->sOsMutex.hMutex = block;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_MutexAcquire(VhlMutex* psMutex, uint32_t ulTimeoutMs, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexAcquire", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    auto* block = static_cast<SharedBlock*>(psMutex->sOsMutex.hMutex);
    if (block == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexAcquire", ZNX_STATUS_BAD_PARAMETER,
                          "psMutex->sOsMutex.hMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    int rc = lockWithTimeout(&block->mutex, ulTimeoutMs);
    switch (rc) {
    case 0:
        return ZNX_STATUS_OK;
    case EOWNERDEAD:
        // The previous owner ended while holding it. Its caller will never release a
        // failed acquire, so the mutex is made whole and handed back before the failure
        // is returned: the next acquire then succeeds.
        pthread_mutex_consistent(&block->mutex);
        pthread_mutex_unlock(&block->mutex);
        // No live thread holds it through this record now; a count left by a thread of
        // this process that ended holding it through this very record would otherwise
        // refuse every later acquire.
        storeRelaxed(&psMutex->ulCount, 0);
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexAcquire", ZNX_STATUS_SYSTEM_FAILURE,
                          "Got Ownership of Abandoned Mutex [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    case EBUSY:
    case ETIMEDOUT:
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexAcquire", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Acquire Mutex due to Timeout [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    default:
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexAcquire", ZNX_STATUS_SYSTEM_FAILURE,
                          "WaitForSingleObject Failed [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
}

ZnxStatus VHL_DRV_MutexRelease(VhlMutex* psMutex, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexRelease", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    auto* block = static_cast<SharedBlock*>(psMutex->sOsMutex.hMutex);
    int rc = block != nullptr ? pthread_mutex_unlock(&block->mutex) : EINVAL;
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexRelease", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Release Mutex [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_MutexDestroy(VhlMutex* psMutex, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexDestroy", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psMutex->sOsMutex.hMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "NULL Mutex Pointer [%s]", psMutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Only this record's use goes away; the process's mapping lives on for its other records
    // and the shared object for the other processes, as a kernel object does while handles to
    // it remain.
    if (!SharedMappings::instance().close(static_cast<SharedBlock*>(psMutex->sOsMutex.hMutex))) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_MutexDestroy", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Destroy System Mutex [%s]", psMutex->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    psMutex->sOsMutex.hMutex = nullptr;
    return ZNX_STATUS_OK;
}

// ---- front end ----

ZnxStatus VHL_MutexCreate(VhlMutex** ppsMutex, const char* pszName, const char* pszSysName,
                          ErrInfo* psErrInfo)
{
    if (ppsMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexCreate", ZNX_STATUS_BAD_PARAMETER, "ppsMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (*ppsMutex != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexCreate", ZNX_STATUS_BAD_PARAMETER, "*ppsMutex is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(VhlMutex)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Mutex [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* mutex = static_cast<VhlMutex*>(block);
    vhl::setName(mutex->szName, pszName);
    vhl::setName(mutex->szSysName, pszSysName);
    ZnxStatus status = VHL_DRV_MutexCreate(mutex, psErrInfo);
    if (status != ZNX_STATUS_OK) {
        VHL_Free(&block);
        return status;
    }
    *ppsMutex = mutex;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_MutexAcquire(VhlMutex* psMutex, uint32_t ulTimeoutMs, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexAcquire", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (loadRelaxed(&psMutex->ulDying) != 0) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexAcquire", ZNX_STATUS_DESTROYING,
                          "Mutex is Being Destroyed [%s]", psMutex->szName);
        return ZNX_STATUS_DESTROYING;
    }
    ZnxStatus status = VHL_DRV_MutexAcquire(psMutex, ulTimeoutMs, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    if (loadRelaxed(&psMutex->ulCount) != 0) {
        // The holder of this record asked again and the shared mutex let it in a second
        // time: give that level back, or the mutex would stay held after its release.
        VHL_DRV_MutexRelease(psMutex, nullptr);
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexAcquire", ZNX_STATUS_BAD_PARAMETER,
                          "psMutex Count is NOT 0 [%s]", psMutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    storeRelaxed(&psMutex->ulCount, 1);
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_MutexRelease(VhlMutex* psMutex, ErrInfo* psErrInfo)
{
    if (psMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexRelease", ZNX_STATUS_BAD_PARAMETER, "psMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (loadRelaxed(&psMutex->ulCount) != 1) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexRelease", ZNX_STATUS_BAD_PARAMETER,
                          "psMutex Count is NOT 1 [%s]", psMutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    storeRelaxed(&psMutex->ulCount, 0);
    ZnxStatus status = VHL_DRV_MutexRelease(psMutex, psErrInfo);
    if (status != ZNX_STATUS_OK)
        storeRelaxed(&psMutex->ulCount, 1); // not released: the holder still holds it
    return status;
}

ZnxStatus VHL_MutexDestroy(VhlMutex** ppsMutex, ErrInfo* psErrInfo)
{
    if (ppsMutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexDestroy", ZNX_STATUS_BAD_PARAMETER, "ppsMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    VhlMutex* mutex = *ppsMutex;
    if (mutex == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexDestroy", ZNX_STATUS_BAD_PARAMETER, "*ppsMutex is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (VHL_MutexAcquire(mutex, 0, nullptr) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "Failed to Acquire Mutex [%s]", mutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    storeRelaxed(&mutex->ulDying, 1);
    if (VHL_MutexRelease(mutex, nullptr) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "Failed to Release Mutex [%s]", mutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (loadRelaxed(&mutex->ulCount) != 0) {
        VHL_ErrInfoReport(psErrInfo, "VHL_MutexDestroy", ZNX_STATUS_BAD_PARAMETER, "MutexCount is NOT 0 [%s]",
                          mutex->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus status = VHL_DRV_MutexDestroy(mutex, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    void* block = mutex;
    VHL_Free(&block);
    *ppsMutex = nullptr;
    return ZNX_STATUS_OK;
}

} // extern "C"
