// Spin locks, atomics, semaphores and threads, with the reports their failures make.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "../../src/os/vhl_internal.h"
#include "os_test_support.h"
#include "vhl.h"

namespace {

using ostest::Reports;

// Looks only at the newest report, so it has to follow the failing call before anything else
// reports.
void expectReport(const Reports& reports, const char* routine, int32_t code, const std::string& message)
{
    ostest::Report last = reports.last();
    EXPECT_EQ(routine, last.routine);
    EXPECT_EQ(code, last.code);
    EXPECT_EQ(message, last.message);
}

// ---- spin locks ----

TEST(VhlSpinLock, MisuseIsRefusedWithoutLosingTheLock)
{
    Reports reports;
    ErrInfo* err = reports.record();
    VhlSpinLock* lock = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockCreate(&lock, "Register Access SpinLock", err));
    EXPECT_STREQ("Register Access SpinLock", lock->szName);

    // A copy of the pointer goes in, so the real lock stays reachable whatever create does to its
    // argument.
    VhlSpinLock* other = lock;
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockCreate(&other, "x", err));
    EXPECT_EQ(lock, other); // the pointer is left as it was
    expectReport(reports, "VHL_SpinLockCreate", 8, "*ppsSpinLock is NOT NULL");

    // Nothing has acquired the lock yet, so its count is 0 and there is no level to give back.
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockRelease(lock, err));
    expectReport(reports, "VHL_SpinLockRelease", 8, "psSpinLock Count is NOT 1 [Register Access SpinLock]");

    // Refusals while the lock is held: the record has each at once, the handler gets them (in order)
    // once the lock is let go.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockAcquire(lock, err));
    // The handler's tally is taken while the lock is held. Until the release, the checks read the
    // error record directly, because the handler has not been given these reports yet.
    const size_t before = reports.count();
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockAcquire(lock, err));
    EXPECT_STREQ("VHL_SpinLockAcquire", err->szRoutine);
    EXPECT_STREQ("pSpinLock Count is NOT 0 [Register Access SpinLock]", err->szMessage);

    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockDestroy(&lock, err));
    EXPECT_STREQ("VHL_SpinLockDestroy", err->szRoutine);
    EXPECT_STREQ("SpinLock Count is NOT 0 [Register Access SpinLock]", err->szMessage);
    ASSERT_NE(nullptr, lock); // kept
    EXPECT_EQ(before, reports.count()) << "a handler ran while the lock was held";

    // The refused second acquire left no level behind: one release frees it for others.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockRelease(lock, err));
    // Both held-back reports arrive with the release: the refused acquire at index before, the
    // refused destroy right after it as the newest one.
    const std::vector<ostest::Report> made = reports.all();
    ASSERT_EQ(before + 2, made.size());
    EXPECT_EQ("VHL_SpinLockAcquire", made[before].routine);
    EXPECT_EQ("pSpinLock Count is NOT 0 [Register Access SpinLock]", made[before].message);
    expectReport(reports, "VHL_SpinLockDestroy", 8, "SpinLock Count is NOT 0 [Register Access SpinLock]");
    // Another thread has to try, because a retake by this thread would not show that others can
    // get in. The limited wait makes a lock that is still held show up as a failed assertion.
    auto fromOther = std::async(std::launch::async, [&] {
        ZnxStatus s = VHL_SpinLockAcquire(lock, nullptr);
        return s == ZNX_STATUS_OK ? VHL_SpinLockRelease(lock, nullptr) : s;
    });
    ASSERT_EQ(std::future_status::ready, fromOther.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(ZNX_STATUS_OK, fromOther.get());

    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockDestroy(&lock, err));
    EXPECT_EQ(nullptr, lock);
    // The successful destroy set the pointer to null, and a repeated destroy is refused for that
    // reason instead of touching the old record.
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockDestroy(&lock, err));
    expectReport(reports, "VHL_SpinLockDestroy", 8, "*ppsSpinLock is NULL");
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SpinLockAcquire(nullptr, err));
    expectReport(reports, "VHL_SpinLockAcquire", 8, "psSpinLock is NULL");
}

