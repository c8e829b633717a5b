// The auto-updater from the camera's "DeviceScanType" to the grabber's scan type and heights.
#pragma once

#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

// Watches one camera enumeration and holds the grabber features that depend on it, plus the camera
// height as a second source. Destroy deletes the object, so it has to be created with new.
class CAutoUpdaterScanTypeNodeCallback : public GenApi::CNodeCallback, public CAutoUpdaterNodeCallbackBase {
public:
    CAutoUpdaterScanTypeNodeCallback(GenApi::CEnumerationPtr cameraScanType,
                                     GenApi::CEnumerationPtr grabberScanType,
                                     GenApi::CIntegerPtr grabberIncomingHeight,
                                     GenApi::CIntegerPtr grabberHeight, GenApi::CIntegerPtr cameraHeight);
    void operator()(GenApi::ECallbackType type) const override;
    void Destroy() override { delete this; }

private:
    GenApi::CEnumerationPtr m_cameraScanType;
    GenApi::CEnumerationPtr m_grabberScanType;
    GenApi::CIntegerPtr m_grabberIncomingHeight;
    GenApi::CIntegerPtr m_grabberHeight;
    // Read only when the scan type is not line scan. A change of this feature alone does not
    // trigger the callback, which is bound to the scan type node.
    GenApi::CIntegerPtr m_cameraHeight;
};
