// The ring's lock: a mutex that spins briefly before it sleeps.
#pragma once

#include <pthread.h>

namespace vhtrace {

// Trace lines hold the lock for one short copy. Threads that meet there do better spinning
// for a moment than going to sleep in the kernel at once, which is what a plain mutex does.
class RingMutex {
public:
    RingMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RingMutex() { pthread_mutex_destroy(&mutex_); }
    RingMutex(const RingMutex&) = delete;
    RingMutex& operator=(const RingMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

} // namespace vhtrace
