// One image descriptor of the display library, and describing an image to one.
#pragma once

#include <KivoApi/IImage.h>
#include <kdl.h>

class CKDLImageRaii {
public:
    CKDLImageRaii();
    ~CKDLImageRaii();
    CKDLImageRaii(const CKDLImageRaii&) = delete;
    CKDLImageRaii& operator=(const CKDLImageRaii&) = delete;

    operator KDL_IMAGE_HANDLE() const { return m_KDLImage; }

    // Describes in (address, height, width, bus format) to out; a format the pixel-format table
    // lacks throws before anything is set. The pixels stay in's: in must outlive their display.
    static void ToKDL(const Varnholt::KivoApi::IImage& in, KDL_IMAGE_HANDLE out);

private:
    KDL_IMAGE_HANDLE m_KDLImage = nullptr;
};
