// Data side of the histogram of one displayed image source: the newest converted image, the area of
// interest and the calculation on each timer tick.
#pragma once

#include "HistoStatistics.h"
#include "histogram/Histogram.h"

#include "ImageObserver.h"
#include "PixelFormatHelpers.h"
#include "QualifiedError.h"

#include <KivoApi/CImage.h>

#include <QObject>
#include <QRect>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The inherited recursive mutex is the results lock: readers on other threads lock the model around
// every read.
class CHistogramModel : public QObject, public IImageObserver, public std::recursive_mutex {
    Q_OBJECT
public:
    explicit CHistogramModel(std::string name, QObject* parent = nullptr);
    ~CHistogramModel() override;

    // Conversion stage's thread: keeps the image as the newest.
    void Update(Varnholt::KivoApi::CImagePtr image) override;
    void SetAoi(const QRect& aoi);
    void RequestCalculation();

    int GetPlaneCount();
    const std::vector<int>& GetBins(uint8_t plane);
    const std::vector<uint32_t>& GetValues(uint8_t plane);
    const ColorComponentInfo& GetInfo(uint8_t plane);
    HistoStatistics GetStatistics(uint8_t plane);

    static bool IsColorFormatSupported(PixelFormat format);

public slots:
    void OnCalculateHistogram();

signals:
    void HistoReady();
    void ImageNotSupported(CQualifiedError error);
    void AoiChanged(QRect aoi);
    void AoiHistoStyle(QRect imageRect);

private:
    bool Calculate(std::unique_lock<std::recursive_mutex>& results);
    bool ClampAoi();
    void CheckPlane(uint8_t plane, const char* function);

    std::string m_name;
    std::atomic<bool> m_calculationPending{false};
    std::mutex m_imageLock;
    Varnholt::KivoApi::CImagePtr m_newestImage;
    Varnholt::KivoApi::CImagePtr m_currentImage;
    std::shared_ptr<Varnholt::KivoApi::CImage> m_conversionBuffer;
    Varnholt::CHistogram m_histogram;
    QRect m_aoi;
    std::vector<int> m_bins;
    bool m_aoiSet = false;
};
