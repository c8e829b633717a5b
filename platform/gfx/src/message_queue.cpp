// The message queue of one thread: posted messages, the quit request and paint wake-ups.
#include "message_queue.h"

namespace vhgfx {

namespace {
// Shared ownership lets another thread that holds the queue go on posting after this thread has
// ended or changed queues.
thread_local std::shared_ptr<MessageQueue> tlsQueue;
}

std::shared_ptr<MessageQueue> MessageQueue::current()
{
    if (!tlsQueue)
        tlsQueue = std::make_shared<MessageQueue>();
    return tlsQueue;
}

void MessageQueue::setCurrent(std::shared_ptr<MessageQueue> queue)
{
    tlsQueue = std::move(queue);
}

void MessageQueue::post(const MSG& msg)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(msg);
        // wait compares this count, so it must change under the same lock as the data it
        // announces.
        ++wakeCount_;
    }
    cv_.notify_all();
}

void MessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Quit is a flag, not a queued message, so peek does not report it and a second request
        // just replaces the exit code.
        quit_ = true;
        quitCode_ = exitCode;
        ++wakeCount_;
    }
    cv_.notify_all();
}

void MessageQueue::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++wakeCount_;
    }
    cv_.notify_all();
}

bool MessageQueue::peek(MSG& msg, HWND filter, bool remove)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (filter != 0 && it->hwnd != filter)
            continue;
        msg = *it;
        if (remove)
            posted_.erase(it);
        return true;
    }
    return false;
}

void MessageQueue::wait(MSG& msg, HWND filter, const std::function<HWND(HWND)>& findPaint)
{
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = posted_.begin(); it != posted_.end(); ++it) {
                // A posted WM_QUIT gets through a window filter.
                if (filter != 0 && it->hwnd != filter && it->message != WM_QUIT)
                    continue;
                msg = *it;
                posted_.erase(it);
                return;
            }
            if (quit_) {
                // Cleared on delivery, so each request ends only one message loop.
                quit_ = false;
                msg = MSG{0, WM_QUIT, static_cast<WPARAM>(quitCode_), 0};
                return;
            }
            // Taken under the lock that found nothing to deliver. A post or wake that arrives
            // while findPaint runs changes the count, so the wait below returns at once instead of
            // missing it.
            seen = wakeCount_;
        }
        // The window table is looked at without this queue's lock held: the event thread takes
        // the table's lock first and then posts here.
        if (HWND hwnd = findPaint(filter)) {
            msg = MSG{hwnd, WM_PAINT, 0, 0};
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return wakeCount_ != seen; });
    }
}

} // namespace vhgfx
