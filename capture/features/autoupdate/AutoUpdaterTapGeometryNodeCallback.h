// The auto-updater from the camera's tap geometry to the grabber's "DeviceTapGeometry".
#pragma once

#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

class CAutoUpdaterTapGeometryNodeCallback : public GenApi::CNodeCallback,
                                            public CAutoUpdaterNodeCallbackBase {
public:
    CAutoUpdaterTapGeometryNodeCallback(GenApi::CEnumerationPtr cameraTapGeometry,
                                        GenApi::CEnumerationPtr grabberTapGeometry);
    void operator()(GenApi::ECallbackType type) const override;
    void Destroy() override { delete this; }

    // A name with "Geometry" but without "Geometry_" becomes "Geometry_" and what followed the
    // first "Geometry"; any other name passes unchanged.
    static GenICam::gcstring NormaliseTapGeometryName(const GenICam::gcstring& name);

private:
    GenApi::CEnumerationPtr m_cameraTapGeometry;
    GenApi::CEnumerationPtr m_grabberTapGeometry;
};
