// The error-information record: reports, handlers, cut texts, creation failures, a busy shared mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../../src/os/vhl_internal.h"
#include "os_test_support.h"
#include "vhl.h"

namespace {

using ostest::HelperProcess;
using ostest::MutexNamespace;

// Follows an error record from creation to destruction: which handlers run, in what order and with
// which texts, and what happens when its mutex cannot be had. The handlers are plain functions
// that mostly append to one shared list, which the tests take and empty step by step, so each
// check sees the calls made since the last one. The fixture gives each test its own mutex
// namespace and destroys a record left in err_. Where timing matters, a second thread or a helper
// process is held at a known point.
struct Call {
    std::string handler;
    std::string routine;
    int32_t code;
    std::string message;
};

std::mutex g_callsLock;
// Handlers get no pointer of the caller's, so their calls are gathered in a global list, each
// under the name of the handler that made it.
std::vector<Call> g_calls;

void record(const char* handler, const char* routine, int32_t code, const char* message)
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    // A null text becomes an empty string, because a std::string must not be built from a null
    // pointer.
    g_calls.push_back({handler, routine ? routine : "", code, message ? message : ""});
}

void onReport(const char* routine, int32_t code, const char* message)
{
    record("report", routine, code, message);
}

void onLog(const char* routine, int32_t code, const char* message)
{
    record("log", routine, code, message);
}

void onNotify(int32_t code, const char* message)
{
    // This kind of handler is not told the routine, so an empty one is recorded.
    record("notify", "", code, message);
}

std::vector<Call> takeCalls()
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    std::vector<Call> calls;
    // The swap takes the calls and empties the list in one step under the lock, so a call arriving
    // meanwhile is neither lost nor seen twice.
    calls.swap(g_calls);
    return calls;
}

class VhlErrInfoTest : public ::testing::Test {
protected:
    void SetUp() override { takeCalls(); }
    void TearDown() override
    {
        // A test that has destroyed its record leaves err_ null and is passed over. Otherwise
        // destruction must succeed, so a test has to end with the mutex free again.
        if (err_ != nullptr) {
            EXPECT_EQ(ZNX_STATUS_OK, VHL_ErrInfoDestroy(&err_));
        }
        takeCalls();
    }

    // As a member it is set up before SetUp() and goes after TearDown(), so the namespace covers
    // the whole life of the record.
    MutexNamespace ns_;
    ErrInfo* err_ = nullptr;
};

TEST_F(VhlErrInfoTest, FreshRecordAndTheHandlerOrder)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, onNotify, onReport));
    EXPECT_EQ(0, err_->lCode);
    EXPECT_STREQ("No Error", err_->szMessage);
    EXPECT_STREQ("ErrorMutex", err_->psMutex->szName);
    // The mutex's own name differs from its system name: "un-named" is the shared object that
    // another process in the same namespace can hold too.
    EXPECT_STREQ("un-named", err_->psMutex->szSysName);
    EXPECT_TRUE(takeCalls().empty()); // notify is for failed creations only

    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoLogHandlerSet(err_, onLog));
    VHL_ErrInfoReport(err_, "DVA_OpenEnumDrv", 15, "Failed to Open [%s] %d", "vhlenum0", 7);
    EXPECT_EQ(15, err_->lCode);
    EXPECT_STREQ("DVA_OpenEnumDrv", err_->szRoutine);
    EXPECT_STREQ("Failed to Open [vhlenum0] 7", err_->szMessage);
    auto calls = takeCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("report", calls[0].handler);
    EXPECT_EQ("log", calls[1].handler);
    for (const auto& c : calls) {
        EXPECT_EQ("DVA_OpenEnumDrv", c.routine);
        EXPECT_EQ(15, c.code);
        EXPECT_EQ("Failed to Open [vhlenum0] 7", c.message);
    }

    VHL_ErrInfoReport(nullptr, "x", 1, "nothing"); // returns at once, calls nothing
    EXPECT_TRUE(takeCalls().empty());
}