TEST(VhlSpinLock, ReleaseFromAThreadThatDoesNotHoldItIsRefused)
{
    VhlSpinLock* lock = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockCreate(&lock, "held", nullptr));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockAcquire(lock, nullptr));
    // The lock's count is 1 at this point, so a check of the count alone would let this release
    // through; the refusal has to depend on which thread holds it.
    auto other = std::async(std::launch::async, [&] { return VHL_SpinLockRelease(lock, nullptr); });
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, other.get());
    // The owner's release still works, which shows that the refused one did not let the lock go.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockRelease(lock, nullptr));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockDestroy(&lock, nullptr));
}

TEST(VhlSpinLock, ExcludesOtherThreads)
{
    VhlSpinLock* lock = nullptr;
    // This variant takes no error record, so its returned status is the only sign of failure.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_HeapSpinLockCreate(&lock, "Strixon Global Access"));
    EXPECT_STREQ("Strixon Global Access", lock->szName);
    int64_t counter = 0; // deliberately not atomic: the lock alone protects it
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // A thread that failed to acquire must neither touch the counter nor release, so
                // it notes the failure and goes on to its next round.
                if (VHL_SpinLockAcquire(lock, nullptr) != ZNX_STATUS_OK) {
                    ++failures;
                    continue;
                }
                ++counter;
                if (VHL_SpinLockRelease(lock, nullptr) != ZNX_STATUS_OK)
                    ++failures;
            }
        });
    }
    // The joins come before the counter is read, which is what allows reading a plain integer
    // here.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    // 4 threads times 20000 rounds. Two increments that overlapped would lose one and leave a
    // smaller total.
    EXPECT_EQ(80000, counter);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_HeapSpinLockDestroy(&lock));
    EXPECT_EQ(nullptr, lock);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_HeapSpinLockDestroy(&lock));
}

// ---- atomics ----

TEST(VhlAtomic, ReadExchangeAndTheLockName)
{
    Reports reports;
    VhlAtomic* atomic = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_AtomicCreate(&atomic, 5, "Frames", reports.record()));
    // An atomic is guarded by a spin lock of its own, named after it, so a report about that lock
    // tells which atomic it belongs to.
    EXPECT_STREQ("SpinLock for Frames", atomic->psSpinLock->szName);
    int32_t value = 0;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_AtomicRead(atomic, &value, nullptr));
    EXPECT_EQ(5, value);
    // The argument of an exchange works both ways: -9 goes in as the new value and the previous 5
    // comes back in the same variable.
    value = -9;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_AtomicExchange(atomic, &value, nullptr));
    EXPECT_EQ(5, value);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_AtomicRead(atomic, &value, nullptr));
    EXPECT_EQ(-9, value);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_AtomicRead(nullptr, &value, reports.record()));
    expectReport(reports, "VHL_AtomicRead", 8, "psAtomic is NULL");
    EXPECT_EQ(ZNX_STATUS_OK, VHL_AtomicDestroy(&atomic, nullptr));
    EXPECT_EQ(nullptr, atomic);

    // The lock's name is cut to a record name even when the atomic's name is long.
    std::string longName(200, 'a');
    ASSERT_EQ(ZNX_STATUS_OK, VHL_AtomicCreate(&atomic, 0, longName.c_str(), nullptr));
    // The prefix "SpinLock for " has 13 characters, so the full name would be 213 long; 127
    // remain.
    EXPECT_EQ(127u, std::strlen(atomic->psSpinLock->szName));
    // 17 characters are the 13 of the prefix and the first four of the atomic's name, so the cut
    // was made at the end.
    EXPECT_EQ(0, std::strncmp("SpinLock for aaaa", atomic->psSpinLock->szName, 17));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_AtomicDestroy(&atomic, nullptr));
}

