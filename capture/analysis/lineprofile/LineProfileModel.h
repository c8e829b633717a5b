// Data side of the line profile of one displayed image source: the newest converted image, the
// chosen row or column segment and the extraction on each timer tick.
#pragma once

#include "lineprofile/LineProfile.h"
#include "lineprofile/LineProfileStatistics.h"

#include "ImageObserver.h"
#include "PixelFormatHelpers.h"
#include "QualifiedError.h"
#include "images/ImagePool.h"

#include <KivoApi/CImagePtr.h>

#include <QObject>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The inherited recursive mutex is the model lock: the controller holds it while it reads samples
// and statistics.
class CLineProfileModel : public QObject, public IImageObserver, public std::recursive_mutex {
    Q_OBJECT
public:
    explicit CLineProfileModel(std::string name, QObject* parent = nullptr);
    ~CLineProfileModel() override;

    // Conversion stage's thread: keeps the image (unpacked when bit-packed) as the newest.
    void Update(Varnholt::KivoApi::CImagePtr image) override;
    void Calculate();
    void ValidateRoi();
    void SetRowMode(bool rowMode);
    void RequestUpdate();
    void SetImage(Varnholt::KivoApi::CImagePtr image);

    const CLineProfile::Planes& GetProfile();
    LineProfileStatistics GetStatistics(uint8_t plane);
    const ColorComponentInfo& GetInfo(uint8_t plane);

    static void ThrowIfImageResolutionOutOfBounds(const Varnholt::KivoApi::IImage& image);

public slots:
    void setRoi(uint32_t length, const QPoint& start);

signals:
    void IncorrectRoi(uint32_t length, QPoint start);
    void LineProfileReady();
    void RoiChanged(uint32_t length, QPoint start);
    void ImageNotSupported(CQualifiedError error);
    void ImageDimentions(QPoint heightWidth);

private:
    void CalculateLocked();
    // Whether the stored segment lies inside the working image along the current direction.
    bool SegmentFitsWorkingImage() const;

    CLineProfile m_profile;
    Varnholt::KivoApi::CImagePtr m_workingImage;
    Varnholt::KivoApi::CImagePtr m_pendingImage;
    // Every packed image is unpacked into its own image from the pool: an image comes back only when
    // the last holder (an extraction included) lets go, so a conversion never rewrites pixels read.
    CImagePool m_conversionImages;
    std::mutex m_handOverLock;
    std::string m_name;
    uint32_t m_length = 0;
    QPoint m_start{0, 0};
    bool m_rowMode = true;
    std::atomic<bool> m_newImage{false};
    // A calculation is extracting (under the model lock).
    bool m_calculating = false;
    // Dimensions of the working image when it was taken.
    bool m_haveTaken = false;
    uint32_t m_takenWidth = 0;
    uint32_t m_takenHeight = 0;
};
