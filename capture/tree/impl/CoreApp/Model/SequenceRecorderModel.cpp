// The sequence recorder's model.
#include "SequenceRecorderModel.h"

using Varnholt::KivoApi::CImagePtr;

CSequenceRecorderModel::CSequenceRecorderModel(QObject* parent) : QObject(parent) {}

CSequenceRecorderModel::~CSequenceRecorderModel() = default;

void CSequenceRecorderModel::Update(CImagePtr image)
{
    if (m_state.load() == Recording) {
        // The frame is stored before the check, so the one that reaches the target completes the
        // recording: with a target of 3, the third image does.
        push_back(image);
        CheckComplete();
    }
    // Lets go of this call's handle only; a recorded frame stays held by the copy in the sequence.
    image.Release();
}

void CSequenceRecorderModel::SetState(int state)
{
    // The lock is recursive because a directly connected receiver runs while it is held and may
    // ask for the state again.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state.load() == state)
        return;
    m_state.store(state);
    switch (state) {
    case Disabled:
        emit SequenceDisabled();
        break;
    case Recording:
        emit SequenceEnabled();
        break;
    case Complete:
        emit SequenceComplete();
        break;
    default:
        break;
    }
}

int CSequenceRecorderModel::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_state.load();
}

void CSequenceRecorderModel::SetFrameCount(int count)
{
    m_frameTarget.store(count);
    CheckComplete();
}

void CSequenceRecorderModel::CompleteNow()
{
    // With the target equal to the count held, the check passes for any count, including 0.
    m_frameTarget.store(GetFrameCount());
    CheckComplete();
}

void CSequenceRecorderModel::CheckComplete()
{
    if (GetFrameCount() < m_frameTarget.load())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Tested under the lock, so two threads arriving together emit SequenceComplete once.
    if (m_state.load() != Complete) {
        m_state.store(Complete);
        emit SequenceComplete();
    }
}
