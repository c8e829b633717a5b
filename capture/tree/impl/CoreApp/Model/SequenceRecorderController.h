// The sequence recorder of an open stream: owns the recorder's model and relays its signals to the
// GUI thread.
#pragma once

#include <QObject>

#include <memory>

class CSequenceRecorderModel;
class IImageSequence;

class CSequenceRecorderController : public QObject {
    Q_OBJECT
public:
    explicit CSequenceRecorderController(QObject* parent = nullptr);
    ~CSequenceRecorderController() override;

    CSequenceRecorderModel* GetModel() const;
    // The model's sequence part, sharing ownership of the whole model: a recorded sequence row keeps
    // the frames alive after the recorder is gone.
    std::shared_ptr<IImageSequence> GetSequence() const;
    bool IsRecording() const;
    void SetRecordingEnabled(bool enabled);
    void SetFrameCount(int count);
    void CompleteNow();
    void ClearSequence();

signals:
    void RecordingComplete();
    void RecordingEnabled();
    void RecordingDisabled();

private:
    std::shared_ptr<CSequenceRecorderModel> m_model;
};
