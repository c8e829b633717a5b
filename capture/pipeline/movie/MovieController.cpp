// The movie controller.
#include "MovieController.h"

#include "Movie.h"
#include "MoviePlayerView.h"

#include <QualifiedError.h>
#include <ReportError.h>

// The movie itself, holding the view it drives.
class CMovieController::CImpl : public CMovie {
public:
    CImpl() : view(std::make_unique<CMoviePlayerView>()), viewObject(view.get()) {}

    // Owned until the view goes by other hands (then released, never deleted from here).
    std::unique_ptr<CMoviePlayerView> view;
    // The view as the QObject its destroyed signal names: compared by address only.
    const QObject* viewObject;
};

CMovieController::CMovieController(QObject* parent) : QObject(parent), m_impl(std::make_unique<CImpl>())
{
    CMovie* movie = m_impl.get();
    CMoviePlayerView* view = m_impl->view.get();
    connect(view, &CMoviePlayerView::Start, movie, &CMovie::OnStart);
    connect(view, &CMoviePlayerView::Pause, movie, &CMovie::OnPause);
    connect(view, &CMoviePlayerView::Stop, movie, &CMovie::OnStop);
    connect(view, &CMoviePlayerView::Repeat, movie, &CMovie::OnSetRepeat);
    connect(view, &CMoviePlayerView::Seek, movie, &CMovie::OnSeek);
    connect(view, &CMoviePlayerView::StepBack, movie, &CMovie::OnStepBack);
    connect(view, &CMoviePlayerView::StepForward, movie, &CMovie::OnStepForward);
    connect(movie, &CMovie::Finished, view, &CMoviePlayerView::OnFinished);
    connect(movie, &CMovie::Started, view, &CMoviePlayerView::OnStarted);
    connect(movie, &CMovie::Paused, view, &CMoviePlayerView::OnPaused);
    connect(movie, &CMovie::FrameChanged, view, &CMoviePlayerView::OnFrameChanged);
    connect(movie, &CMovie::TotalFrameCount, view, &CMoviePlayerView::OnTotalFrameCount);

    connect(view, &QObject::destroyed, this, &CMovieController::ViewDestroyed, Qt::DirectConnection);
    connect(movie, &CMovie::FrameChanged, this, &CMovieController::OnFrameChanged);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            &CMovieController::RequestMediaPlayerCustomContextMenu);
}

CMovieController::~CMovieController()
{
    // The view's last signal would find this controller half gone: it is not listened to.
    if (m_impl->view) {
        disconnect(m_impl->view.get(), &QObject::destroyed, this, &CMovieController::ViewDestroyed);
        m_impl->view.reset();
    }
    m_impl.reset();
}

CMovie* CMovieController::GetMovie()
{
    return m_impl.get();
}

CMoviePlayerView* CMovieController::GetView()
{
    return m_impl->view.get();
}

void CMovieController::PublishCurrentFrame()
{
    Notify(m_impl->GetCurrentImage());
}

void CMovieController::OnFrameChanged(int)
{
    // Always the sequence's current image, whatever index was announced.
    PublishCurrentFrame();
}

void CMovieController::ViewDestroyed(QObject* pObject)
{
    if (pObject != m_impl->viewObject)
        ReportQualifiedError(CQualifiedError(
            "Internal error: QObject being destroyed does not match the View.", ErrorSeverity::Error));
    // Whoever destroyed it owned it: forget it without deleting.
    (void)m_impl->view.release();
    m_impl->viewObject = nullptr;
}
