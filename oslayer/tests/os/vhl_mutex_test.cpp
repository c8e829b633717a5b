// Named mutexes: counts per record, one lock per system name across threads and processes, abandonment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>

#include "../../src/os/vhl_internal.h"
#include "os_test_support.h"
#include "vhl.h"

namespace {

using ostest::HelperProcess;
using ostest::MutexNamespace;
using ostest::Reports;

// Creates a record of the system mutex `board` on a thread of its own and takes and gives
// back one level of it: OK when nobody else holds the lock.
ZnxStatus takeOnAnotherThread(const char* board)
{
    auto take = [board] {
        VhlMutex* second = nullptr;
        ZnxStatus s = VHL_MutexCreate(&second, "second", board, nullptr);
        if (s == ZNX_STATUS_OK)
            s = VHL_MutexAcquire(second, 0, nullptr);
        if (s == ZNX_STATUS_OK)
            s = VHL_MutexRelease(second, nullptr);
        VHL_MutexDestroy(&second, nullptr);
        return s;
    };
    return std::async(std::launch::async, take).get();
}

// Whether the kernel keeps the threads' lists of held robust mutexes, through which a mutex learns
// that its owner ended. qemu's user-mode emulation (32-bit programs on a kernel built without
// 32-bit support) keeps none: there an abandoned mutex stays locked for good.
bool ownerDeathIsReported()
{
    void* head = nullptr;
    size_t length = 0;
    return syscall(SYS_get_robust_list, 0, &head, &length) == 0;
}

#define SKIP_WITHOUT_OWNER_DEATH()                                                                           \
    if (!ownerDeathIsReported())                                                                             \
    GTEST_SKIP() << "this machine keeps no robust-mutex lists (qemu user-mode emulation): an ended "         \
                    "owner is never reported"

class VhlMutexTest : public ::testing::Test {
protected:
    void expectReport(int32_t code, const char* routine, const std::string& message)
    {
        ostest::Report last = reports_.last();
        EXPECT_EQ(routine, last.routine);
        EXPECT_EQ(code, last.code);
        EXPECT_EQ(message, last.message);
    }
    ErrInfo* err() { return reports_.record(); }

    MutexNamespace ns_; // first: the reports' own mutex lives in it as well
    Reports reports_;
};

TEST_F(VhlMutexTest, CountsAreKeptPerRecord)
{
    ns_.track("Board 0");
    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "Flash", "Board 0", err()));
    EXPECT_STREQ("Flash", mutex->szName);
    EXPECT_STREQ("Board 0", mutex->szSysName);
    VhlMutex* again = mutex;
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexCreate(&again, "x", "y", err()));
    expectReport(8, "VHL_MutexCreate", "*ppsMutex is NOT NULL");

    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexRelease(mutex, err()));
    expectReport(8, "VHL_MutexRelease", "psMutex Count is NOT 1 [Flash]");
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 0, err()));
    EXPECT_EQ(1u, mutex->ulCount);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexAcquire(mutex, 100, err()));
    expectReport(8, "VHL_MutexAcquire", "psMutex Count is NOT 0 [Flash]");
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));

    // The refused acquire took no level of the shared mutex with it: another thread gets it.
    EXPECT_EQ(ZNX_STATUS_OK, takeOnAnotherThread("Board 0"));

    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
    EXPECT_EQ(nullptr, mutex);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexDestroy(&mutex, err()));
    expectReport(8, "VHL_MutexDestroy", "*ppsMutex is NULL");
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexAcquire(nullptr, 0, err()));
    expectReport(8, "VHL_MutexAcquire", "psMutex is NULL");
}

// Records of one system name, and all records without one, are a single lock.
TEST_F(VhlMutexTest, OneSystemNameIsOneLockAcrossThreads)
{
    for (const char* sysName : {"Shared Name", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(sysName ? sysName : "un-named");
        ns_.track(sysName);
        VhlMutex* first = nullptr;
        ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&first, "first", sysName, err()));
        EXPECT_STREQ(sysName ? sysName : "un-named", first->szSysName);
        ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(first, VHL_INFINITE, err()));

        // The other thread's first try times out (reported only for a named mutex: with
        // "un-named" the report itself would need the held mutex and is dropped), then it
        // gets the mutex as soon as this thread lets go.
        std::promise<void> triedOnce;
        auto other = std::async(std::launch::async, [&] {
            Reports theirs;
            VhlMutex* second = nullptr;
            ZnxStatus s = VHL_MutexCreate(&second, "second", sysName, nullptr);
            ZnxStatus firstTry = s == ZNX_STATUS_OK ? VHL_MutexAcquire(second, 30, theirs.record()) : s;
            std::string message = theirs.last().message;
            triedOnce.set_value();
            if (s == ZNX_STATUS_OK)
                s = VHL_MutexAcquire(second, VHL_INFINITE, nullptr);
            if (s == ZNX_STATUS_OK)
                s = VHL_MutexRelease(second, nullptr);
            VHL_MutexDestroy(&second, nullptr);
            return std::make_tuple(firstTry, s, message);
        });
        triedOnce.get_future().wait();
        EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(first, err()));
        auto [firstTry, status, message] = other.get();
        EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, firstTry);
        EXPECT_EQ(ZNX_STATUS_OK, status);
        if (sysName != nullptr) {
            EXPECT_EQ("Failed to Acquire Mutex due to Timeout [second]", message);
        }
        EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&first, err()));
    }
}

