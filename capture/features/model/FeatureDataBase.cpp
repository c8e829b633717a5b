// The base feature record: texts, visibility and access mode behind a shared recursive lock.
#include "model/FeatureDataBase.h"

#if defined(__SANITIZE_THREAD__)
// Holds a feature's texts, visibility and access mode for use by several threads. The two numbers
// are atomics, so their getters take no lock, while their setters hold a write Guard. The lock
// sits behind a shared pointer: a record makes its own, is given one, or takes over that of the
// record it is copied from, so that related records are guarded as one. It is recursive, which
// lets a caller hold one Guard across several setters.
#define FEATURE_DATA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FEATURE_DATA_TSAN 1
#endif
#endif

#ifdef FEATURE_DATA_TSAN
// These hooks tell ThreadSanitizer of the ordering the lock gives, which it cannot see by itself
// when the Qt library is not instrumented.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// A nested Guard must use the mode its thread already holds: Qt's recursive lock can be taken
// again in the same mode, but not switched between reading and writing.
CFeatureDataBase::Guard::Guard(QReadWriteLock& lock, Mode mode) : m_lock(lock)
{
    if (mode == Read)
        m_lock.lockForRead();
    else
        m_lock.lockForWrite();
#ifdef FEATURE_DATA_TSAN
    __tsan_acquire(&m_lock);
#endif
}

CFeatureDataBase::Guard::~Guard()
{
#ifdef FEATURE_DATA_TSAN
    // The release is marked while the lock is still held; after unlock() the next owner could mark
    // its acquire first, and the ordering would be lost.
    __tsan_release(&m_lock);
#endif
    m_lock.unlock();
}

CFeatureDataBase::CFeatureDataBase() : m_lock(std::make_shared<QReadWriteLock>(QReadWriteLock::Recursive)) {}

CFeatureDataBase::CFeatureDataBase(QString information, QString displayName, QString toolTip,
                                   int32_t visibility, int32_t accessMode)
    : m_information(std::move(information)), m_displayName(std::move(displayName)),
      m_toolTip(std::move(toolTip)), m_visibility(visibility), m_accessMode(accessMode),
      m_lock(std::make_shared<QReadWriteLock>(QReadWriteLock::Recursive))
{
}

// The lock must not be null, as the setters dereference it without a check.
CFeatureDataBase::CFeatureDataBase(QString information, QString displayName, QString toolTip,
                                   int32_t visibility, int32_t accessMode,
                                   std::shared_ptr<QReadWriteLock> lock)
    : m_information(std::move(information)), m_displayName(std::move(displayName)),
      m_toolTip(std::move(toolTip)), m_visibility(visibility), m_accessMode(accessMode),
      m_lock(std::move(lock))
{
}

// The lock is taken over before the body runs because the Guard there needs it. The copy goes on
// sharing it with the source.
CFeatureDataBase::CFeatureDataBase(const CFeatureDataBase& other) : m_lock(other.m_lock)
{
    Guard guard(*m_lock, Guard::Read);
    m_information = other.m_information;
    m_displayName = other.m_displayName;
    m_toolTip = other.m_toolTip;
    m_visibility = other.m_visibility.load();
    m_accessMode = other.m_accessMode.load();
}

CFeatureDataBase::~CFeatureDataBase() = default;

QString CFeatureDataBase::GetInformation() const
{
    return Load(m_information);
}

void CFeatureDataBase::SetInformation(const QString& text)
{
    Put(m_information, text);
}

QString CFeatureDataBase::GetDisplayName() const
{
    return Load(m_displayName);
}

void CFeatureDataBase::SetDisplayName(const QString& text)
{
    Put(m_displayName, text);
}

QString CFeatureDataBase::GetToolTip() const
{
    return Load(m_toolTip);
}

void CFeatureDataBase::SetToolTip(const QString& text)
{
    Put(m_toolTip, text);
}

int32_t CFeatureDataBase::GetVisibility() const
{
    return m_visibility.load(std::memory_order_acquire);
}

bool CFeatureDataBase::SetVisibility(int32_t visibility)
{
    Guard guard(*m_lock, Guard::Write);
    return m_visibility.exchange(visibility, std::memory_order_acq_rel) != visibility;
}

int32_t CFeatureDataBase::GetAccessMode() const
{
    return m_accessMode.load(std::memory_order_acquire);
}

bool CFeatureDataBase::SetAccessMode(int32_t accessMode)
{
    Guard guard(*m_lock, Guard::Write);
    // exchange() returns the old value, so storing and comparing are one step: going from 3 to 4
    // returns true, storing 4 over 4 returns false.
    return m_accessMode.exchange(accessMode, std::memory_order_acq_rel) != accessMode;
}

CFeatureDataBase::Usability CFeatureDataBase::GetUsability() const
{
    return {m_accessMode.load(std::memory_order_acquire), m_visibility.load(std::memory_order_acquire)};
}

bool CFeatureDataBase::SetUsability(const Usability& usability)
{
    Guard guard(*m_lock, Guard::Write);
    // Both results are kept in variables so that both stores happen; joined directly by ||, a
    // changed access mode would skip the visibility.
    const bool accessChanged =
        m_accessMode.exchange(usability.accessMode, std::memory_order_acq_rel) != usability.accessMode;
    const bool visibilityChanged =
        m_visibility.exchange(usability.visibility, std::memory_order_acq_rel) != usability.visibility;
    return accessChanged || visibilityChanged;
}

bool CFeatureDataBase::IsReadable() const
{
    const int32_t mode = GetAccessMode();
    // Mode 4 counts as readable and writable, 3 as readable only and 2 as writable only; other
    // values are neither.
    return mode == 4 || mode == 3;
}

bool CFeatureDataBase::IsWritable() const
{
    const int32_t mode = GetAccessMode();
    return mode == 4 || mode == 2;
}
