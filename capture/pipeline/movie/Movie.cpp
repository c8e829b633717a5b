// Playback of an image sequence.
#include "Movie.h"

#include <utility>

using Varnholt::KivoApi::CImagePtr;

CMovie::CMovie(QObject* parent) : QObject(parent), m_timer(this)
{
    connect(&m_timer, &QTimer::timeout, this, &CMovie::OnTimer);
}

CMovie::~CMovie() = default;

void CMovie::SetImageSequence(std::shared_ptr<IImageSequence> sequence)
{
    // This has to come before the new sequence is stored, because OnStop rewinds whatever
    // m_sequence holds at that moment.
    if (m_sequence)
        OnStop();
    // The old sequence's image is not kept alive once it is no longer shown.
    m_lastImage = CImagePtr();
    m_sequence = std::move(sequence);
    emit TotalFrameCount(m_sequence ? m_sequence->GetFrameCount() : 0);
}

CImagePtr CMovie::GetCurrentImage()
{
    return m_sequence ? m_sequence->GetCurrentFrame() : CImagePtr();
}

void CMovie::SetInterval(int milliseconds)
{
    // A timer already running keeps its old period; the new value is read by the next OnStart or
    // by a repeat.
    m_interval = milliseconds;
}

int CMovie::GetInterval() const
{
    return m_interval;
}

void CMovie::OnStart()
{
    if (!m_sequence)
        return;
    // QTimer would fire on every turn of the event loop with an interval of 0, so it is not
    // started then; Started is emitted all the same.
    if (m_interval != 0)
        m_timer.start(m_interval);
    emit Started();
}

void CMovie::OnStop()
{
    m_timer.stop();
    if (m_sequence)
        Rewind();
    emit Finished();
}

void CMovie::OnPause()
{
    // The index is left where it is, so a later OnStart goes on from the same image, whereas
    // OnStop rewinds.
    m_timer.stop();
    emit Paused();
}

void CMovie::OnSetRepeat(bool fRepeatEnabled)
{
    m_repeat = fRepeatEnabled;
}

void CMovie::OnSeek(int pos)
{
    PauseAt(pos);
}

void CMovie::OnStepBack(int count)
{
    if (!m_sequence)
        return;
    const int current = m_sequence->GetCurrentFrameIndex();
    // Clamped to the first image: 5 back from index 8 gives 3, from index 3 it gives 0.
    PauseAt(current < count ? 0 : static_cast<long long>(current) - count);
}

void CMovie::OnStepForward(int count)
{
    if (!m_sequence)
        return;
    const long long frames = m_sequence->GetFrameCount();
    const long long target = static_cast<long long>(m_sequence->GetCurrentFrameIndex()) + count;
    // Clamped to the last image: with 10 images, 5 forward from index 7 makes 12 and gives 9. An
    // empty sequence gives -1, which PauseAt does not take.
    PauseAt(target >= frames ? frames - 1 : target);
}

void CMovie::OnTimer()
{
    if (!m_sequence)
        return;
    // The image is taken before the index moves on. With 3 images the ticks take 0, 1 and 2 and
    // announce 1, 2 and 2; the third tick then rewinds, which announces 0.
    m_lastImage = m_sequence->GetCurrentFrame();
    const long long next = static_cast<long long>(m_sequence->GetCurrentFrameIndex()) + 1;
    if (next < m_sequence->GetFrameCount())
        m_sequence->SetCurrentFrameIndex(static_cast<int>(next));
    if (m_lastImage)
        PublishIndex();
    if (next < m_sequence->GetFrameCount())
        return;

    // The end: rewind, and with repeat go straight on.
    m_timer.stop();
    Rewind();
    emit Finished();
    if (m_repeat) {
        if (m_interval != 0)
            m_timer.start(m_interval);
        emit Started();
    }
}

void CMovie::PublishIndex()
{
    emit FrameChanged(m_sequence->GetCurrentFrameIndex());
}

void CMovie::Rewind()
{
    // Needs a sequence: both callers check for one first.
    m_sequence->SetCurrentFrameIndex(0);
    m_lastImage = m_sequence->GetCurrentFrame();
    PublishIndex();
}

void CMovie::PauseAt(long long target)
{
    // The pause happens even when the target is refused, and Paused goes out before FrameChanged.
    m_timer.stop();
    emit Paused();
    // An index outside the sequence (past its end, or below 0 for an empty one) is not taken: the
    // sequence would be left without a current image.
    if (m_sequence && target >= 0 && target < m_sequence->GetFrameCount()) {
        m_sequence->SetCurrentFrameIndex(static_cast<int>(target));
        PublishIndex();
    }
}
