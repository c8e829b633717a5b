// The height auto-updater.
#include "autoupdate/AutoUpdaterHeightNodeCallback.h"

#include "autoupdate/LineScanHeights.h"

// Carries the camera's height over to the grabber's two height nodes when the callback on the
// camera's node fires, which is requested for after the node lock is released.
CAutoUpdaterHeightNodeCallback::CAutoUpdaterHeightNodeCallback(GenApi::CIntegerPtr cameraHeight,
                                                               GenApi::CIntegerPtr grabberIncomingHeight,
                                                               GenApi::CIntegerPtr grabberHeight)
    : GenApi::CNodeCallback(cameraHeight->GetNode(), GenApi::cbPostOutsideLock),
      CAutoUpdaterNodeCallbackBase(cameraHeight->GetNode()->GetDisplayName()), m_cameraHeight(cameraHeight),
      m_grabberIncomingHeight(grabberIncomingHeight), m_grabberHeight(grabberHeight)
{
}

void CAutoUpdaterHeightNodeCallback::operator()(GenApi::ECallbackType type) const
{
    if (type != type_)
        return;
    try {
        const int64_t height = m_cameraHeight->GetValue(false, false);
        // Height 1 stands for line scan and selects the fixed values; a height of 1024, for
        // example, goes to both nodes unchanged.
        if (height == 1) {
            WriteIfWritable(m_grabberIncomingHeight, kLineScanIncomingHeight);
            WriteIfWritable(m_grabberHeight, kLineScanHeight);
        } else {
            WriteIfWritable(m_grabberIncomingHeight, height);
            WriteIfWritable(m_grabberHeight, height);
        }
    } catch (...) {
        // A failed read or write is reported here, and if the first write throws, the second is
        // skipped.
        ReportCurrentFailure();
    }
}
