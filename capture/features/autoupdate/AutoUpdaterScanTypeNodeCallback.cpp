// The scan-type auto-updater.
#include "autoupdate/AutoUpdaterScanTypeNodeCallback.h"

#include "autoupdate/LineScanHeights.h"

#include <cctype>

// Copies the camera's scan type to the grabber by entry name and then sets both grabber heights to
// match: fixed values for line scan, the camera's own height for anything else. The camera scan
// type must not be empty, because it is dereferenced here, while empty grabber features are
// skipped at the write.
CAutoUpdaterScanTypeNodeCallback::CAutoUpdaterScanTypeNodeCallback(GenApi::CEnumerationPtr cameraScanType,
                                                                   GenApi::CEnumerationPtr grabberScanType,
                                                                   GenApi::CIntegerPtr grabberIncomingHeight,
                                                                   GenApi::CIntegerPtr grabberHeight,
                                                                   GenApi::CIntegerPtr cameraHeight)
    : GenApi::CNodeCallback(cameraScanType->GetNode(), GenApi::cbPostOutsideLock),
      CAutoUpdaterNodeCallbackBase(cameraScanType->GetNode()->GetDisplayName()),
      m_cameraScanType(cameraScanType), m_grabberScanType(grabberScanType),
      m_grabberIncomingHeight(grabberIncomingHeight), m_grabberHeight(grabberHeight),
      m_cameraHeight(cameraHeight)
{
}

void CAutoUpdaterScanTypeNodeCallback::operator()(GenApi::ECallbackType type) const
{
    if (type != type_)
        return;
    try {
        GenApi::IEnumEntry* entry = m_cameraScanType->GetCurrentEntry(false, false);
        if (!entry)
            return;
        const GenICam::gcstring name = entry->GetSymbolic();
        // The scan type is written before the heights. If this write throws, for example because
        // the grabber has no entry of that name, both heights stay as they were.
        WriteIfWritable(m_grabberScanType, name);
        std::string upper = name.str();
        // Makes the comparison independent of case: "Linescan" and "LineScan" both become
        // "LINESCAN". The cast to unsigned char is needed because toupper is undefined for
        // negative char values.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "LINESCAN") {
            WriteIfWritable(m_grabberIncomingHeight, kLineScanIncomingHeight);
            WriteIfWritable(m_grabberHeight, kLineScanHeight);
        } else {
            // An empty camera "Height" fails the call here.
            const int64_t height = m_cameraHeight->GetValue(false, false);
            WriteIfWritable(m_grabberIncomingHeight, height);
            WriteIfWritable(m_grabberHeight, height);
        }
    } catch (...) {
        ReportCurrentFailure();
    }
}
