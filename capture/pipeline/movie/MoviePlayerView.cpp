// The movie player's control strip.
#include "MoviePlayerView.h"

#include "ui_MediaPlayerForm.h"

#include <QAbstractSlider>
#include <QIcon>

// Outside any namespace, as Q_INIT_RESOURCE requires: the icons live in this static library.
static void InitMovieResources()
{
    // The static's initializer runs once, however many views are created.
    static const bool done = [] {
        Q_INIT_RESOURCE(movie);
        return true;
    }();
    (void)done;
}

CMoviePlayerView::CMoviePlayerView(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MediaPlayerForm>())
{
    // Registered before the first icon is loaded, which happens at the latest in OnStateChanged at
    // the end of this constructor.
    InitMovieResources();
    m_ui->setupUi(this);

    connect(m_ui->playAndPauseButton, &QPushButton::clicked, this, &CMoviePlayerView::OnPlayPause);
    connect(m_ui->stopButton, &QPushButton::clicked, this, &CMoviePlayerView::Stop);
    // The checked flag of clicked is passed on as Repeat's argument; Stop takes no argument, so
    // there it is dropped.
    connect(m_ui->repeatButton, &QPushButton::clicked, this, &CMoviePlayerView::Repeat);
    connect(m_ui->stepBackButton, &QPushButton::clicked, this, &CMoviePlayerView::OnStepBack);
    connect(m_ui->stepForwardButton, &QPushButton::clicked, this, &CMoviePlayerView::OnStepForward);
    connect(m_ui->horizontalSlider, &QSlider::sliderMoved, this, &CMoviePlayerView::Seek);
    connect(m_ui->horizontalSlider, &QSlider::actionTriggered, this, &CMoviePlayerView::OnActionTriggered);
    connect(m_ui->currentPosSpinBox, &QSpinBox::editingFinished, this,
            &CMoviePlayerView::OnFrameIndexEditingFinished);

    // Gives the button its play icon before the movie has reported anything.
    OnStateChanged(QMovie::NotRunning);
}

CMoviePlayerView::~CMoviePlayerView()
{
    // A spin box that has the focus finishes its editing when the widgets go: that would seek from a
    // view already half destroyed.
    disconnect(m_ui->currentPosSpinBox, &QSpinBox::editingFinished, this,
               &CMoviePlayerView::OnFrameIndexEditingFinished);
}

void CMoviePlayerView::OnStarted()
{
    OnStateChanged(QMovie::Running);
}

void CMoviePlayerView::OnPaused()
{
    OnStateChanged(QMovie::Paused);
}

void CMoviePlayerView::OnFinished()
{
    // A movie without a sequence emits Finished with no FrameChanged before it, so the controls
    // are put back to 0 here too.
    m_ui->horizontalSlider->setValue(0);
    m_ui->currentPosSpinBox->setValue(0);
    OnStateChanged(QMovie::NotRunning);
}

void CMoviePlayerView::OnFrameChanged(int index)
{
    // Set from here, neither control emits sliderMoved or editingFinished: no seek follows.
    m_ui->horizontalSlider->setValue(index);
    m_ui->currentPosSpinBox->setValue(index);
}

void CMoviePlayerView::OnStateChanged(QMovie::MovieState state)
{
    // Reached from the movie's reports, not from the click itself: pressing play emits Start, and
    // the icon changes once Started comes back. If the movie ignores Start for want of a sequence,
    // the button keeps showing play.
    m_d.state = state;
    switch (state) {
    case QMovie::NotRunning:
    case QMovie::Paused:
        m_ui->playAndPauseButton->setIcon(QIcon(QStringLiteral(":/kivocapture/Media-Play")));
        break;
    case QMovie::Running:
        m_ui->playAndPauseButton->setIcon(QIcon(QStringLiteral(":/kivocapture/Media-Pause")));
        break;
    }
}

void CMoviePlayerView::OnTotalFrameCount(int count)
{
    // Indexes count from 0, so 10 images give the range 0 to 9.
    m_ui->horizontalSlider->setRange(0, count - 1);
    // The same step that OnActionTriggered sends to the movie, so the slider's own page move and
    // the movie's step cover the same distance.
    m_ui->horizontalSlider->setPageStep(m_d.pageStep);
    m_ui->currentPosSpinBox->setMaximum(count - 1);
}

void CMoviePlayerView::OnPlayPause(bool)
{
    // The button's own toggle state is not used: the movie's state decides.
    switch (m_d.state) {
    // Stopped and paused need no distinction here, as the movie starts from its current index in
    // both cases.
    case QMovie::NotRunning:
    case QMovie::Paused:
        emit Start();
        break;
    case QMovie::Running:
        emit Pause();
        break;
    default:
        break;
    }
}

void CMoviePlayerView::OnFrameIndexEditingFinished()
{
    // The spin box also finishes editing when it loses the focus, not just on Enter, and the movie
    // pauses on each seek.
    emit Seek(m_ui->currentPosSpinBox->value());
}

void CMoviePlayerView::OnActionTriggered(int action)
{
    // Only page steps are handled: from index 10 a click in the groove asks for 5 forward, and the
    // movie answers with 15. A drag triggers an action as well, but it already reaches the movie
    // through sliderMoved.
    if (action == QAbstractSlider::SliderPageStepAdd)
        emit StepForward(m_d.pageStep);
    else if (action == QAbstractSlider::SliderPageStepSub)
        emit StepBack(m_d.pageStep);
}

void CMoviePlayerView::OnStepBack()
{
    emit StepBack(1);
}

void CMoviePlayerView::OnStepForward()
{
    emit StepForward(1);
}
