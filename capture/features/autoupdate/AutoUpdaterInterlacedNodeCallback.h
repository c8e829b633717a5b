// The auto-updater from the camera's "AcquisitionMode" to the grabber's "ZNX_CAM_FORMAT".
#pragma once

#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

// Runs as a GenApi node callback and keeps the camera and grabber enumerations it was built with
// for as long as it lives. Destroy deletes the object itself, so an instance has to be created
// with new.
class CAutoUpdaterInterlacedNodeCallback : public GenApi::CNodeCallback, public CAutoUpdaterNodeCallbackBase {
public:
    CAutoUpdaterInterlacedNodeCallback(GenApi::CEnumerationPtr cameraAcquisitionMode,
                                       GenApi::CEnumerationPtr grabberCameraFormat);
    void operator()(GenApi::ECallbackType type) const override;
    void Destroy() override { delete this; }

private:
    GenApi::CEnumerationPtr m_cameraAcquisitionMode;
    GenApi::CEnumerationPtr m_grabberCameraFormat;
};
