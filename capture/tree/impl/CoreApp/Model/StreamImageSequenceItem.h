// The device-tree row of a sequence recorded from a data stream: it shares the stream recorder's
// frames, and is the stream row's related sequence while it exists.
#pragma once

#include "ImageSequenceItem.h"

class CGenTLItemStream;

class CStreamImageSequenceItem : public CImageSequenceItem {
    Q_OBJECT
public:
    // The stream row is open. RuntimeException "Related sequence is non null" when the stream row
    // already has a recorded row; nothing is made then.
    CStreamImageSequenceItem(CGenTLItemStream* stream, int displayMode, const QString& name);
    ~CStreamImageSequenceItem() override;

    CGenTLItemStream* GetStream() const { return m_stream; }

private:
    CGenTLItemStream* m_stream;
};
