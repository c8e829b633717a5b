// The record every feature item keeps of what it last read from its node, guarded field by field.
#pragma once

#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class CFeatureDataBase {
public:
    // Holds a record's lock for reading or for writing while it lives. Besides locking, it tells
    // ThreadSanitizer about the order the lock gives (Qt's locks are not instrumented), so the
    // sanitizer checks the threads that share records instead of flagging every field.
    class Guard {
    public:
        enum Mode { Read, Write };
        Guard(QReadWriteLock& lock, Mode mode);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        QReadWriteLock& m_lock;
    };

    // Empty texts, visibility 0 (Beginner), access mode 5 (undefined), a lock of its own.
    CFeatureDataBase();
    CFeatureDataBase(QString information, QString displayName, QString toolTip, int32_t visibility,
                     int32_t accessMode);
    // The same sharing the lock of another record (an enumeration's entries share the feature's).
    CFeatureDataBase(QString information, QString displayName, QString toolTip, int32_t visibility,
                     int32_t accessMode, std::shared_ptr<QReadWriteLock> lock);
    // Copies the values and shares the lock of the record copied, so a copy held by an editor and
    // the item's record lock each other out.
    CFeatureDataBase(const CFeatureDataBase& other);
    CFeatureDataBase& operator=(const CFeatureDataBase&) = delete;
    virtual ~CFeatureDataBase();

    // Each accessor holds the record's lock (read or write) for one field only; the access mode and
    // the visibility are written under it but read without it (a filter reads them for every row
    // a refresh pass changed, on another thread than the one that wrote them).
    QString GetInformation() const;
    void SetInformation(const QString& text);
    QString GetDisplayName() const;
    void SetDisplayName(const QString& text);
    QString GetToolTip() const;
    void SetToolTip(const QString& text);
    int32_t GetVisibility() const;
    // True when the stored value changed.
    bool SetVisibility(int32_t visibility);
    int32_t GetAccessMode() const;
    bool SetAccessMode(int32_t accessMode);
    // Both at once: a filter checks them for every row it is told about, and every refresh of an
    // item stores them (under one hold of the lock).
    struct Usability {
        int32_t accessMode;
        int32_t visibility;
    };
    Usability GetUsability() const;
    // True when either stored value changed.
    bool SetUsability(const Usability& usability);

    // Access mode 4 (read-write) or 3 (read-only) / 4 or 2 (write-only).
    bool IsReadable() const;
    bool IsWritable() const;

    // The recursive lock the record and its copies share.
    const std::shared_ptr<QReadWriteLock>& GetLock() const { return m_lock; }

protected:
    template <class T> T Load(const T& field) const
    {
        Guard guard(*m_lock, Guard::Read);
        return field;
    }
    template <class T> void Put(T& field, const T& value)
    {
        Guard guard(*m_lock, Guard::Write);
        field = value;
    }
    // Stores the value and tells whether it differed from the stored one.
    template <class T> bool Change(T& field, const T& value)
    {
        Guard guard(*m_lock, Guard::Write);
        if (field == value)
            return false;
        field = value;
        return true;
    }

private:
    QString m_information;
    QString m_displayName;
    QString m_toolTip;
    std::atomic<int32_t> m_visibility{0};
    std::atomic<int32_t> m_accessMode{5};
    std::shared_ptr<QReadWriteLock> m_lock;
};