// Reports made while a spin lock is held are recorded at once, but their handlers run once the
// thread has let its last lock go, in the order made, on that thread; a handler's own report under
// a lock reaches its handlers before the handler's call returns.
ErrInfo* g_deferred = nullptr;
// The handler reaches the record and the lock through globals, which must both be set before the
// first report is made.
VhlSpinLock* g_deferLock = nullptr;

void reportAgainUnderTheLock(const char* routine, int32_t code, const char* message)
{
    record("report", routine, code, message);
    // Only code 1 leads to a further report. The inner one comes back to this handler with code 3
    // and ends here, which stops the recursion.
    if (code != 1)
        return;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockAcquire(g_deferLock, nullptr)) << "the lock is let go first";
    VHL_ErrInfoReport(g_deferred, "inner", 3, "in the handler");
    // So far the list holds only this handler's own call for "first". The release below delivers
    // the inner report to the report and log handlers, which makes 3, while the log handler for
    // "first" has yet to run.
    EXPECT_EQ(1u, g_calls.size()) << "no handler runs under the lock";
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockRelease(g_deferLock, nullptr));
    EXPECT_EQ(3u, g_calls.size()) << "the inner report's handlers ran before its release returned";
}

TEST_F(VhlErrInfoTest, ReportsUnderALockReachTheirHandlersOnceTheLastLockGoes)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, nullptr, reportAgainUnderTheLock));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoLogHandlerSet(err_, onLog));
    VhlSpinLock* outer = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockCreate(&outer, "outer", nullptr));
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockCreate(&g_deferLock, "inner", nullptr));
    g_deferred = err_;

    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockAcquire(outer, nullptr));
    VHL_ErrInfoReport(err_, "first", 1, "one");
    EXPECT_EQ(1, err_->lCode) << "the record holds the report at once";
    EXPECT_STREQ("one", err_->szMessage);
    VHL_ErrInfoDeferBegin(); // nested scopes: the outermost end delivers
    VHL_ErrInfoReport(err_, "second", 2, "two");
    // Closing this scope delivers nothing, because the outer spin lock is still held and counts as
    // the outermost one.
    VHL_ErrInfoDeferEnd();
    EXPECT_TRUE(takeCalls().empty()) << "a handler ran while the thread held a lock";
    // Letting go of the last lock runs the handlers for both waiting reports before the call
    // returns.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_SpinLockRelease(outer, nullptr));

    // The first report's handler reports again under a lock: that one reaches its handlers inside.
    const auto calls = takeCalls();
    std::vector<std::string> order;
    for (const Call& c : calls)
        order.push_back(c.handler + ":" + c.routine);
    // The inner report is made inside the report handler for "first", so its two calls fall
    // between report:first and log:first. "second" was waiting already, yet comes after them,
    // since it is delivered only when "first" is finished.
    EXPECT_EQ((std::vector<std::string>{"report:first", "report:inner", "log:inner", "log:first",
                                        "report:second", "log:second"}),
              order);
    // The inner report was made during delivery, later than "second", so its code 3 has replaced
    // the 2.
    EXPECT_EQ(3, err_->lCode) << "the record keeps the last report made (the inner one)";

    // No lock held: at once.
    VHL_ErrInfoReport(err_, "plain", 4, "four");
    // One report with both handlers set gives two calls.
    EXPECT_EQ(2u, takeCalls().size());
    g_deferred = nullptr;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockDestroy(&g_deferLock, nullptr));
    EXPECT_EQ(ZNX_STATUS_OK, VHL_SpinLockDestroy(&outer, nullptr));
}

