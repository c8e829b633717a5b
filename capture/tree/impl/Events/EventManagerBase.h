// The interface the event table works with: one GenICam event of a module, its count, last arrival,
// name, documentation and notification state.
#pragma once

#include "impl/Events/NotificationState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class CEventManagerBase : public QObject {
    Q_OBJECT
public:
    explicit CEventManagerBase(QObject* parent = nullptr) : QObject(parent) {}

    virtual void SetNotificationState(NotificationState state) = 0;
    virtual NotificationState GetNotificationState() = 0;
    virtual const QString& GetName() const = 0;
    virtual const QString& GetDocumentation() const = 0;
    // A copy: the event thread may change the time stamp while the table reads it.
    virtual QDateTime GetTimestamp() const = 0;
    virtual uint64_t GetCount() const = 0;
    virtual void Reset() = 0;
    virtual void SetRow(int row) { m_row = row; }
    virtual int GetRow() const { return m_row; }

signals:
    void Updated(int row);

private:
    // Read on the event thread when an event arrives.
    std::atomic<int> m_row{0};
};