TEST_F(VhlMutexTest, DyingMutexAnswers26AndBusyDestroyKeepsTheRecord)
{
    ns_.track("dying");
    VhlMutex* mutex = nullptr;
    VhlMutex* holder = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "m", "dying", err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&holder, "h", "dying", err()));

    // Held through another record on another thread: destroy cannot take it and keeps it.
    std::promise<void> held, done;
    auto other = std::async(std::launch::async, [&] {
        VHL_MutexAcquire(holder, VHL_INFINITE, nullptr);
        held.set_value();
        done.get_future().wait();
        return VHL_MutexRelease(holder, nullptr);
    });
    held.get_future().wait();
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_MutexDestroy(&mutex, err()));
    expectReport(8, "VHL_MutexDestroy", "Failed to Acquire Mutex [m]");
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(0u, mutex->ulDying);
    done.set_value();
    EXPECT_EQ(ZNX_STATUS_OK, other.get());

    // Once destroy has marked the record dying, every acquire answers 26.
    mutex->ulDying = 1;
    EXPECT_EQ(ZNX_STATUS_DESTROYING, VHL_MutexAcquire(mutex, VHL_INFINITE, err()));
    EXPECT_EQ(26, reports_.last().code);
    mutex->ulDying = 0;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&holder, err()));
}

TEST_F(VhlMutexTest, SharedObjectIsPrivateToTheUser)
{
    ns_.track("perm / check");
    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "m", "perm / check", err()));
    std::string object = vhl::sharedMutexObjectName("perm / check");
    EXPECT_EQ(std::string::npos, object.find('/', 1)); // the system name cannot leave the folder
    struct stat info {};
    ASSERT_EQ(0, stat(("/dev/shm" + object).c_str(), &info));
    EXPECT_EQ(geteuid(), info.st_uid);
    EXPECT_EQ(0u, info.st_mode & 077);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));

    // Distinct system names never share an object, however long or odd they are.
    std::string a(127, '.'), b(127, '.');
    b[126] = ',';
    EXPECT_NE(vhl::sharedMutexObjectName(a.c_str()), vhl::sharedMutexObjectName(b.c_str()));
    EXPECT_NE(vhl::sharedMutexObjectName("a.b"), vhl::sharedMutexObjectName("a%2Eb"));
    EXPECT_LE(vhl::sharedMutexObjectName(a.c_str()).size(), 250u);
}

TEST_F(VhlMutexTest, AnotherProcessWithTheSameSystemNameBlocks)
{
    ns_.track("Cross Process");
    HelperProcess helper(HelperProcess::Role::Hold, ns_.tag(), "Cross Process");
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.waitHeld());

    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "local", "Cross Process", err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 0, err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 50, err()));
    expectReport(15, "VHL_DRV_MutexAcquire", "Failed to Acquire Mutex due to Timeout [local]");
    EXPECT_EQ(0u, mutex->ulCount);

    helper.release();
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 60000, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));
    EXPECT_EQ(0, helper.wait()); // the helper released and destroyed its record cleanly
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
}

TEST_F(VhlMutexTest, AnOwnerThatEndsHoldingItAbandonsItOnce)
{
    SKIP_WITHOUT_OWNER_DEATH();
    ns_.track(nullptr);
    HelperProcess helper(HelperProcess::Role::Die, ns_.tag(), nullptr); // the "un-named" mutex
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.waitHeld());
    EXPECT_EQ(0, helper.wait());

    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "ErrorMutex", nullptr, err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 60000, err()));
    expectReport(15, "VHL_DRV_MutexAcquire", "Got Ownership of Abandoned Mutex [ErrorMutex]");
    EXPECT_EQ(0u, mutex->ulCount); // a failed acquire holds nothing

    // It was made consistent and handed back: usable from this and other threads again.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 0, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));
    EXPECT_EQ(ZNX_STATUS_OK, takeOnAnotherThread(nullptr));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
}