TEST_F(VhlErrInfoTest, HandlersCanBeReadReplacedAndRemoved)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, nullptr, onReport));
    void* handler = nullptr;
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoHandlerGet(err_, &handler));
    EXPECT_EQ(reinterpret_cast<void*>(&onReport), handler);

    void* replacement = reinterpret_cast<void*>(&onLog);
    // The new handler is passed through the address of a pointer variable; a null in place of that
    // address removes the handler, as further down.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoHandlerSet(err_, &replacement));
    VHL_ErrInfoReport(err_, "R", 1, "one");
    auto calls = takeCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("log", calls[0].handler);

    // No report handler, a logging handler: the logging handler alone is called.
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoHandlerSet(err_, nullptr));
    VHL_ErrInfoReport(err_, "R", 2, "two");
    EXPECT_TRUE(takeCalls().empty());
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoLogHandlerSet(err_, onLog));
    VHL_ErrInfoReport(err_, "R", 3, "three");
    calls = takeCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("log", calls[0].handler);
    EXPECT_EQ("three", calls[0].message);
    // The variable still holds onReport from the first reading, so the null shows that a removed
    // handler is written out as null and not just left unreported.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ErrInfoHandlerGet(err_, &handler));
    EXPECT_EQ(nullptr, handler);
}

TEST_F(VhlErrInfoTest, LongTextsAreCutTo511Characters)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, nullptr, onReport));
    std::string longText(700, 'm');
    // Index 510 is the 511th character and the last one kept. Finding the 'X' at the end shows
    // that the cut falls exactly there; the remaining 'm's and the "tail" are gone.
    longText[510] = 'X';
    std::string longRoutine(600, 'r');
    VHL_ErrInfoReport(err_, longRoutine.c_str(), 9, "%s%s", longText.c_str(), "tail");
    auto calls = takeCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(longText.substr(0, 511), calls[0].message);
    EXPECT_EQ('X', calls[0].message.back());
    EXPECT_EQ(longRoutine.substr(0, 511), calls[0].routine);
}

TEST_F(VhlErrInfoTest, FailedCreationTellsTheHandlers)
{
    // With 0 the very first allocation fails, that of the record itself. No record exists to take
    // a handler from, so those passed as arguments are called, notify before report.
    vhl::testhooks::failAllocationAfter(0);
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_ErrInfoCreate(&err_, onNotify, onReport));
    EXPECT_EQ(nullptr, err_);
    auto calls = takeCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("notify", calls[0].handler);
    EXPECT_EQ(14, calls[0].code);
    EXPECT_EQ("Failed to allocate memory for ErrInfo structure", calls[0].message);
    EXPECT_EQ("report", calls[1].handler);
    EXPECT_EQ("VHL_ErrInfoCreate", calls[1].routine);
    EXPECT_EQ(14, calls[1].code);
    EXPECT_EQ("Failed to allocate memory for ErrInfo structure", calls[1].message);

    // The mutex cannot be had: the record stays for the caller to destroy.
    vhl::testhooks::failAllocationAfter(1);
    // With 1 the record's allocation succeeds and the next one, for its mutex, fails. No notify
    // handler is given this time, so only the report handler's call is expected.
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_ErrInfoCreate(&err_, nullptr, onReport));
    ASSERT_NE(nullptr, err_);
    EXPECT_EQ(nullptr, err_->psMutex);
    calls = takeCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Failed to create mutex for ErrInfo structure", calls[0].message);
    VHL_ErrInfoReport(err_, "R", 1, "dropped without a mutex"); // no crash, nothing delivered
    EXPECT_TRUE(takeCalls().empty());
    // The pointer is cleared although the status is an error, so TearDown() does not destroy the
    // record a second time.
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ErrInfoDestroy(&err_)); // the mutex's own status
    EXPECT_EQ(nullptr, err_);
}

// Handlers get the texts of their own report even when another report lands on the same
// record while they run.
std::promise<void>* g_firstEntered = nullptr;
// These two fix the order of events: the first handler signals that it is running, then waits
// until the second report has been made. They are pointers because the objects live in the test's
// own scope.
std::shared_future<void>* g_secondDone = nullptr;
// Written on the first report's thread and read only after first.get(), which orders the two, so
// no lock is needed.
std::string g_seenRoutine, g_seenMessage;
int32_t g_seenCode = 0;

