// The device tree model's acquisition commands on the current stream row: live, snap, stop, the
// buffer count and cancelling a recording.
#include "GenTLModel.h"

#include "ExceptionSource.h"
#include "GenTLItemStream.h"
#include "ImageSequence.h"
#include "ReportError.h"
#include "SequenceRecorderController.h"

#include <string>

void CGenTLModel::Live()
{
    StartSelected(true);
}

void CGenTLModel::Snap()
{
    StartSelected(false);
}

// The engine's start turns the event loop while it makes the ring; a rebuild arriving then would
// delete the stream row used after it, so rebuilds wait until the row is no longer used.
void CGenTLModel::StartSelected(bool live)
{
    CGenTLItemStream* stream = GetSelectedStream();
    if (!stream)
        return;
    ++m_starts;
    try {
        StartStream(stream, live);
    } catch (...) {
        --m_starts;
        ApplyHeldRebuilds();
        throw;
    }
    --m_starts;
    ApplyHeldRebuilds();
}

void CGenTLModel::StartStream(CGenTLItemStream* stream, bool live)
{
    try {
        // The recorded sequence's row goes with the frames, only once the start has succeeded.
        const auto discardOld = [&] { CloseRelatedSequence(stream); };
        live ? stream->Live(discardOld) : stream->Snap(discardOld);
    } catch (...) {
        throw QualifyCurrentException("Error attempting to start acquisition.", "Unknown error.",
                                      GetItemName(stream));
    }
    if (live)
        emit GenTLStreamStartedLive(stream);
    else
        emit GenTLStreamStartedSnap(stream);
}

void CGenTLModel::Stop()
{
    CGenTLItemStream* stream = GetSelectedStream();
    if (!stream)
        return;
    try {
        StopStream(stream);
    } catch (...) {
        throw QualifyCurrentException("Error attempting to stop acquisition.", "Unknown error.",
                                      GetItemName(stream));
    }
    emit GenTLStreamStopped(stream);
}

void CGenTLModel::StopStream(CGenTLItemStream* stream)
{
    try {
        stream->Stop();
    } catch (...) {
        throw QualifyCurrentException("Error occurred when stopping DataStream.", "Unknown error.",
                                      GetItemName(stream));
    }
}

void CGenTLModel::SetBufferCount(int count)
{
    CGenTLItemStream* stream = GetSelectedStream();
    if (!stream)
        return;
    try {
        stream->SetBufferCount(count);
    } catch (...) {
        throw QualifyCurrentException("Error attempting to set number of acquisition buffers to." +
                                          std::to_string(count),
                                      "Unknown error.", GetItemName(stream));
    }
}

void CGenTLModel::SnapStop()
{
    CGenTLItemStream* stream = GetSelectedStream();
    if (!stream)
        return;
    try {
        StopStream(stream);
        CSequenceRecorderController* recorder = stream->GetSequenceRecorderController();
        int frames = 0;
        if (recorder) {
            // Completes a recording still under way at once, on this thread: the recorder's relay
            // runs OnRecordComplete before this goes on, so the frames so far become a row.
            recorder->CompleteNow();
            frames = recorder->GetSequence()->GetFrameCount();
        }
        ReportQualifiedError(CQualifiedError("Sequence acquisition was canceled",
                                             "Frames received before canceling: " + std::to_string(frames),
                                             ErrorSeverity::Information, std::string()));
    } catch (...) {
        throw QualifyCurrentException("Error attempting to stop single acquisition.", "Unknown error.",
                                      GetItemName(stream));
    }
    emit GenTLStreamStopped(stream);
}
