// The synchronisation of a frame grabber with its camera: glue-feature lookup, the pixel-format
// name mapping and the set of auto-updaters a GenICam feature browser controller holds.
#pragma once

#include <GenApi/GenApi.h>

#include <string>
#include <vector>

// "Mono12Packed" becomes "Mono12p": everything from the first "Packed" on is replaced by "p".
GenICam::gcstring ConvertPackedPixelFormatName(const GenICam::gcstring& name);

// The feature of that name and type, empty when the map has none. With report set, a feature
// that is missing, not implemented or not available is reported (Information, moduleName as source).
GenApi::CEnumerationPtr GetGlueFeatureEnumeration(GenApi::CNodeMapRef nodeMap, const std::string& name,
                                                  const std::string& moduleName, bool report);
GenApi::CIntegerPtr GetGlueFeatureInteger(GenApi::CNodeMapRef nodeMap, const std::string& name,
                                          const std::string& moduleName, bool report);

// The auto-updaters of one grabber and its camera. Install registers them on the camera's
// features and applies each coupling once; the set keeps both node maps and the handles, and its
// destructor deregisters every callback (each returns once no call of it runs), so no
// auto-updater writes into a grabber map after the set is gone.
class CAutoUpdaters {
public:
    CAutoUpdaters();
    ~CAutoUpdaters();
    CAutoUpdaters(const CAutoUpdaters&) = delete;
    CAutoUpdaters& operator=(const CAutoUpdaters&) = delete;

    // Installs once: a second call does nothing and returns false.
    bool Install(GenApi::CNodeMapRef grabberMap, GenApi::CNodeMapRef cameraMap,
                 const std::string& grabberName, const std::string& cameraName);
    bool IsInstalled() const { return m_installed; }
    // Deregisters every auto-updater now (the destructor does it too).
    void Remove();
    size_t Count() const { return m_handles.size(); }

private:
    GenApi::CNodeMapRef m_grabberMap;
    GenApi::CNodeMapRef m_cameraMap;
    std::vector<GenApi::CallbackHandleType> m_handles;
    bool m_installed = false;
};