void slowFirstHandler(const char* routine, int32_t code, const char* message)
{
    // The second report comes through this handler too and must return at once; waiting here would
    // block the very thread that is to set g_secondDone.
    if (std::string(routine) != "first")
        return;
    g_firstEntered->set_value();
    g_secondDone->wait();
    // The arguments are read only now, after the second report has overwritten the record.
    // Pointers into the record itself would show "second message" here.
    g_seenRoutine = routine;
    g_seenCode = code;
    g_seenMessage = message;
}

TEST_F(VhlErrInfoTest, HandlersReadACopyOfTheirOwnReport)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, nullptr, slowFirstHandler));
    std::promise<void> entered, secondDone;
    std::shared_future<void> secondDoneFuture = secondDone.get_future().share();
    g_firstEntered = &entered;
    g_secondDone = &secondDoneFuture;
    // The launch policy matters: a deferred task would not start before get(), and the wait for
    // entered below would never end.
    auto first =
        std::async(std::launch::async, [&] { VHL_ErrInfoReport(err_, "first", 11, "first message"); });
    entered.get_future().wait();
    // The first handler is still waiting at this point, so this report lands on the record in the
    // middle of that handler's call.
    VHL_ErrInfoReport(err_, "second", 22, "second message");
    secondDone.set_value();
    first.get();
    EXPECT_EQ("first", g_seenRoutine);
    EXPECT_EQ(11, g_seenCode);
    EXPECT_EQ("first message", g_seenMessage);
    EXPECT_STREQ("second message", err_->szMessage); // the record holds the last report
}

TEST_F(VhlErrInfoTest, WhileAnotherProcessHoldsTheSharedMutexReportsAreDropped)
{
    ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&err_, nullptr, onReport));
    VHL_ErrInfoReport(err_, "before", 1, "kept");
    // Drops the call for "before", so that the later checks see only what follows.
    takeCalls();
    {
        // The helper gets the same namespace tag and a null system name, so both processes meet at
        // the one shared mutex the record uses.
        HelperProcess helper(HelperProcess::Role::Hold, ns_.tag(), nullptr); // the "un-named" mutex
        ASSERT_TRUE(helper.started());
        // Until the helper's byte arrives the mutex may still be free, and the report below could
        // get through.
        ASSERT_TRUE(helper.waitHeld());

        VHL_ErrInfoReport(err_, "during", 2, "lost");
        EXPECT_TRUE(takeCalls().empty());
        EXPECT_STREQ("kept", err_->szMessage);

        void* handler = reinterpret_cast<void*>(0x1234);
        EXPECT_NE(ZNX_STATUS_OK, VHL_ErrInfoHandlerGet(err_, &handler));
        EXPECT_EQ(reinterpret_cast<void*>(0x1234), handler); // left as it was
        EXPECT_NE(ZNX_STATUS_OK, VHL_ErrInfoHandlerSet(err_, nullptr));

        // A record destroyed meanwhile reports that its mutex was busy, but is gone
        // completely (the leak checker of the sanitizer build would see what was left).
        ErrInfo* other = nullptr;
        // Creating a record succeeds while another process holds the shared mutex, because
        // creation does not have to take it.
        ASSERT_EQ(ZNX_STATUS_OK, VHL_ErrInfoCreate(&other, nullptr, nullptr));
        EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ErrInfoDestroy(&other));
        EXPECT_EQ(nullptr, other);

        // Must come before wait(), as the helper stays in its read until its input closes. Status
        // 0 then means that it released the mutex and destroyed its own record of it, so the next
        // report can be delivered.
        helper.release();
        EXPECT_EQ(0, helper.wait());
    }
    VHL_ErrInfoReport(err_, "after", 3, "delivered");
    auto calls = takeCalls();
    ASSERT_EQ(1u, calls.size()); // the handler was not removed while the mutex was held
    EXPECT_EQ("delivered", calls[0].message);
}

} // namespace
