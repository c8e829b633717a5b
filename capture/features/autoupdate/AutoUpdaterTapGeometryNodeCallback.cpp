// The tap-geometry auto-updater.
#include "autoupdate/AutoUpdaterTapGeometryNodeCallback.h"

#include "autoupdate/LineScanHeights.h"

// Forwards the camera's tap geometry to the grabber by entry name, after bringing the name into
// the form with an underscore. The camera enumeration must not be empty, because the base classes
// are built from its node.
CAutoUpdaterTapGeometryNodeCallback::CAutoUpdaterTapGeometryNodeCallback(
    GenApi::CEnumerationPtr cameraTapGeometry, GenApi::CEnumerationPtr grabberTapGeometry)
    : GenApi::CNodeCallback(cameraTapGeometry->GetNode(), GenApi::cbPostOutsideLock),
      CAutoUpdaterNodeCallbackBase(cameraTapGeometry->GetNode()->GetDisplayName()),
      m_cameraTapGeometry(cameraTapGeometry), m_grabberTapGeometry(grabberTapGeometry)
{
}

GenICam::gcstring CAutoUpdaterTapGeometryNodeCallback::NormaliseTapGeometryName(const GenICam::gcstring& name)
{
    const size_t at = name.find("Geometry");
    if (name.find("Geometry_") != GenICam::gcstring::npos || at == GenICam::gcstring::npos)
        return name;
    // The 8 is the length of "Geometry". "Geometry1X_1Y" is found at 0, leaves "1X_1Y" and becomes
    // "Geometry_1X_1Y"; text in front of "Geometry" is dropped.
    return "Geometry_" + name.substr(at + 8).str();
}

void CAutoUpdaterTapGeometryNodeCallback::operator()(GenApi::ECallbackType type) const
{
    if (type != type_)
        return;
    try {
        GenApi::IEnumEntry* entry = m_cameraTapGeometry->GetCurrentEntry(false, false);
        if (!entry)
            return;
        WriteIfWritable(m_grabberTapGeometry, NormaliseTapGeometryName(entry->GetSymbolic()));
    } catch (...) {
        ReportCurrentFailure();
    }
}