TEST(VhlAtomic, ExchangesFromManyThreadsLoseNoValue)
{
    VhlAtomic* atomic = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_AtomicCreate(&atomic, -1, "slot", nullptr));
    // Every thread swaps in values of its own; each value must come out exactly once.
    constexpr int kThreads = 4, kEach = 5000;
    // One list per thread, made before the threads start, so that no two threads append to the
    // same vector.
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread t uses the numbers from t * 5000 to t * 5000 + 4999, so the values never
                // repeat between threads: thread 2 starts at 10000 and ends at 14999.
                int32_t value = t * kEach + i;
                VHL_AtomicExchange(atomic, &value, nullptr);
                seen[t].push_back(value);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    int32_t last = 0;
    VHL_AtomicRead(atomic, &last, nullptr);
    // The index is the value plus one, which puts the initial -1 at 0 and the largest value,
    // 19999, at 20000; that makes 20001 slots.
    std::vector<int> hits(kThreads * kEach + 1, 0);
    for (const auto& values : seen)
        for (int32_t v : values)
            ++hits[v + 1];
    // The value swapped in last was never handed out again and is still in the atomic, so it is
    // added here. The 20000 values that came out plus this one fill the 20001 slots.
    ++hits[last + 1];
    // A 0 means a value was lost, a 2 that the same value was handed to two exchanges.
    for (int v : hits)
        ASSERT_EQ(1, v);
    VHL_AtomicDestroy(&atomic, nullptr);
}

// ---- semaphores ----

class VhlSemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts empty with room for 3; the tests' counts rest on these two numbers. A failure
        // here is fatal, so the test body does not run without a semaphore.
        ASSERT_EQ(ZNX_STATUS_OK, VHL_SemaphoreCreate(&sem_, "Buffer Ready", 0, 3, err()));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no semaphore to destroy.
        if (sem_ != nullptr) {
            EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreDestroy(&sem_, nullptr));
        }
    }
    ErrInfo* err() { return reports_.record(); }

    Reports reports_;
    VhlSemaphore* sem_ = nullptr;
};

TEST_F(VhlSemaphoreTest, SignalCountsAndTheMaximum)
{
    // Besides its count the semaphore records which thread waits on it, guarded by a spin lock of
    // its own. A fresh semaphore has no waiter.
    EXPECT_EQ(VHL_NO_THREAD, sem_->ulWaitingThreadId);
    EXPECT_STREQ("Thread ID Protection", sem_->psThreadIdLock->szName);
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 0, err())); // empty poll

    EXPECT_EQ(ZNX_STATUS_BAD_ARGUMENT, VHL_SemaphoreSignal(sem_, 0, err()));
    expectReport(reports_, "VHL_SemaphoreSignal", 2, "Invalid Semaphore Signal Count of 0, [Buffer Ready]");
    // 4 is more than the maximum of 3 and could not fit even into an empty semaphore, so this is
    // an argument error, unlike the signal further down that merely finds too little room left.
    EXPECT_EQ(ZNX_STATUS_BAD_ARGUMENT, VHL_SemaphoreSignal(sem_, 4, err()));
    expectReport(reports_, "VHL_SemaphoreSignal", 2,
                 "Semaphore Signal Count [4] Exceeds the Maximum of 3, [Buffer Ready]");

    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 2, err()));
    // 2 + 2 would pass the maximum: refused whole, yet success, and the count stays 2.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 2, err()));
    // Two waits succeed and the third times out, so the refused signal added nothing, not even the
    // one count that would still have fit.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreWaitWithTimeout(sem_, 0, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreWaitWithTimeout(sem_, 10, err()));
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 0, err()));

    // From 0 straight to the maximum: a signal of exactly 3 is accepted.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 3, err()));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 1, err())); // already full: no effect
    // Three takes empty it again, and the time-out after them shows that the signal to the full
    // semaphore left no fourth count.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreWaitWithTimeout(sem_, 0, err()));
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 0, err()));
}

TEST_F(VhlSemaphoreTest, TimedWaitTimesOutAndClearsTheWaiter)
{
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 20, err()));
    // A waiter that gives up has to take its id out again, or the record would go on naming a
    // thread that no longer waits.
    EXPECT_EQ(VHL_NO_THREAD, sem_->ulWaitingThreadId);
}

