// Installing and removing the auto-updaters of a grabber and its camera.
#include "autoupdate/AutoUpdaters.h"

#include "ReportError.h"
#include "autoupdate/AutoUpdaterHeightNodeCallback.h"
#include "autoupdate/AutoUpdaterInterlacedNodeCallback.h"
#include "autoupdate/AutoUpdaterNodeCallback.h"
#include "autoupdate/AutoUpdaterScanTypeNodeCallback.h"
#include "autoupdate/AutoUpdaterTapGeometryNodeCallback.h"

#include <memory>

namespace {

// Couples a grabber's features to those of its camera. Install looks the features up in both node
// maps, registers a callback on the camera feature for each coupling whose parts exist, and then
// invalidates the camera features so that the couplings take effect at once. Later changes reach
// the callbacks through GenApi until Remove deregisters them by their stored handles. The lookup
// only reports problems; whether a coupling is made is decided in Install by testing the returned
// pointers.
template <class Pointer>
Pointer GetGlueFeature(const GenApi::CNodeMapRef& nodeMap, const std::string& name,
                       const std::string& moduleName, bool report)
{
    // The GenApi pointer casts to its interface, so a node that exists under this name but has
    // another type also gives an empty pointer and is reported as not found.
    Pointer feature(nodeMap._GetNode(name.c_str()));
    if (!report)
        return feature;
    const std::string device = nodeMap._GetDeviceName().str();
    std::string reason;
    if (!feature) {
        reason = " could not be found in nodemap '" + device + "'";
    } else {
        const GenApi::EAccessMode mode = feature->GetAccessMode();
        if (mode == GenApi::NI)
            reason = " is marked as being not implemented in nodemap '" + device + "'";
        else if (mode == GenApi::NA)
            reason = " is marked as being not available in nodemap '" + device + "'";
        else
            return feature;
    }
    ReportQualifiedError(CQualifiedError(
        "Glue logic couldn't be initialised for feature '" + name + "' in nodemap '" + device + "'",
        "Feature '" + name + "'" + reason, ErrorSeverity::Information, moduleName));
    // A feature reported as not implemented or not available is still returned non-empty, so it
    // passes the null tests in Install.
    return feature;
}

// Registers the callback on its watched node; the node map owns it from then on.
template <class Callback>
void Register(std::unique_ptr<Callback> callback, std::vector<GenApi::CallbackHandleType>& handles)
{
    GenApi::INode* node = callback->GetNode();
    // Ownership is given up only after registration, so a callback whose registration throws is
    // still freed by the unique_ptr.
    handles.push_back(node->RegisterCallback(callback.get()));
    callback.release();
}

// Invalidates the camera feature so that its auto-updaters run once now.
void ApplyOnce(GenApi::IValue* feature, const char* word, const std::string& grabberName)
{
    if (!feature)
        return;
    try {
        feature->GetNode()->InvalidateNode();
    } catch (...) {
        // A failure here is reported under the grabber's name and goes no further, so Install
        // carries on with the next feature.
        ReportQualifiedError(QualifyCurrentException(
            std::string("'Glue' logic error: failed synchronising ") + word + " feature.", "Unknown Error.",
            grabberName));
    }
}

} // namespace

GenICam::gcstring ConvertPackedPixelFormatName(const GenICam::gcstring& name)
{
    const size_t at = name.find("Packed");
    if (at == GenICam::gcstring::npos)
        return name;
    // "BayerRG12Packed" has "Packed" at 9, so the first nine characters are kept and the result is
    // "BayerRG12p". A name without "Packed" has already been returned unchanged.
    return name.substr(0, at).str() + "p";
}

GenApi::CEnumerationPtr GetGlueFeatureEnumeration(GenApi::CNodeMapRef nodeMap, const std::string& name,
                                                  const std::string& moduleName, bool report)
{
    return GetGlueFeature<GenApi::CEnumerationPtr>(nodeMap, name, moduleName, report);
}

GenApi::CIntegerPtr GetGlueFeatureInteger(GenApi::CNodeMapRef nodeMap, const std::string& name,
                                          const std::string& moduleName, bool report)
{
    return GetGlueFeature<GenApi::CIntegerPtr>(nodeMap, name, moduleName, report);
}

CAutoUpdaters::CAutoUpdaters() = default;

// Remove swallows the failure of a single deregistration, so that failure does not escape from the
// destructor.
CAutoUpdaters::~CAutoUpdaters()
{
    Remove();
}

