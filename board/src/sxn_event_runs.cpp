// Runs and pauses of a channel's events, the folds of an ended one, and the callback gate.
#include "sxn_event_runs.h"

#include <algorithm>
#include <utility>

#include "vhl_errinfo.h"

SxnEventRuns::SxnEventRuns()
{
    // The channel's first pause, from the open: no callback until a start.
    Stretch first{};
    first.ullId = nextId_++;
    first.ullEndNs = UINT64_MAX;
    stretches_.push_back(std::move(first));
}

uint64_t SxnEventRuns::enterCallback()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return holds_ == 0 || holder_ == std::this_thread::get_id(); });
    const uint64_t ticket = nextTicket_++;
    running_.push_back(Running{ticket, 0});
    return ticket;
}

void SxnEventRuns::leaveCallback(uint64_t ullTicket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(running_.begin(), running_.end(),
                              [&](const Running& r) { return r.ullTicket == ullTicket; });
    if (found != running_.end())
        running_.erase(found);
    changed_.notify_all();
}

uint64_t SxnEventRuns::ticketsIssued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nextTicket_;
}

void SxnEventRuns::awaitCallbacksBefore(uint64_t ullTicket)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        return std::none_of(running_.begin(), running_.end(),
                            [&](const Running& r) { return r.ullTicket < ullTicket; });
    });
}

bool SxnEventRuns::othersRunning(uint32_t ulOwn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_.size() > ulOwn;
}

void SxnEventRuns::holdCallbacks()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    // Callbacks wait while they are held back: a client handler of a report made meanwhile runs
    // once they are let go (the handler may stop the channel, which waits for them).
    if (holds_ > 0 && holder_ == self) {
        ++holds_;
        VHL_ErrInfoDeferBegin();
        return;
    }
    changed_.wait(lock, [&] { return holds_ == 0; });
    holder_ = self;
    holds_ = 1;
    VHL_ErrInfoDeferBegin();
    changed_.wait(lock, [&] { return running_.empty(); });
}

bool SxnEventRuns::tryHoldCallbacks(uint32_t ulOwn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (holds_ > 0 && holder_ == self) {
        ++holds_;
    } else if (holds_ == 0 && running_.size() <= ulOwn) {
        holder_ = self;
        holds_ = 1;
    } else {
        return false;
    }
    VHL_ErrInfoDeferBegin();
    return true;
}

bool SxnEventRuns::rebuildBlockedInside(uint32_t ulOwn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_.size() > ulOwn || (holds_ > 0 && holder_ != std::this_thread::get_id());
}

void SxnEventRuns::releaseCallbacks()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (holds_ == 0)
            return;
        if (--holds_ == 0) {
            holder_ = std::thread::id();
            changed_.notify_all();
        }
    }
    VHL_ErrInfoDeferEnd();
}

void SxnEventRuns::awaitDeliveriesUpTo(uint64_t ullId)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        return std::none_of(running_.begin(), running_.end(),
                            [&](const Running& r) { return r.ullStretch != 0 && r.ullStretch <= ullId; }) &&
               std::none_of(foldsPending_.begin(), foldsPending_.end(),
                            [&](uint64_t s) { return s <= ullId; });
    });
}

void SxnEventRuns::foldDelivered(uint64_t ullStretch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find(foldsPending_.begin(), foldsPending_.end(), ullStretch);
    if (found != foldsPending_.end())
        foldsPending_.erase(found);
    changed_.notify_all();
}

uint64_t SxnEventRuns::next(uint64_t ullNowNs, bool bRun, ZnxEventCallback pfnCallback, void* pvContext)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stretch& current = stretches_.back();
    const uint64_t ended = current.ullId;
    // The clock never runs back, but two ends in the same nanosecond keep their order.
    ullNowNs = std::max(ullNowNs, current.ullBeginNs);
    current.ullEndNs = ullNowNs;
    if (!bRun) {
        pfnCallback = current.pfnCallback;
        pvContext = current.pvContext;
    }
    Stretch s{};
    s.ullId = nextId_++;
    s.ullBeginNs = ullNowNs;
    s.ullEndNs = UINT64_MAX;
    s.pfnCallback = pfnCallback;
    s.pvContext = pvContext;
    stretches_.push_back(std::move(s));
    return ended;
}

