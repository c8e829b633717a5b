// CEventQueue: a queued event object over one entry type (error or module events). Entries are
// added on the raising thread; consumers wait for them with GetData on their own threads.
#pragma once

#include "EventEntries.h"
#include "EventObj.h"
#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"
#include "WaitKills.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

template <typename Entry> class CEventQueue : public IEventObj {
public:
    static constexpr uint64_t kCapacity = 0xFFFFFFFFull;

    CEventQueue() : IEventObj(Entry::kEventType) {}

    // Dropped while disabled or at capacity; otherwise queued and one waiter woken.
    void AddEntry(Entry entry)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_enabled || m_entries.size() >= kCapacity)
                return;
            m_entries.push_back(std::move(entry));
            ++m_fired;
        }
        m_wakeUp.notify_one();
    }

    void EnableEvent() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_enabled)
            TL_THROW(resourceinuse_error, "CEventQueue::EnableEvent", "Event already enabled.");
        m_enabled = true;
    }

    // Waits in progress end ("Wait terminated"), and a kill kept for a later wait is dropped.
    void DisableEvent() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_enabled = false;
            m_kills.Forget();
        }
        m_wakeUp.notify_all();
    }

    // Empties the queue. A kill that no wait took stays: a consumer that stops, kills and flushes
    // while its grab thread is busy relies on the thread's next wait ending.
    void Flush() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RequireEnabled("CEventQueue::Flush");
        m_entries.clear();
    }

    // The kills kept so far (CWaitKills::Mark), taken before a start.
    uint64_t KillMark()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kills.Mark();
    }
    // Drops the kills no wait took that came up to the mark: they were meant for a wait of an
    // acquisition that is over.
    void DropKeptKills(uint64_t mark)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kills.ForgetUpTo(mark);
    }

    // Ends one wait in progress, or the next one (CWaitKills). Every waiter wakes to see whether
    // the kill was its own.
    void Kill() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            RequireEnabled("CEventQueue::Kill");
            m_kills.Kill();
        }
        m_wakeUp.notify_all();
    }

    void Shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_wakeUp.notify_all();
    }

    bool GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        RequireEnabled("CEventQueue::GetData");
        if (piSize == nullptr)
            TL_THROW(invalidparameter_error, "CEventQueue::GetData", "Null parameter iSize.");
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 0xFFFFFFFFull));
        // Until an entry, a kill of this wait, an unregistration, the module's close or the
        // deadline: a spurious wake-up, another wait's kill or an entry another waiter took first
        // only means waiting on.
        CWaitKills::Wait wait(m_kills);
        for (;;) {
            if (wait.Killed() || m_closed || !m_enabled)
                TL_THROW(abort_error, "CEventQueue::GetData", "Wait terminated");
            if (!m_entries.empty())
                break;
            if (m_wakeUp.wait_until(lock, deadline) == std::cv_status::timeout && m_entries.empty() &&
                !wait.Killed() && !m_closed && m_enabled)
                return false;
        }
        if (pBuffer != nullptr && *piSize != 0) {
            if (*piSize < Entry::kSmallestBuffer)
                TL_THROW(invalidparameter_error, "CEventQueue::GetData", "Buffer too small.");
            m_entries.front().ToBuf(pBuffer, piSize);
            m_entries.pop_front();
        } else {
            *piSize = Entry::kSizeWithoutBuffer;
        }
        return true;
    }

    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override
    {
        size_t queued = 0;
        uint64_t fired = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            RequireEnabled("CEventQueue::GetInfo");
            queued = m_entries.size();
            fired = m_fired;
        }
        switch (cmd) {
        case EVENT_EVENT_TYPE:
            SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(GetEventType()));
            return;
        case EVENT_NUM_IN_QUEUE:
            SetReturnParamSize_t(pBuffer, piSize, piType, queued);
            return;
        case EVENT_NUM_FIRED:
            SetReturnParam(pBuffer, piSize, piType, fired);
            return;
        case EVENT_SIZE_MAX:
            SetReturnParamSize_t(pBuffer, piSize, piType, Entry::kSizeMax);
            return;
        case EVENT_INFO_DATA_SIZE_MAX:
            SetReturnParamSize_t(pBuffer, piSize, piType, Entry::kDataSizeMax);
            return;
        default:
            TL_THROW(invalidparameter_error, "CEventQueue::GetInfo",
                     FormatString("Invalid EVENT_INFO_CMD 0x%08X.", static_cast<unsigned>(cmd)));
        }
    }

    void GetDataInfo(const void* pInBuffer, size_t inSize, int32_t cmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            RequireEnabled("CEventQueue::GetDataInfo");
        }
        Entry::GetDataInfo(pInBuffer, inSize, cmd, piType, pOutBuffer, piOutSize);
    }

private:
    void RequireEnabled(const char* function) const
    {
        if (!m_enabled)
            throw invalidhandle_error("Event is not enabled.",
                                      std::string("GenICam_GenTL::Client::") + function, __FILE__, __LINE__);
    }

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Entry> m_entries;
    bool m_enabled = false;
    CWaitKills m_kills;
    bool m_closed = false;
    uint64_t m_fired = 0;
};

using CEventError = CEventQueue<CErrorEventEntry>;
using CEventModule = CEventQueue<CModuleEventEntry>;

} // namespace Client
} // namespace GenICam_GenTL
