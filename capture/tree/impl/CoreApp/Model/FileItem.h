// The device-tree row of an image file the operator opened: the file is read once and shown in a
// display window set of its own for as long as the row exists.
#pragma once

#include "ModelItem.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

namespace Varnholt::KivoApi {
class CImage;
}

class CFileItem : public CModelItem {
    Q_OBJECT
public:
    // A BMP, TIFF or JPEG file, or a RAW file with its geometry in its name. graphicsLib: the
    // display-library selector. A file that cannot be read throws, and no row exists.
    CFileItem(const QString& path, int graphicsLib);
    // A RAW file of the given geometry and pixel format.
    CFileItem(const QString& path, int graphicsLib, int width, int height, int pixelFormat);
    ~CFileItem() override;

    Varnholt::KivoApi::CImage* GetImage() const;
    // Hands the image to the display again and re-applies the file icon.
    void ShowImage();

private:
    struct CPrivate;
    explicit CFileItem(const QString& path, int graphicsLib,
                       const std::function<void(Varnholt::KivoApi::CImage*)>& load);

    std::unique_ptr<CPrivate> m_d;
};
