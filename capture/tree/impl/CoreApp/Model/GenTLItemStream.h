// The device-tree row of one data stream of a device. Closed until its device is connected; open, it
// owns everything that works on the stream's images: the acquisition engine, the display window set,
// the sequence recorder, the frame-rate meter and image counter, the stream's feature browser and,
// where the producer allows, the events controller and the register console.
#pragma once

#include "GenTLItem.h"

#include <QIcon>

#include <functional>
#include <memory>

class CAcqEngine;
class CCommandLineController;
class CDisplay;
class CEventController;
class CFramerate;
class CGenICamFeatureBrowserController;
class CDevice;
class CGenTLItemDevice;
class CHistogramController;
class CImageCounter;
class CItemStatusBarController;
class CLineProfileController;
class CSequenceRecorderController;
class CStream;
class CStreamImageSequenceItem;
class QTabWidget;
class QWidget;

class CGenTLItemStream : public CGenTLItem {
    Q_OBJECT
public:
    // The device row outlives the stream row.
    CGenTLItemStream(int streamIndex, CGenTLItemDevice* device);
    ~CGenTLItemStream() override;

    QVariant data(int role = Qt::UserRole + 1) const override;

    // Builds the acquisition set-up over the opened stream of `device` (display mode as the
    // preferences give it: 0 automatic, 1 hardware accelerated, 2 not); the engine holds the device
    // with the stream. RuntimeException for an empty stream, nothing changed; a later failure
    // propagates with the stream held and the other members as they were.
    void Open(std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device, int displayMode);
    // Stops, detaches the observers and releases the set-up; stop failures are reported. The feature
    // browser goes before the stream, whose event listener its open editor could block.
    void Close() override;
    virtual bool IsOpen() const;
    // Continuous acquisition: nothing is recorded. RuntimeException when the row is not open.
    // The old frames, the counts and whatever discardOld lets go (on this thread) go only once the
    // engine has started: a refused start keeps them all.
    void Live(const std::function<void()>& discardOld = {});
    // Records one sequence of as many frames as the engine has buffers (old frames are let go first,
    // only once the engine has started, as for Live). RuntimeException when the row is not open.
    void Snap(const std::function<void()>& discardOld = {});
    // Stops the engine when there is one (failures propagate) and clears the live flag.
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
    CAcqEngine* GetEngine() const { return m_engine.get(); }
    CEventController* GetEventController() const { return m_events.get(); }
    CGenICamFeatureBrowserController* GetFeatureBrowserController() const { return m_featureBrowser.get(); }
    QTabWidget* GetFeatureBrowserWidget() const;
    QWidget* GetCommandLineView() const;
    CDisplay* GetDisplay() const;
    CItemStatusBarController* GetStatusBarController() const;
    CHistogramController* GetHistogramController() const;
    CLineProfileController* GetLineProfileController() const;

signals:
    void RecordComplete(CGenTLItemStream* stream);
    void FirstImageSet(CGenTLItemStream* stream);

private slots:
    void OnRecordComplete();
    void OnFirstImageSet();

private:
    // The producer gates of the register console, the event table and the I/O editor.
    void ApplyProducerGates(const std::string& source, std::shared_ptr<CCommandLineController>& commandLine,
                            std::shared_ptr<CEventController>& events);
    // Stops the engine, reporting a failure with the message given.
    void StopReporting(const char* message, const std::string& source) noexcept;

    int m_streamIndex;
    std::shared_ptr<CStream> m_stream;
    std::shared_ptr<CAcqEngine> m_engine;
    std::shared_ptr<CGenICamFeatureBrowserController> m_featureBrowser;
    std::shared_ptr<CCommandLineController> m_commandLine;
    std::shared_ptr<CEventController> m_events;
    std::shared_ptr<CSequenceRecorderController> m_recorder;
    std::shared_ptr<CFramerate> m_framerate;
    std::shared_ptr<CImageCounter> m_counter;
    CStreamImageSequenceItem* m_relatedSequence = nullptr;
    CGenTLItemDevice* m_device;
    QIcon m_cameraIcon;
    QIcon m_streamIcon;
    bool m_firstImageSet = false;
    bool m_live = false;
};
