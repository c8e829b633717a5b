// The conversion stage between a display and the analysis models: the newest image, converted on a
// thread of its own into a format the models read, published to the stage's observers.
#pragma once

#include "ImageObserver.h"
#include "ImageSubject.h"
#include "Pixel.h"

#include <QObject>

#include <memory>
#include <string>

// Colour-filter and YUV images become BGR8, packed Bayer images their unpacked form, everything else
// passes as it came. Only the newest image waits: a newer one replaces one not yet taken.
class CImageConversion : public QObject, public IImageObserver, public CImageSubject {
    Q_OBJECT
public:
    // The name is the source of every report. Starts enabled, with its thread running.
    explicit CImageConversion(const std::string& name);
    ~CImageConversion() override;

    // On the display thread: the image becomes the pending one, also while the stage is disabled.
    void Update(Varnholt::KivoApi::CImagePtr image) override;

    // Whether an image of the format is converted, and into which format. InvalidParameterException
    // "Unknown pixel format." for 0 and "Internal error, does not know whether or not to convert
    // pixel format." for a format the stage does not know.
    static bool ShouldConvert(PixelFormat format, PixelFormat& target);

public slots:
    // Enabling hands the last image received while disabled to the thread at once.
    void SetEnable(bool enable);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
