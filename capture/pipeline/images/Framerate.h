// The frame-rate meter: images counted as they pass, reported as images per second every 2 seconds.
#pragma once

#include "ImageObserver.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class CFramerate : public QObject, public IImageObserver {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The first period starts now, by the clock (tests pass a clock of their own). The timer belongs
    // to the creating thread.
    explicit CFramerate(Clock clock = &std::chrono::steady_clock::now);
    ~CFramerate() override;

    // Counts the image and lets it go at once; any thread.
    void Update(Varnholt::KivoApi::CImagePtr image) override;

signals:
    void Framerate(double imagesPerSecond);

private slots:
    // The end of a period: emits the images per second since the last tick.
    void OnTick();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_d;
};
