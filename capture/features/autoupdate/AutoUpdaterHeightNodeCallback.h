// The auto-updater from the camera's "Height" to the grabber's "IncomingHeight" and "Height"
// (a line-scan camera's height 1 gives 32768 and 512).
#pragma once

#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

class CAutoUpdaterHeightNodeCallback : public GenApi::CNodeCallback, public CAutoUpdaterNodeCallbackBase {
public:
    CAutoUpdaterHeightNodeCallback(GenApi::CIntegerPtr cameraHeight,
                                   GenApi::CIntegerPtr grabberIncomingHeight,
                                   GenApi::CIntegerPtr grabberHeight);
    void operator()(GenApi::ECallbackType type) const override;
    void Destroy() override { delete this; }

private:
    GenApi::CIntegerPtr m_cameraHeight;
    GenApi::CIntegerPtr m_grabberIncomingHeight;
    GenApi::CIntegerPtr m_grabberHeight;
};
