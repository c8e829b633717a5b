// Channel references: a count of calls inside each channel kept under the global lock, the
// calls this thread holds, and the close's wait for the others.
#include "sxn_chan_ref.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "sxn_channel.h"

namespace {

// The channels this thread is inside, one entry per call (calls nest: a report callback or an
// event callback may call in again). Plain data, so that it has no destructor: a call from a
// static destructor at exit comes after the thread's destructors have run.
constexpr uint32_t kMaxNesting = 32;
struct HeldCalls {
    const SxnChan* apsChan[kMaxNesting];
    uint32_t ulCount;
};
thread_local HeldCalls t_held;

class GlobalLock {
public:
    GlobalLock() : ok_(g_psSxnGlobalLock && VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) == ZNX_STATUS_OK)
    {
    }
    ~GlobalLock()
    {
        if (ok_)
            VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// A close waits here for the calls inside its channel to leave; each call that leaves wakes it.
// Never destroyed, like the global lock's users at exit.
std::mutex& leftMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}
std::condition_variable& left()
{
    static std::condition_variable& c = *new std::condition_variable;
    return c;
}

uint32_t heldHere(const SxnChan* psChan)
{
    return static_cast<uint32_t>(std::count(t_held.apsChan, t_held.apsChan + t_held.ulCount, psChan));
}

} // namespace

ZnxStatus SxnChanRef::fromHandle(uint32_t ulHandle)
{
    reset();
    if (t_held.ulCount == kMaxNesting)
        return ZNX_STATUS_BAD_HANDLE;
    GlobalLock lock;
    if (!lock.ok())
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = SXN_ChanOfHandleLocked(ulHandle);
    if (c == nullptr || c->ulClosing)
        return ZNX_STATUS_BAD_HANDLE;
    hold(c);
    return ZNX_STATUS_OK;
}

void SxnChanRef::hold(SxnChan* psChan)
{
    ++psChan->ulCallRefs;
    psChan_ = psChan;
    t_held.apsChan[t_held.ulCount++] = psChan;
}

void SxnChanRef::reset()
{
    if (psChan_ == nullptr)
        return;
    bool closing = false;
    {
        GlobalLock lock;
        --psChan_->ulCallRefs;
        closing = psChan_->ulClosing != 0;
    }
    if (closing) {
        std::lock_guard<std::mutex> lock(leftMutex());
        left().notify_all();
    }
    for (uint32_t i = t_held.ulCount; i-- > 0;) {
        if (t_held.apsChan[i] == psChan_) {
            std::copy(t_held.apsChan + i + 1, t_held.apsChan + t_held.ulCount, t_held.apsChan + i);
            --t_held.ulCount;
            break;
        }
    }
    psChan_ = nullptr;
}

bool SxnChanRef::insideOtherCall(const SxnChan* psChan)
{
    return heldHere(psChan) > 1;
}

bool SxnChanRef::beginClose(SxnChan* psChan)
{
    const uint32_t own = heldHere(psChan);
    if (own > 1)
        return false;
    uint32_t others = 0;
    {
        GlobalLock lock;
        psChan->ulClosing = 1;
        others = psChan->ulCallRefs - own;
    }
    // A call waiting for the next event would wait for ever: each wakes once and sees the close.
    if (others > 0)
        SXN_AcquireCheckWaitsWake(psChan);
    std::unique_lock<std::mutex> wait(leftMutex());
    left().wait(wait, [&] {
        GlobalLock lock;
        return psChan->ulCallRefs <= own;
    });
    return true;
}

SxnChanRef::Claim SxnChanRef::claimClose(SxnChanRef& ref, uint32_t ulHandle)
{
    SxnChan* c = ref.get();
    {
        GlobalLock lock;
        if (c->ulCloser == 0) {
            c->ulCloser = 1;
            return Claim::Taken;
        }
    }
    // The other close waits for the calls inside the channel, this one's hold included.
    ref.reset();
    bool closed = false;
    std::unique_lock<std::mutex> wait(leftMutex());
    left().wait(wait, [&] {
        GlobalLock lock;
        const SxnChan* now = SXN_ChanOfHandleLocked(ulHandle);
        closed = now == nullptr;
        return closed || now->ulCloser == 0;
    });
    return closed ? Claim::Closed : Claim::Retry;
}

void SxnChanRef::releaseClose(SxnChan* psChan)
{
    {
        GlobalLock lock;
        psChan->ulCloser = 0;
    }
    closeEnded();
}

void SxnChanRef::closeEnded()
{
    std::lock_guard<std::mutex> lock(leftMutex());
    left().notify_all();
}

bool SxnChanRef::closing(SxnChan* psChan)
{
    GlobalLock lock;
    return psChan->ulClosing != 0;
}