void SxnEventRuns::beginRun(uint64_t ullNowNs, ZnxEventCallback pfnCallback, void* pvContext)
{
    next(ullNowNs, true, pfnCallback, pvContext);
}

uint64_t SxnEventRuns::beginPause(uint64_t ullNowNs)
{
    return next(ullNowNs, false, nullptr, nullptr);
}

void SxnEventRuns::setCallback(ZnxEventCallback pfnCallback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stretches_.back().pfnCallback = pfnCallback;
}

void SxnEventRuns::setContext(void* pvContext)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stretches_.back().pvContext = pvContext;
}

ZnxEventCallback SxnEventRuns::currentCallback()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stretches_.back().pfnCallback;
}

bool SxnEventRuns::isCurrent(uint64_t ullId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stretches_.back().ullId == ullId;
}

bool SxnEventRuns::callbackPending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(stretches_.begin(), stretches_.end(),
                       [](const Stretch& s) { return s.pfnCallback != nullptr; });
}

uint64_t SxnEventRuns::currentId()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stretches_.back().ullId;
}

SxnEventRuns::Stretch* SxnEventRuns::find(uint64_t ullId)
{
    for (Stretch& s : stretches_)
        if (s.ullId == ullId)
            return &s;
    return nullptr;
}

bool SxnEventRuns::stretchOf(uint64_t ullIsrNs, uint64_t* pullId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A record stamped before the oldest stretch not yet over began, but queued only after the
    // event thread had passed that stretch's end (the board stamps a record just before it queues
    // it): it is counted in the oldest stretch there is, never lost.
    for (const Stretch& s : stretches_) {
        if (ullIsrNs < s.ullEndNs) {
            *pullId = s.ullId;
            return true;
        }
    }
    return false;
}

uint64_t SxnEventRuns::waitBegins(uint64_t ullBeforeNs, uint64_t ullNowNs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = nextWait_++;
    waits_.push_back(Wait{id, ullBeforeNs, ullNowNs, 0, false});
    return id;
}

void SxnEventRuns::waitEnds(uint64_t ullWait)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.erase(
        std::remove_if(waits_.begin(), waits_.end(), [&](const Wait& w) { return w.ullId == ullWait; }),
        waits_.end());
}