TEST_F(VhlSemaphoreTest, SignalWakesAnInfiniteWaiter)
{
    auto waiter = std::async(std::launch::async,
                             [&] { return VHL_SemaphoreWaitWithTimeout(sem_, VHL_INFINITE, nullptr); });
    // The signal may come before or after the other thread starts to wait. Both orders pass,
    // because a signal without a waiter stays in the count.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 1, err()));
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(ZNX_STATUS_OK, waiter.get());
    // The woken waiter used up the single count, so a poll finds nothing.
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 0, err()));
}

// A newer waiter displaces the one waiting: the first wakes with 29 at once (even with
// no time limit), takes no count, and the second waits normally for the next signal.
TEST_F(VhlSemaphoreTest, ANewerWaiterDisplacesTheFirst)
{
    // Stays 0 until the first thread has published its id. The loop below tests for that 0 as
    // well, so that it cannot end on a match made before the id is known.
    std::atomic<uint32_t> firstId{0};
    auto first = std::async(std::launch::async, [&] {
        uint32_t id = 0;
        VHL_ThreadIdGet(&id);
        firstId = id;
        return VHL_SemaphoreWaitWithTimeout(sem_, VHL_INFINITE, nullptr);
    });
    // Wait until the first waiter has recorded itself.
    while (__atomic_load_n(&sem_->ulWaitingThreadId, __ATOMIC_RELAXED) != firstId.load() ||
           firstId.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Started only after the first waiter is on record; otherwise it would be open which of the
    // two displaces the other.
    auto second = std::async(std::launch::async,
                             [&] { return VHL_SemaphoreWaitWithTimeout(sem_, VHL_INFINITE, nullptr); });
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(ZNX_STATUS_ABORTED, first.get());

    // Still waiting after 50 ms: the displaced thread's departure neither woke the second one nor
    // gave it a count.
    EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(50)));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SemaphoreSignal(sem_, 1, err()));
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(ZNX_STATUS_OK, second.get());
    // The id is cleared after a normal wake too, not only after a time-out.
    EXPECT_EQ(VHL_NO_THREAD, sem_->ulWaitingThreadId);
    EXPECT_EQ(ZNX_STATUS_TIMEOUT, VHL_SemaphoreWaitWithTimeout(sem_, 0, err())); // no count was lost or made
}

TEST(VhlSemaphore, CreateAndDestroyArguments)
{
    Reports reports;
    VhlSemaphore* sem = nullptr;
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SemaphoreCreate(nullptr, "s", 0, 1, reports.record()));
    expectReport(reports, "VHL_SemaphoreCreate", 8, "ppsSemaphore is NULL");
    // A start above the maximum (or a zero maximum) is refused by the system object.
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, VHL_SemaphoreCreate(&sem, "s", 2, 1, reports.record()));
    expectReport(reports, "VHL_DRV_SemaphoreCreate", 15, "Failed to Create Semaphore [s]");
    // The failed create left the caller's pointer null, which is why the destroy that follows is
    // refused.
    EXPECT_EQ(nullptr, sem);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SemaphoreDestroy(&sem, reports.record()));
    expectReport(reports, "VHL_SemaphoreDestroy", 8, "*ppsSemaphore is NULL");
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_SemaphoreWaitWithTimeout(nullptr, 5, reports.record()));
    expectReport(reports, "VHL_SemaphoreWaitWithTimeout", 8, "psSemaphore is NULL");
    // The driver-level call checks its own argument and reports under its own routine and
    // parameter names, not those of the public signal call.
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_DRV_SemaphoreSignal(nullptr, 1, reports.record()));
    expectReport(reports, "VHL_DRV_SemaphoreSignal", 8, "psLclSemaphore is NULL");
}

// ---- allocation failures of the create routines ----

