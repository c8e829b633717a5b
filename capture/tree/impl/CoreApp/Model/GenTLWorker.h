// The device enumeration on a thread of its own, so the GUI thread never waits on a producer.
#pragma once

#include <QObject>
#include <QThread>

// Touches nothing of the model: it refreshes the producer factory's device list, which the model
// then copies on the GUI thread. Each queued Start runs one full enumeration, one after another.
class CGenTLWorker : public QObject {
    Q_OBJECT
public:
    CGenTLWorker();
    // Waits for an enumeration in progress: there is no cancellation.
    ~CGenTLWorker() override;

signals:
    void Working();
    // Emitted after every enumeration, also after a failure, which is reported.
    void Done();

public slots:
    void Start();

private:
    QThread m_thread;
};
