// The sequence recorder of an open stream.
#include "SequenceRecorderController.h"

#include "SequenceRecorderModel.h"

// Fronts a shared recorder model: commands go down to it, and its three state signals come back up
// as this object's own. The frames belong to the model, so clearing it or recording again also
// changes what a holder of GetSequence's result sees.
CSequenceRecorderController::CSequenceRecorderController(QObject* parent)
    : QObject(parent), m_model(std::make_shared<CSequenceRecorderModel>())
{
    // Automatic connections: the model completes on the engine's event thread, the relay reaches
    // this object's thread queued.
    connect(m_model.get(), &CSequenceRecorderModel::SequenceComplete, this,
            &CSequenceRecorderController::RecordingComplete);
    connect(m_model.get(), &CSequenceRecorderModel::SequenceEnabled, this,
            &CSequenceRecorderController::RecordingEnabled);
    connect(m_model.get(), &CSequenceRecorderModel::SequenceDisabled, this,
            &CSequenceRecorderController::RecordingDisabled);
}

CSequenceRecorderController::~CSequenceRecorderController() = default;

CSequenceRecorderModel* CSequenceRecorderController::GetModel() const
{
    return m_model.get();
}

std::shared_ptr<IImageSequence> CSequenceRecorderController::GetSequence() const
{
    return std::shared_ptr<IImageSequence>(m_model, static_cast<IImageSequence*>(m_model.get()));
}

bool CSequenceRecorderController::IsRecording() const
{
    // False once the frame target is reached, since the model then moves on to Complete by itself.
    return m_model->GetState() == CSequenceRecorderModel::Recording;
}

void CSequenceRecorderController::SetRecordingEnabled(bool enabled)
{
    // Neither direction drops frames: a recording that must begin empty needs ClearSequence first.
    // Disabling signals RecordingDisabled, not RecordingComplete.
    m_model->SetState(enabled ? CSequenceRecorderModel::Recording : CSequenceRecorderModel::Disabled);
}

void CSequenceRecorderController::SetFrameCount(int count)
{
    m_model->SetFrameCount(count);
}

void CSequenceRecorderController::CompleteNow()
{
    // Called on this object's thread, the relay runs directly, so RecordingComplete has been
    // emitted before this returns.
    m_model->CompleteNow();
}

void CSequenceRecorderController::ClearSequence()
{
    m_model->Clear();
}
