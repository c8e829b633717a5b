// The device-tree row of one data stream of a device. Closed until its device is connected: it then
// shows its identifier (or its device's name in the simple layout) and answers as a stream that
// holds nothing.
#pragma once

#include "GenTLItem.h"

#include <QIcon>

#include <memory>

class CGenTLItemDevice;
class CSequenceRecorderController;
class CStream;
class CStreamImageSequenceItem;

class CGenTLItemStream : public CGenTLItem {
    Q_OBJECT
public:
    // The device row outlives the stream row.
    CGenTLItemStream(int streamIndex, CGenTLItemDevice* device);
    ~CGenTLItemStream() override;

    QVariant data(int role = Qt::UserRole + 1) const override;

    void Close() override;
    virtual bool IsOpen() const;
    // Clears the live flag; an engine, when there is one, is stopped.
    void Stop();
    bool IsLive() const { return m_live; }
    bool IsRecording() const;
    bool IsFirstImageSet() const { return m_firstImageSet; }
    // Nothing without an engine.
    void SetBufferCount(int count);
    // 0 without an engine.
    int GetBufferCount() const;

    // The row that shows this stream's last recording; a second one raises RuntimeException
    // "Related sequence is non null" and the first is kept.
    void ConnectToSequenceItem(CStreamImageSequenceItem* sequence);
    CStreamImageSequenceItem* GetRelatedSequence() const { return m_relatedSequence; }
    void ClearRelatedSequence() { m_relatedSequence = nullptr; }

    int GetStreamIndex() const { return m_streamIndex; }
    CGenTLItemDevice* GetDevice() const { return m_device; }
    CStream* GetStream() const { return m_stream.get(); }
    CSequenceRecorderController* GetSequenceRecorderController() const { return m_recorder.get(); }

signals:
    void RecordComplete(CGenTLItemStream* stream);
    void FirstImageSet(CGenTLItemStream* stream);

private:
    int m_streamIndex;
    std::shared_ptr<CStream> m_stream;
    std::shared_ptr<CSequenceRecorderController> m_recorder;
    CStreamImageSequenceItem* m_relatedSequence = nullptr;
    CGenTLItemDevice* m_device;
    QIcon m_cameraIcon;
    QIcon m_streamIcon;
    bool m_firstImageSet = false;
    bool m_live = false;
};
