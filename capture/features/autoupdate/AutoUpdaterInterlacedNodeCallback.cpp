// The interlacing auto-updater.
#include "autoupdate/AutoUpdaterInterlacedNodeCallback.h"

#include <cctype>

// Sets the grabber's camera format from the camera's acquisition mode when the callback on the
// mode's node fires, and leaves the format alone if it is not writable or the mode has no current
// entry.
CAutoUpdaterInterlacedNodeCallback::CAutoUpdaterInterlacedNodeCallback(
    GenApi::CEnumerationPtr cameraAcquisitionMode, GenApi::CEnumerationPtr grabberCameraFormat)
    : GenApi::CNodeCallback(cameraAcquisitionMode->GetNode(), GenApi::cbPostOutsideLock),
      CAutoUpdaterNodeCallbackBase(cameraAcquisitionMode->GetNode()->GetDisplayName()),
      m_cameraAcquisitionMode(cameraAcquisitionMode), m_grabberCameraFormat(grabberCameraFormat)
{
}

void CAutoUpdaterInterlacedNodeCallback::operator()(GenApi::ECallbackType type) const
{
    if (type != type_)
        return;
    try {
        if (!IsTargetWritable(m_grabberCameraFormat))
            return;
        GenApi::IEnumEntry* entry = m_cameraAcquisitionMode->GetCurrentEntry(false, false);
        if (!entry)
            return;
        // Upper case makes the comparison ignore case: Interlaced matches INTERLACED, and any
        // other mode selects the non-interlaced format.
        std::string upper = entry->GetSymbolic().str();
        // toupper is undefined for negative char values other than EOF, hence the cast to unsigned
        // char.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        *m_grabberCameraFormat =
            GenICam::gcstring(upper == "INTERLACED" ? "ZNX_CAM_INTERLACED" : "ZNX_CAM_NON_INTERLACED");
    } catch (...) {
        ReportCurrentFailure();
    }
}
