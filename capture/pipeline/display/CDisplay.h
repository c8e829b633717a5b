// The display widget: shows the images of its publisher through the display library on a thread of
// its own, passes every drawn image on to its observers, and reads pixels under the pointer.
#pragma once

#include "ImageObserver.h"
#include "ImageSubject.h"
#include "Pixel.h"

#include <KivoApi/CImagePtr.h>

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>

#include <QMouseEvent>
#include <QWheelEvent>

class CDisplay : public QWidget, public IImageObserver, public CImageSubject {
    Q_OBJECT
public:
    // graphicsLib: the display-library selector (1 Direct3D 9, 2 GDI, other values Direct3D 9 with
    // the Qt renderer as fallback); it counts only when no display holds the library yet.
    CDisplay(std::string name, int graphicsLib, QWidget* parent = nullptr);
    ~CDisplay() override;

    // Publisher's thread: the image waits for the display thread, replacing one not taken yet.
    void Update(Varnholt::KivoApi::CImagePtr image) override;

    // GUI thread. Zoom: positive magnifies, negative reduces, 1 is 1:1; odd values other than 1 and
    // -1 are refused (reported).
    void SetZoom(int zoom);
    int GetZoom();
    // Turning fitting on with square pixels off throws NotSupportedException when Direct3D 9 cannot
    // hold the current image.
    void EnableFitToDisplay(bool enable);
    bool IsFitToDisplay();
    void SetKeepSquarePixels(bool keep);
    bool IsKeepSquarePixels();
    void SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    // Disabled: nothing is drawn, but the meter, the observers and the current image go on.
    void SetDisplayDisabled(bool disabled);
    bool IsDisplayDisabled() const;
    Varnholt::KivoApi::CImagePtr GetCurrentImage();

    // The image pixel under a point of a canvas; false when it lies outside the image.
    bool MapToImage(const Varnholt::KivoApi::IImage& image, const QPoint& point, QPoint& pixel);
    QPoint GetScrollPosition();
    QSize GetMaxTextureResolution();

signals:
    void Framerate(double framerate);
    void ZoomChanged(int zoom);
    void MousePosition(QPoint position, bool IsValid);
    void CurrentPixel(Pixel pixel, PixelFormat format, bool IsValid, QPoint pixelCoord);
    void ImagePixelFormat(PixelFormat format);
    // By value: a receiver on another thread reads what was delivered, not what came after.
    void ImageResolution(quint32 width, quint32 height);
    void FirstImageSet();
    void DisplayContextMenuRequested(CDisplay* display, QPoint position);
    void WheelZoomIn();
    void WheelZoomOut();

public slots:
    void OnMouseEvent(QMouseEvent* event);
    void OnMousePressReleaseEvent(QMouseEvent* event, bool fPress);
    void OnSetSecondaryDisplayVisibility(bool fVisible);
    void OnCustomContextMenuRequested(QPoint position);
    void OnWheelEvent(QWheelEvent* event);

protected:
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_d;
};
