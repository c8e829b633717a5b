// The movie controller: one movie and its player view, wired together, publishing each image reached
// to the image observers.
#pragma once

#include "ImageSubject.h"

#include <QObject>
#include <QPoint>

#include <memory>

class CMovie;
class CMoviePlayerView;

// Created by the device tree for each image-sequence item, without parent. The view is created
// without parent too; the shell embeds it, and may destroy it before the controller does.
class CMovieController : public QObject, public CImageSubject {
    Q_OBJECT
public:
    explicit CMovieController(QObject* parent = nullptr);
    // Deletes the view when it is still there, then the movie. Observers are not owned.
    ~CMovieController() override;

    CMovie* GetMovie();
    // Null once the view was destroyed.
    CMoviePlayerView* GetView();
    // Hands the movie's current image to the observers now.
    void PublishCurrentFrame();

signals:
    void RequestMediaPlayerCustomContextMenu(const QPoint& position);

private slots:
    void OnFrameChanged(int index);
    void ViewDestroyed(QObject* pObject);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};
