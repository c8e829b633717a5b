// The image counter: images since the last reset, reported ten times a second.
#pragma once

#include "ImageObserver.h"

#include <QObject>

#include <memory>

class CImageCounter : public QObject, public IImageObserver {
    Q_OBJECT
public:
    // Reports from the first ResetCount on; the timer belongs to the creating thread.
    CImageCounter();
    ~CImageCounter() override;

    // Counts the image and lets it go at once; any thread.
    void Update(Varnholt::KivoApi::CImagePtr image) override;

signals:
    void ImageCount(unsigned int images);

public slots:
    // Count to 0 and the 100 ms reports (re)started.
    void ResetCount();

private slots:
    void EmitFrameCount();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_d;
};
