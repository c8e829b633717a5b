// Wrapping a shared image into the image handle that observers receive.
#pragma once

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <memory>

// The handle shares ownership with the pointer; an empty pointer gives an empty handle.
Varnholt::KivoApi::CImagePtr ToImagePtr(std::shared_ptr<Varnholt::KivoApi::CImage> image);