bool CAutoUpdaters::Install(GenApi::CNodeMapRef grabberMap, GenApi::CNodeMapRef cameraMap,
                            const std::string& grabberName, const std::string& cameraName)
{
    // The flag is set before any registration and Remove does not reset it, so a set that has been
    // removed cannot be installed again.
    if (m_installed)
        return false;
    m_installed = true;
    // Both maps stay alive while the auto-updaters can run: they write into the grabber's.
    m_grabberMap = grabberMap;
    m_cameraMap = cameraMap;
    const std::string& g = grabberName;
    const std::string& c = cameraName;

    // The lookups all come before the first registration, so missing features are reported even
    // when their coupling is then skipped.
    auto grabberPixelFormat = GetGlueFeatureEnumeration(grabberMap, "PixelFormat", g, true);
    auto grabberIncomingPixelFormat = GetGlueFeatureEnumeration(grabberMap, "IncomingPixelFormat", g, true);
    auto cameraPixelFormat = GetGlueFeatureEnumeration(cameraMap, "PixelFormat", c, true);
    auto grabberWidth = GetGlueFeatureInteger(grabberMap, "Width", g, true);
    auto grabberIncomingWidth = GetGlueFeatureInteger(grabberMap, "IncomingWidth", g, true);
    auto cameraWidth = GetGlueFeatureInteger(cameraMap, "Width", c, true);
    auto grabberHeight = GetGlueFeatureInteger(grabberMap, "Height", g, true);
    auto grabberIncomingHeight = GetGlueFeatureInteger(grabberMap, "IncomingHeight", g, true);
    auto cameraHeight = GetGlueFeatureInteger(cameraMap, "Height", c, true);
    auto grabberScanType = GetGlueFeatureEnumeration(grabberMap, "DeviceScanType", g, true);
    auto cameraScanType = GetGlueFeatureEnumeration(cameraMap, "DeviceScanType", c, true);
    auto grabberTapGeometry = GetGlueFeatureEnumeration(grabberMap, "DeviceTapGeometry", g, true);
    // Both tap geometry names are looked up without a report, because one of them is enough for
    // the choice made below.
    auto cameraTapGeometry = GetGlueFeatureEnumeration(cameraMap, "DeviceTapGeometry", c, false);
    auto cameraClTapGeometry = GetGlueFeatureEnumeration(cameraMap, "ClTapGeometry", c, false);
    auto cameraAcquisitionMode = GetGlueFeatureEnumeration(cameraMap, "AcquisitionMode", c, false);
    auto grabberCameraFormat = GetGlueFeatureEnumeration(grabberMap, "ZNX_CAM_FORMAT", g, true);

    using EnumUpdater = CAutoUpdaterNodeCallback<GenApi::CEnumerationPtr, GenICam::gcstring>;
    using IntUpdater = CAutoUpdaterNodeCallback<GenApi::CIntegerPtr, int64_t>;
    // All three features are needed; if one is missing, the whole coupling is left out. The
    // incoming format is first in the list and therefore written before the grabber's own format.
    if (grabberPixelFormat && grabberIncomingPixelFormat && cameraPixelFormat)
        Register(std::make_unique<EnumUpdater>(
                     cameraPixelFormat,
                     std::vector<GenApi::CEnumerationPtr>{grabberIncomingPixelFormat, grabberPixelFormat},
                     &ConvertPackedPixelFormatName),
                 m_handles);
    // The mapping returns its input, so a camera width of 2048 is written as 2048 to IncomingWidth
    // and then to Width.
    if (grabberWidth && grabberIncomingWidth && cameraWidth)
        Register(std::make_unique<IntUpdater>(
                     cameraWidth, std::vector<GenApi::CIntegerPtr>{grabberIncomingWidth, grabberWidth},
                     [](const int64_t& v) { return v; }),
                 m_handles);
    if (grabberHeight && grabberIncomingHeight && cameraHeight)
        Register(std::make_unique<CAutoUpdaterHeightNodeCallback>(cameraHeight, grabberIncomingHeight,
                                                                  grabberHeight),
                 m_handles);
    // The heights are not tested here. The callback skips empty grabber heights, and it needs the
    // camera height only when the scan type is not line scan.
    if (grabberScanType && cameraScanType)
        Register(std::make_unique<CAutoUpdaterScanTypeNodeCallback>(
                     cameraScanType, grabberScanType, grabberIncomingHeight, grabberHeight, cameraHeight),
                 m_handles);
    // The access mode is checked once, at installation. A grabber feature that is read-only at
    // this moment stays uncoupled even if it becomes writable later.
    if (grabberTapGeometry && grabberTapGeometry->GetAccessMode() == GenApi::RW) {
        // DeviceTapGeometry takes precedence; when the camera has both names, ClTapGeometry is not
        // watched.
        GenApi::CEnumerationPtr watched = cameraTapGeometry ? cameraTapGeometry : cameraClTapGeometry;
        if (watched)
            Register(std::make_unique<CAutoUpdaterTapGeometryNodeCallback>(watched, grabberTapGeometry),
                     m_handles);
    }
    if (grabberCameraFormat && cameraAcquisitionMode)
        Register(
            std::make_unique<CAutoUpdaterInterlacedNodeCallback>(cameraAcquisitionMode, grabberCameraFormat),
            m_handles);

    // These calls must follow the registrations, since invalidating a node only reaches callbacks
    // already registered on it. Missing features are skipped, and a feature without a coupling has
    // no auto-updater to run.
    ApplyOnce(cameraScanType, "ScanType", g);
    ApplyOnce(cameraPixelFormat, "PixelFormat", g);
    ApplyOnce(cameraWidth, "Width", g);
    ApplyOnce(cameraHeight, "Height", g);
    ApplyOnce(cameraTapGeometry, "TapGeometry", g);
    ApplyOnce(cameraClTapGeometry, "ClTapGeometry", g);
    ApplyOnce(cameraAcquisitionMode, "AcquisitionMode", g);
    return true;
}

void CAutoUpdaters::Remove()
{
    for (GenApi::CallbackHandleType handle : m_handles) {
        try {
            // The handle leads back to the node it was registered on, so no list of nodes is kept.
            // The try block sits inside the loop so that one failure does not leave the remaining
            // callbacks registered.
            handle->GetNode()->DeregisterCallback(handle);
        } catch (...) {
            // The camera map ends the callback itself when it goes.
        }
    }
    // Clearing the handles makes a second call harmless: the destructor finds nothing left to
    // deregister after an explicit Remove.
    m_handles.clear();
}
