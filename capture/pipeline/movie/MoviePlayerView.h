// The movie player's control strip: play/pause, stop, single steps, repeat, a seek slider and the
// current frame index.
#pragma once

#include <QMovie>
#include <QWidget>

#include <memory>

namespace Ui {
class MediaPlayerForm;
}

// Knows nothing of images: turns the operator's actions into signals and shows what the movie reports.
class CMoviePlayerView : public QWidget {
    Q_OBJECT
public:
    explicit CMoviePlayerView(QWidget* parent = nullptr);
    ~CMoviePlayerView() override;

signals:
    void Start();
    void Pause();
    void Stop();
    void Repeat(bool enabled);
    void Seek(int position);
    void StepBack(int count);
    void StepForward(int count);

public slots:
    void OnStarted();
    void OnPaused();
    void OnFinished();
    void OnFrameChanged(int index);
    void OnStateChanged(QMovie::MovieState state);
    void OnTotalFrameCount(int count);

private slots:
    void OnPlayPause(bool checked);
    void OnFrameIndexEditingFinished();
    void OnActionTriggered(int action);
    void OnStepBack();
    void OnStepForward();

private:
    struct Private {
        // The last state reported (QMovie::MovieState).
        int state = QMovie::NotRunning;
        // Images one page step of the slider moves.
        int pageStep = 5;
    };

    std::unique_ptr<Ui::MediaPlayerForm> m_ui;
    Private m_d;
};