// A thread that holds a mutex through a second record after destroying the first one it took it
// with goes on taking other mutexes, and its end still gives the mutex up.
TEST_F(VhlMutexTest, AnOwnerThatDestroysTheRecordItTookItWithStillAbandonsIt)
{
    SKIP_WITHOUT_OWNER_DEATH();
    ns_.track("hand over");
    HelperProcess helper(HelperProcess::Role::HandOverAndDie, ns_.tag(), "hand over");
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.waitHeld());
    ASSERT_EQ(0, helper.wait());

    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "next", "hand over", err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 60000, err()));
    expectReport(15, "VHL_DRV_MutexAcquire", "Got Ownership of Abandoned Mutex [next]");
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 0, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
}

// The same within one process: the records of one name share the mapping the lock is linked at.
TEST_F(VhlMutexTest, DestroyingTheRecordATakenLockWasLinkedAtKeepsOtherLocksWorking)
{
    ns_.track("linked");
    VhlMutex* first = nullptr;
    VhlMutex* second = nullptr;
    VhlMutex* other = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&first, "first", "linked", err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&second, "second", "linked", err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&other, "other", "linked other", err()));
    ns_.track("linked other");
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(first, 0, err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(second, 0, err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(first, err()));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&first, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(other, 0, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(other, err()));
    // Still one lock: another thread waits for this one's release.
    VhlMutex* theirs = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&theirs, "theirs", "linked", err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE,
              std::async(std::launch::async, [&] { return VHL_MutexAcquire(theirs, 0, nullptr); }).get());
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&theirs, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(second, err()));
    EXPECT_EQ(ZNX_STATUS_OK, takeOnAnotherThread("linked"));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&second, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&other, err()));
}

// VHL_MUTEX_NAMESPACE gives a process's mutexes a namespace of their own: one that dies holding the
// "un-named" mutex there leaves the user's other processes' mutex of that name untouched.
TEST_F(VhlMutexTest, AnEnvironmentNamespaceKeepsAnAbandonedMutexToItself)
{
    SKIP_WITHOUT_OWNER_DEATH();
    const std::string apart = ns_.tag() + "-apart";
    ns_.track(nullptr);
    vhl::testhooks::setMutexNamespace(apart);
    const std::string apartObject = vhl::sharedMutexObjectName(nullptr);
    vhl::testhooks::setMutexNamespace(ns_.tag());

    HelperProcess helper(HelperProcess::Role::Die, apart, nullptr, true);
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(helper.waitHeld());
    EXPECT_EQ(0, helper.wait());

    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "ErrorMutex", nullptr, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 0, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));

    vhl::testhooks::setMutexNamespace(apart); // the helper's namespace holds the abandoned one
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "ErrorMutex", nullptr, err()));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 60000, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
    vhl::testhooks::setMutexNamespace(ns_.tag());
    shm_unlink(apartObject.c_str());
}

TEST_F(VhlMutexTest, AThreadThatEndsHoldingItAbandonsIt)
{
    SKIP_WITHOUT_OWNER_DEATH();
    ns_.track("thread end");
    VhlMutex* mutex = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_MutexCreate(&mutex, "m", "thread end", err()));
    // Ended holding it through another record of the same name, then through this one.
    VhlMutex* gone = nullptr;
    for (VhlMutex** used : {&gone, &mutex}) {
        std::thread([&] {
            if (*used == nullptr)
                VHL_MutexCreate(used, "gone", "thread end", nullptr);
            VHL_MutexAcquire(*used, VHL_INFINITE, nullptr); // ends without releasing
        }).join();
        ASSERT_NE(nullptr, *used);
        EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_MutexAcquire(mutex, 60000, err()));
        expectReport(15, "VHL_DRV_MutexAcquire", "Got Ownership of Abandoned Mutex [m]");
        // Usable again at once, also through the record the ended thread held it with.
        EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexAcquire(mutex, 0, err()));
        EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexRelease(mutex, err()));
    }
    EXPECT_EQ(ZNX_STATUS_OK, VHL_MutexDestroy(&mutex, err()));
    // The other record still counts its ended thread as holder; drop it by hand.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_DRV_MutexDestroy(gone, nullptr));
    void* block = gone;
    VHL_Free(&block);
}

} // namespace
