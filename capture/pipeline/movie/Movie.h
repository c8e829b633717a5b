// Playback of an image sequence: a timer steps through the images and announces each index reached.
#pragma once

#include <CoreApp/Model/IImageSequence.h>

#include <KivoApi/CImagePtr.h>

#include <QObject>
#include <QTimer>

#include <memory>

// The current position is the sequence's own current index. Each step announces the index of the image
// the next step will take; the last image is announced once more before the movie rewinds to 0.
// Lives on the GUI thread, with its timer.
class CMovie : public QObject {
    Q_OBJECT
public:
    explicit CMovie(QObject* parent = nullptr);
    ~CMovie() override;

    // Stops and rewinds the sequence held so far, then announces the new one's count. The new
    // sequence's current index stays as it is. A null sequence leaves the movie without one.
    void SetImageSequence(std::shared_ptr<IImageSequence> sequence);
    // The sequence's current image; empty without a sequence.
    Varnholt::KivoApi::CImagePtr GetCurrentImage();
    // Milliseconds from one image to the next (100 at start); 0 keeps the timer off.
    void SetInterval(int milliseconds);
    int GetInterval() const;

signals:
    void Finished();
    void Started();
    void Paused();
    void FrameChanged(int idx);
    void TotalFrameCount(int count);

public slots:
    void OnStart();
    void OnStop();
    void OnPause();
    void OnSetRepeat(bool fRepeatEnabled);
    void OnSeek(int pos);
    void OnStepBack(int count);
    void OnStepForward(int count);

protected slots:
    void OnTimer();

private:
    void PublishIndex();
    void Rewind();
    // Stops, announces the pause and makes the target current when the sequence holds it.
    void PauseAt(long long target);

    std::shared_ptr<IImageSequence> m_sequence;
    // Held until the next step takes another, as the display may still show it.
    Varnholt::KivoApi::CImagePtr m_lastImage;
    QTimer m_timer;
    bool m_repeat = false;
    int m_interval = 100;
};
