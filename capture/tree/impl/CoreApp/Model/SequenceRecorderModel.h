// The sequence recorder's model: an image observer that keeps the images it is handed while it
// records, until it holds its frame target.
#pragma once

#include "ImageObserver.h"
#include "ImageSequence.h"

#include <QObject>

#include <atomic>
#include <mutex>

// Update runs on the acquisition engine's event thread, everything else on the GUI thread. The state
// and the frame target are atomic so that the event thread reads them without the lock; the lock
// orders the state's transitions and their signals, which are emitted while it is held.
class CSequenceRecorderModel : public QObject, public IImageObserver, public CImageSequence {
    Q_OBJECT
public:
    enum State { Disabled = 0, Recording = 1, Complete = 2 };

    explicit CSequenceRecorderModel(QObject* parent = nullptr);
    ~CSequenceRecorderModel() override;

    void Update(Varnholt::KivoApi::CImagePtr image) override;

    void SetState(int state);
    int GetState() const;
    void SetFrameCount(int count);
    // Completes the sequence with the frames it holds.
    void CompleteNow();

signals:
    void SequenceComplete();
    void SequenceEnabled();
    void SequenceDisabled();

private:
    void CheckComplete();

    std::atomic<int> m_frameTarget{0};
    mutable std::recursive_mutex m_lock;
    std::atomic<int> m_state{Disabled};
};
