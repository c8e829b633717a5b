// The recorded-sequence row of a data stream.
#include "StreamImageSequenceItem.h"

#include "ExceptionSource.h"
#include "GenTLItemStream.h"
#include "SequenceRecorderController.h"
#include "VHLExceptions.h"

namespace {

std::shared_ptr<IImageSequence> RecordedSequence(CGenTLItemStream* stream)
{
    CSequenceRecorderController* recorder = stream ? stream->GetSequenceRecorderController() : nullptr;
    if (!recorder)
        VHL_THROW(RuntimeException, "Null pointer for sequence recorder.");
    return recorder->GetSequence();
}

} // namespace

CStreamImageSequenceItem::CStreamImageSequenceItem(CGenTLItemStream* stream, int displayMode,
                                                   const QString& name)
    : CImageSequenceItem(RecordedSequence(stream), displayMode, name), m_stream(stream)
{
    // A throw here destroys the half-built row through its bases.
    stream->ConnectToSequenceItem(this);
}

CStreamImageSequenceItem::~CStreamImageSequenceItem() = default;
