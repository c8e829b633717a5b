// Entry points of the device factory library (undecorated names).
#pragma once

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>
#include <KivoApi/CKivoDevice.h>
#include <KivoApi/CKivoDeviceFactory.h>
#include <KivoApi/CKivoDeviceInfo.h>
#include <KivoApi/CKivoDevicePtr.h>
#include <KivoApi/KivoExport.h>

extern "C" {

// Receives each report as one text, valid only during the call; called on the reporting thread.
typedef void (*KivoErrorHandler)(const char* text);

// Creates the process-wide factory when there is none and stores a plain pointer to it (the caller
// gets no ownership); a null argument does nothing.
KIVO_API void KivoDeviceFactory_Get(Varnholt::KivoApi::IKivoDeviceFactory** factory);
// Takes and drops a reference to the process-wide factory; pointers handed out stay valid.
KIVO_API void KivoDeviceFactory_Reset();
// Replaces the handler; null switches reporting off.
KIVO_API void KivoDeviceFactory_SetErrorHandler(KivoErrorHandler handler);
}
