// The controller of one display's status bar: one slot per field, fed by the display, the stream's
// meters and the main window's switches.
#pragma once

#include "images/Pixel.h"

#include <QObject>
#include <QPoint>

#include <memory>

class CItemStatusBarWidget;
class QStatusBar;

class CItemStatusBarController : public QObject {
    Q_OBJECT
public:
    // Builds the bar; the acquisition rate is shown from the start when asked for.
    CItemStatusBarController(bool showAcquisitionRate, QObject* parent);
    // Deletes the bar unless Qt destroyed it before (with a parent it was given).
    ~CItemStatusBarController() override;

    // Null once the bar was destroyed; the slots then do nothing but keep the switches.
    QStatusBar* GetView() const;

public slots:
    void SetDisplayRateVisible(bool fEnable);
    void SetAcqRateVisible(bool fEnable);
    void SetDisplayFramerate(double fps);
    void SetDisplayZoom(int zoom);
    void SetAcquisitionFramerate(double fps);
    void SetTotalAcquiredFrames(uint count);
    void SetCursorLocation(QPoint loc, bool IsValid);
    void SetCurentPixel(Pixel pixel, PixelFormat format, bool IsValid, QPoint pixelCoord);
    void SetPixelFormat(PixelFormat format);
    // By value: the display emits from its own thread, and the values reach this slot queued.
    void SetResolution(quint32 width, quint32 height);
    void SetEnableHexPixelValues(bool fEnable);
    void ViewDestroyed(QObject* pObject);

private:
    std::unique_ptr<CItemStatusBarWidget> view_;
    bool displayRateShown_ = true;
    bool hexPixelValues_ = true;
};
