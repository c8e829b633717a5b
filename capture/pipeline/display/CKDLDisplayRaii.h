// One display of the display library: parameters, images, zoom in the application's units, and the
// start-up probe for Direct3D 9.
#pragma once

#include <QPoint>
#include <QSize>
#include <kdl.h>

class CKDLDisplayRaii {
public:
    CKDLDisplayRaii();
    ~CKDLDisplayRaii();
    CKDLDisplayRaii(const CKDLDisplayRaii&) = delete;
    CKDLDisplayRaii& operator=(const CKDLDisplayRaii&) = delete;

    KDL_DISPLAY_HANDLE GetHandle() const { return m_h; }

    // Pass-through calls: the library's status is returned, never thrown.
    etKDLStat Init();
    etKDLStat ParameterSet(int id, const void* value);
    etKDLStat ParameterGet(int id, void* value);
    // previous receives the image shown until now (null when none); a null image clears the display.
    etKDLStat ImageSet(KDL_IMAGE_HANDLE image, KDL_IMAGE_HANDLE* previous);

    // Application zoom: positive magnifies, negative reduces, 1, -1 and 0 are 1:1; other odd values
    // throw InvalidParameterException. The library's unit is half of it.
    etKDLStat SetZoom(int zoom);
    // The zoom fitting chose while fit-to-window is on, else the zoom set; 1:1 reads 0.
    int GetZoom();
    bool IsFitToDisplay();
    bool IsKeepSquarePixels();
    etKDLStat SetZoomAnchor(const QPoint& anchor);
    etKDLStat Pan(int dx, int dy);
    QPoint GetScrollPosition();
    // Scroll-bar moves of this display reach other; null unlinks.
    etKDLStat SetLinkedDisplay(const CKDLDisplayRaii* other);
    // The Direct3D 9 renderer's largest texture; (0, 0) with another renderer.
    QSize GetMaxTextureResolution();

    // Whether Direct3D 9 can be set up: initialises the library with it and closes it again. False
    // while the library is initialised already.
    static bool Is3DAccelerationSupported();

private:
    KDL_DISPLAY_HANDLE m_h = nullptr;
};
