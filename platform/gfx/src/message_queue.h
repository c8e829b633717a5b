// The message queue of one thread: posted messages, the quit request and paint wake-ups.
#pragma once

#include "vhgfx/win_types.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vhgfx {

class MessageQueue {
public:
    void post(const MSG& msg);
    void postQuit(int exitCode);
    // Tells a waiting GetMessage to look for windows that need painting again.
    void wake();
    // Waits for a message of the window (0: any). Posted messages come first, then the quit
    // request, then a paint message for a window that findPaint names (0 when none).
    void wait(MSG& msg, HWND filter, const std::function<HWND(HWND)>& findPaint);
    bool peek(MSG& msg, HWND filter, bool remove);

    // The calling thread's queue, made on first use; a thread can be given another one.
    static std::shared_ptr<MessageQueue> current();
    static void setCurrent(std::shared_ptr<MessageQueue> queue);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<MSG> posted_;
    bool quit_ = false;
    int quitCode_ = 0;
    uint64_t wakeCount_ = 0;
};

} // namespace vhgfx