TEST(VhlCreate, AllocationFailuresLeaveNothingBehind)
{
    // The number given to failAllocationAfter is how many allocations still succeed before one
    // fails: 0 hits the very next one, 1 the one after it. It is set anew before each create.
    Reports reports;
    ErrInfo* err = reports.record();
    VhlSpinLock* lock = nullptr;
    VhlSemaphore* sem = nullptr;
    VhlAtomic* atomic = nullptr;
    VhlThread* thread = nullptr;

    vhl::testhooks::failAllocationAfter(0);
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_SpinLockCreate(&lock, "L", err));
    expectReport(reports, "VHL_SpinLockCreate", 14, "Failed to Allocate Memory for SpinLock [L]");
    vhl::testhooks::failAllocationAfter(0);
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_SemaphoreCreate(&sem, "S", 0, 1, err));
    expectReport(reports, "VHL_SemaphoreCreate", 14, "Failed to Allocate Memory for Semaphore [S]");
    // Here the semaphore's record is allocated and the lock inside it is not. The report therefore
    // comes from the spin lock's create, while the caller still gets the no-memory status.
    vhl::testhooks::failAllocationAfter(1); // the semaphore's own spin lock
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_SemaphoreCreate(&sem, "S", 0, 1, err));
    expectReport(reports, "VHL_SpinLockCreate", 14,
                 "Failed to Allocate Memory for SpinLock [Thread ID Protection]");
    vhl::testhooks::failAllocationAfter(1); // the atomic's spin lock
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_AtomicCreate(&atomic, 0, "A", err));
    expectReport(reports, "VHL_SpinLockCreate", 14,
                 "Failed to Allocate Memory for SpinLock [SpinLock for A]");
    // The thread is created without a name, so the report calls it "un-named".
    vhl::testhooks::failAllocationAfter(0);
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_ThreadCreate(
                                        &thread, nullptr, [](void*) {}, nullptr, 0, err));
    expectReport(reports, "VHL_ThreadCreate", 14, "Failed to Allocate Memory for Thread [un-named]");
    // Switches the forced failures off again; the setting would otherwise outlive this test.
    vhl::testhooks::failAllocationAfter(-1);

    // The pointers stay null also where the outer record had been allocated before the inner lock
    // failed, so a caller never sees a half-built object.
    EXPECT_EQ(nullptr, lock);
    EXPECT_EQ(nullptr, sem);
    EXPECT_EQ(nullptr, atomic);
    EXPECT_EQ(nullptr, thread);
}

// ---- threads ----

struct ThreadProbe {
    std::atomic<bool> ran{false};
    uint32_t threadId = 0;
    // A start value that no test expects, so a priority read that wrote nothing would show.
    int32_t priority = -100;
};

// Runs on the new thread and writes plain fields. The tests read them only after VHL_ThreadDestroy
// has joined the thread, which orders those writes before the reads.
void probeThread(void* arg)
{
    auto* probe = static_cast<ThreadProbe*>(arg);
    VHL_ThreadIdGet(&probe->threadId);
    VHL_ThreadPriorityGet(&probe->priority);
    probe->ran = true;
}

bool mayRaisePriority()
{
    // On Linux the lowest nice value an ordinary user may set is 20 minus this limit. A limit of
    // 31 allows -11 and passes, 30 allows -10 and does not; root passes without the limit being
    // asked.
    rlimit limit{};
    return geteuid() == 0 || (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur > 20 + 10);
}

