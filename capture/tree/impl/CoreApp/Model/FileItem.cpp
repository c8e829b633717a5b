// The image-file row: loading the file, showing it, and its icon.
#include "FileItem.h"

#include "CDisplay.h"
#include "DisplayableItem.h"
#include "FileIcons.h"
#include "ModelItemType.h"
#include "ToImagePtr.h"
#include "files/ImagePersistence.h"

#include <KivoApi/CImage.h>

using Varnholt::KivoApi::CImage;

struct CFileItem::CPrivate {
    std::shared_ptr<CImage> image;
    QIcon icon;
};

CFileItem::CFileItem(const QString& path, int graphicsLib)
    : CFileItem(path, graphicsLib, [&](CImage* image) { ImagePersistence::Load(path, image); })
{
}

CFileItem::CFileItem(const QString& path, int graphicsLib, int width, int height, int pixelFormat)
    : CFileItem(path, graphicsLib, [&](CImage* image) {
          ImagePersistence::Load(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 static_cast<PixelFormat>(pixelFormat), image);
      })
{
}

CFileItem::CFileItem(const QString& path, int graphicsLib, const std::function<void(CImage*)>& load)
    : CModelItem(path, ModelItemTypeFile, nullptr), m_d(std::make_unique<CPrivate>())
{
    // The window set is made once this row is a whole QObject, which it tags the windows with.
    m_displayableItem = std::make_shared<CDisplayableItem>(path, graphicsLib, this, QIcon());
    m_d->icon = FileIcon();
    m_d->image = std::make_shared<CImage>();
    load(m_d->image.get());
    ShowImage();
}

CFileItem::~CFileItem() = default;

CImage* CFileItem::GetImage() const
{
    return m_d->image.get();
}

void CFileItem::ShowImage()
{
    // The file is not read again: the display keeps showing this image.
    m_displayableItem->GetDisplay()->Update(ToImagePtr(m_d->image));
    m_displayableItem->SetWindowIcon(m_d->icon);
    setIcon(m_d->icon);
}
