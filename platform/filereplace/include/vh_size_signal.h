// Keeps a write past the file-size limit from raising SIGXFSZ against the whole process.
#pragma once

#include <signal.h>

namespace vhfile {

// While a guard lives, SIGXFSZ is blocked on the thread that made it, so a write of that thread past
// the file-size limit (ulimit -f) fails with EFBIG instead of ending the process (the signal's default);
// when the guard goes, a signal raised meanwhile is taken off the thread before the thread's mask is
// restored. Code that writes files inside other people's programs holds one around its writes: it may
// not change how the process handles the signal, and a program that ignores the signal or handles it
// itself loses nothing. A signal that was already pending when the guard was made is left as it was.
class SizeSignalGuard {
public:
    SizeSignalGuard();
    ~SizeSignalGuard();
    SizeSignalGuard(const SizeSignalGuard&) = delete;
    SizeSignalGuard& operator=(const SizeSignalGuard&) = delete;

private:
    sigset_t m_previousMask;
    bool m_blocked = false;
    bool m_pendingBefore = false;
};

} // namespace vhfile