TEST(VhlThread, RunsTheFunctionAndIsJoinedOnDestroy)
{
    Reports reports;
    ThreadProbe probe;
    VhlThread* thread = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ThreadCreate(&thread, "Event Thread", probeThread, &probe,
                                              VHL_THREAD_PRIORITY_NORMAL, reports.record()));
    EXPECT_STREQ("Event Thread", thread->szName);
    // Copied now because destroy takes the record away. It must equal the id the thread reads for
    // itself, so create has to have filled it in before returning.
    uint32_t recordedId = thread->sOsThread.ulThreadId;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ThreadDestroy(&thread, reports.record()));
    EXPECT_EQ(nullptr, thread);
    EXPECT_TRUE(probe.ran); // destroy returned only after the thread ended
    EXPECT_EQ(recordedId, probe.threadId);
    uint32_t self = 0;
    VHL_ThreadIdGet(&self);
    EXPECT_NE(self, probe.threadId);
    EXPECT_EQ(VHL_THREAD_PRIORITY_NORMAL, probe.priority);

    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ThreadDestroy(&thread, reports.record()));
    expectReport(reports, "VHL_ThreadDestroy", 8, "*ppsThread is NULL");
    VhlThread* bad = nullptr;
    // Without a function to run, create is refused and the caller's pointer stays null.
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ThreadCreate(&bad, "t", nullptr, nullptr, 0, reports.record()));
    EXPECT_EQ(nullptr, bad);
}

TEST(VhlThread, HighestPriorityWhereTheSystemAllowsIt)
{
    ThreadProbe probe;
    VhlThread* thread = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ThreadCreate(&thread, "Event Thread", probeThread, &probe,
                                              VHL_THREAD_PRIORITY_HIGHEST, nullptr));
    // Destroy waits for the thread to end, so the probe holds its final priority from here on.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ThreadDestroy(&thread, nullptr));
    // Where the system refuses the raise, the thread runs at normal priority without failing.
    int32_t expected = mayRaisePriority() ? VHL_THREAD_PRIORITY_HIGHEST : VHL_THREAD_PRIORITY_NORMAL;
    EXPECT_EQ(expected, probe.priority);
    int32_t mine = -100;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ThreadPriorityGet(&mine));
    EXPECT_EQ(VHL_THREAD_PRIORITY_NORMAL, mine); // the creator's priority is untouched
}

// Global because the thread function below is a lambda without captures: it can reach the handle
// and hand back its status only through globals or its argument.
VhlThread* g_selfDestroying = nullptr;
ZnxStatus g_selfDestroyStatus = 0;

TEST(VhlThread, DestroyFromTheThreadItselfFailsInsteadOfHanging)
{
    // Holds the new thread back until create has returned and stored the handle; without it the
    // thread could read the global while it is still null.
    std::atomic<bool> go{false};
    struct Context {
        std::atomic<bool>* go;
    } context{&go};
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ThreadCreate(
                                 &g_selfDestroying, "self",
                                 [](void* arg) {
                                     auto* c = static_cast<Context*>(arg);
                                     while (!c->go->load())
                                         std::this_thread::yield();
                                     // Destroy works on a local copy, so whatever it does to its
                                     // argument leaves the global handle intact for the test
                                     // thread.
                                     VhlThread* self = g_selfDestroying;
                                     g_selfDestroyStatus = VHL_ThreadDestroy(&self, nullptr);
                                 },
                                 &context, 0, nullptr));
    go = true;
    VhlThread* thread = g_selfDestroying;
    // The refused attempt from inside did not use the thread up: a destroy from outside still
    // joins it. That join also comes before the status is read, so a plain global is enough.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ThreadDestroy(&thread, nullptr));
    EXPECT_EQ(ZNX_STATUS_SYSTEM_FAILURE, g_selfDestroyStatus);
}

TEST(VhlIdentity, ProcessAndThreadIds)
{
    uint32_t pid = 0, tid = 0;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ProcessIdGet(&pid));
    EXPECT_EQ(static_cast<uint32_t>(getpid()), pid);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ThreadIdGet(&tid));
    // The id is the kernel's thread number as gettid gives it, not a pthread handle.
    EXPECT_EQ(static_cast<uint32_t>(gettid()), tid);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ThreadIdGet(nullptr));

    // Set right before the call, because any library call in between could change errno. The
    // routine returns the error number and writes its text into the caller's buffer.
    errno = ENOENT;
    char text[VHL_LAST_ERROR_TEXT_SIZE];
    EXPECT_EQ(ENOENT, VHL_DRV_LastErrorText(text));
    EXPECT_STREQ("No such file or directory", text);
}

} // namespace