SxnRecordFate SxnEventRuns::decide(uint64_t ullId, uint64_t ullIsrNs, uint32_t ulBits, uint64_t ullNowNs, SxnDelivery* psDelivery, uint64_t ullMergedNs,
                                   uint64_t ullTicket, bool bKept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stretch* s = find(ullId);
    // A merged record counts for its stretch while that is not over, if its last partner raised
    // it before the stretch ended, however busy the partner's thread was meanwhile; else it is
    // nobody's. (A stop from outside the callbacks waits for the partners' threads before its
    // stretch is over.)
    if (ullMergedNs != 0 && s == nullptr) {
        // Its stretch is over on the channel's own thread, which went on while the partner's thread
        // was busy: it still counts for that stretch, as a call of its own (its folds have gone).
        for (const Over& o : over_) {
            if (o.ullId != ullId)
                continue;
            if (o.pfnCallback == nullptr || ullMergedNs >= o.ullEndNs)
                return SxnRecordFate::Dropped;
            *psDelivery = SxnDelivery{o.pfnCallback, o.pvContext, ulBits, 1, 0};
            for (Running& r : running_)
                if (r.ullTicket == ullTicket)
                    r.ullStretch = o.ullId;
            return SxnRecordFate::Deliver;
        }
        return SxnRecordFate::Dropped;
    }
    if (ullMergedNs != 0 && ullMergedNs >= s->ullEndNs)
        return SxnRecordFate::Dropped;
    // Its stretch went over while the record was on its way (a stop that had seen the event
    // thread caught up, before the board queued a record it had stamped just before): it counts
    // in the oldest stretch still going on, as one raised then would.
    if (s == nullptr) {
        if (bKept)
            return SxnRecordFate::Dropped;
        s = &stretches_.front();
    }
    const bool current = s == &stretches_.back();
    // Kept for check-and-wait whichever thread completed it: keeping waits for nobody, and a merged
    // event completed on a partner's thread is as much the master's as one completed on its own.
    if (s->pfnCallback == nullptr)
        return current ? SxnRecordFate::HandOver : SxnRecordFate::Dropped;
    if (!current) {
        // Stops wait for this record: a few records are calls of their own, the rest fold.
        bool fold = false, waited = false;
        for (Wait& w : waits_) {
            if (ullIsrNs >= w.ullBeforeNs)
                continue;
            waited = true;
            if (!w.bFolding && (w.ulCalls >= kSxnCallsBeforeFold ||
                                ullNowNs - std::min(ullNowNs, w.ullBeganNs) >= kSxnFoldAfterNs))
                w.bFolding = true;
            fold = fold || w.bFolding;
        }
        // Ended with no stop waiting for its records (a start or stop inside a callback waits for
        // nothing): they come as a stop's would, a bounded number one call each after its end and
        // the rest folded, so that nothing after them (the next run's events, a check-and-wait, a
        // later stop) waits behind a backlog as long as the driver's queue.
        if (!waited && (s->ulCallsOver >= kSxnCallsBeforeFold ||
                        ullNowNs - std::min(ullNowNs, s->ullEndNs) >= kSxnFoldAfterNs))
            fold = true;
        if (fold) {
            if (!s->psFolds)
                s->psFolds = std::make_unique<Folds>();
            Folds& f = *s->psFolds;
            const uint64_t record = ++f.ullRecords;
            for (uint32_t b = 0; b < 32; ++b) {
                if (!(ulBits & (1u << b)))
                    continue;
                ++f.aulFolded[b];
                f.aullLast[b] = record;
            }
            return SxnRecordFate::Folded;
        }
        if (waited)
            for (Wait& w : waits_)
                w.ulCalls += ullIsrNs < w.ullBeforeNs;
        else
            ++s->ulCallsOver;
    }
    *psDelivery = SxnDelivery{s->pfnCallback, s->pvContext, ulBits, 1, 0};
    for (Running& r : running_)
        if (r.ullTicket == ullTicket)
            r.ullStretch = s->ullId;
    return SxnRecordFate::Deliver;
}

void SxnEventRuns::retireBefore(uint64_t ullNs, std::vector<SxnDelivery>* pFolds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    while (stretches_.size() > 1 && stretches_.front().ullEndNs <= ullNs) {
        const Stretch& s = stretches_.front();
        if (pFolds != nullptr && s.psFolds) {
            const Folds& f = *s.psFolds;
            uint32_t bits[32];
            uint32_t kinds = 0;
            for (uint32_t b = 0; b < 32; ++b)
                if (f.aulFolded[b] != 0)
                    bits[kinds++] = b;
            std::sort(bits, bits + kinds,
                      [&](uint32_t x, uint32_t y) { return f.aullLast[x] < f.aullLast[y]; });
            for (uint32_t i = 0; i < kinds; ++i) {
                pFolds->push_back(
                    SxnDelivery{s.pfnCallback, s.pvContext, 1u << bits[i], f.aulFolded[bits[i]], s.ullId});
                foldsPending_.push_back(s.ullId);
            }
        }
        over_[overNext_] = Over{s.ullId, s.ullEndNs, s.pfnCallback, s.pvContext};
        overNext_ = (overNext_ + 1) % kOverKept;
        stretches_.pop_front();
    }
}

void SxnEventRuns::sealUpTo(uint64_t ullId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Over& o : over_)
        if (o.ullId <= ullId)
            o.ullId = 0;
}
