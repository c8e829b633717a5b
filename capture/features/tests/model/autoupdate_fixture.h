// Test fixture of the auto-updaters: generated grabber and camera descriptions (one register per
// feature, enumeration values numbered by entry) over logging ports.
#pragma once

#include "feature_fixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace featuretest {

// A feature's position in its list is its identity on the device: Describe, the GlueModule
// constructor, Address and Value all derive the register address from it as 4 * index. For an
// enumeration, min and max stay unused and initial is the index of an entry, so an omitted initial
// selects the first one.
struct GlueFeature {
    std::string name;
    std::vector<std::string> entries; // empty: an integer
    int64_t min = 0, max = 0, initial = 0;
    std::string access = "RW"; // imposed access mode
};

// A description with one register per feature at 4 * its position.
inline std::string Describe(const std::string& model, const std::vector<GlueFeature>& features)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName=")" +
                      model + R"(" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
)";
    for (const GlueFeature& f : features)
        xml += "    <pFeature>" + f.name + "</pFeature>\n";
    xml += "  </Category>\n";
    for (size_t i = 0; i < features.size(); ++i) {
        const GlueFeature& f = features[i];
        const std::string reg = f.name + "Reg";
        // Only the feature node is restricted; its register below stays RW. The default "RW" adds
        // no element.
        const std::string imposed =
            f.access == "RW" ? "" : "<ImposedAccessMode>" + f.access + "</ImposedAccessMode>";
        if (f.entries.empty()) {
            xml += "  <Integer Name=\"" + f.name + "\"><pValue>" + reg + "</pValue><Min>" +
                   std::to_string(f.min) + "</Min><Max>" + std::to_string(f.max) + "</Max>" + imposed +
                   "</Integer>\n";
        } else {
            xml += "  <Enumeration Name=\"" + f.name + "\">";
            // The entry's index becomes its value, which lets GlueModule::Value turn a raw
            // register back into a name: Mono12p in the grabber's PixelFormat is 1.
            for (size_t e = 0; e < f.entries.size(); ++e)
                xml += "<EnumEntry Name=\"" + f.entries[e] + "\"><Value>" + std::to_string(e) +
                       "</Value></EnumEntry>";
            xml += "<pValue>" + reg + "</pValue>" + imposed + "</Enumeration>\n";
        }
        // Each register is four bytes, so a step of 4 keeps neighbours apart: the grabber's Width,
        // at index 2, gets address 8. The constructor stores the initial values by the same
        // formula, and both must change together.
        xml += "  <IntReg Name=\"" + reg + "\"><Address>" + std::to_string(4 * i) +
               "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort>"
               "<Endianess>LittleEndian</Endianess></IntReg>\n";
    }
    xml += "  <Port Name=\"Port\"/>\n</RegisterDescription>\n";
    return xml;
}

// One module: its features, a logging port with their initial values, and the node map.
struct GlueModule {
    std::vector<GlueFeature> features;
    LoggingPort port;
    // Declared after the port, so this reference is destroyed before the port it is connected to.
    GenApi::CNodeMapRef map;
    GlueModule(const std::string& name, std::vector<GlueFeature> list)
        : features(std::move(list)), map(name.c_str())
    {
        // Reads the member, because list has been moved from by now. The registers are filled
        // before the map is connected, so the first read through the map already finds the initial
        // values.
        for (size_t i = 0; i < features.size(); ++i)
            port.Put32(static_cast<int64_t>(4 * i), static_cast<uint32_t>(features[i].initial));
        // Loading comes first, since connecting needs the Port node that the description defines.
        map._LoadXMLFromString(Describe(name, features).c_str());
        map._Connect(&port, "Port");
    }
    int64_t Address(const std::string& name) const
    {
        for (size_t i = 0; i < features.size(); ++i)
            if (features[i].name == name)
                return static_cast<int64_t>(4 * i);
        // No register has this address, as real ones start at 0.
        return -1;
    }
    // The feature's value on the device: the number, or the entry's name.
    std::string Value(const std::string& name) const
    {
        for (size_t i = 0; i < features.size(); ++i)
            if (features[i].name == name) {
                const uint32_t raw = port.Get32(static_cast<int64_t>(4 * i));
                return features[i].entries.empty() ? std::to_string(raw) : features[i].entries.at(raw);
            }
        return "(none)";
    }
    size_t Writes(const std::string& name) const { return port.WritesTo(Address(name)).size(); }
    // Writes through the node map, as a client of the module would, so the description's limits
    // and access mode apply. An enumeration takes the entry's name, an integer its decimal text.
    void Set(const std::string& name, const std::string& value)
    {
        GenApi::INode* node = map._GetNode(name.c_str());
        // Stays empty when the node is not an enumeration, which selects the integer branch.
        GenApi::CEnumerationPtr e(node);
        if (e)
            *e = GenICam::gcstring(value);
        else
            *GenApi::CIntegerPtr(node) = std::stoll(value);
    }
};

inline std::vector<GlueFeature> GrabberFeatures()
{
    return {
        {"PixelFormat", {"Mono8", "Mono12p", "RGB8"}},
        {"IncomingPixelFormat", {"Mono8", "Mono12p", "RGB8"}},
        {"Width", {}, 16, 4096, 640},
        {"IncomingWidth", {}, 16, 4096, 640},
        {"Height", {}, 1, 65536, 480},
        {"IncomingHeight", {}, 1, 65536, 480},
        {"DeviceScanType", {"Areascan", "LineScan"}},
        {"DeviceTapGeometry", {"Geometry_1X", "Geometry_1X2_1Y"}},
        {"ZNX_CAM_FORMAT", {"ZNX_CAM_NON_INTERLACED", "ZNX_CAM_INTERLACED"}},
    };
}

// Some entries with equal numbers are spelled differently from the grabber's, such as Mono12Packed
// against Mono12p, and the ranges differ too: Width reaches 8192 here but 4096 there.
inline std::vector<GlueFeature> CameraFeatures()
{
    return {
        {"PixelFormat", {"Mono8", "Mono12Packed", "RGB8"}},
        {"Width", {}, 16, 8192, 640},
        {"Height", {}, 1, 4096, 480},
        {"DeviceScanType", {"Areascan", "LineScan"}},
        {"DeviceTapGeometry", {"Geometry_1X", "Geometry1X2_1Y"}},
        {"AcquisitionMode", {"Continuous", "Interlaced"}},
    };
}

// Drops or changes one feature of a list.
inline std::vector<GlueFeature> Without(std::vector<GlueFeature> list, const std::string& name)
{
    // Later features move down one register: without PixelFormat, the camera's Width goes from
    // address 4 to 0. An unknown name leaves the list as it was.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const GlueFeature& f) { return f.name == name; }),
               list.end());
    return list;
}
inline std::vector<GlueFeature> WithAccess(std::vector<GlueFeature> list, const std::string& name,
                                           const std::string& access)
{
    for (GlueFeature& f : list)
        if (f.name == name)
            f.access = access;
    return list;
}
inline std::vector<GlueFeature> Renamed(std::vector<GlueFeature> list, const std::string& from,
                                        const std::string& to)
{
    // The position is kept, so the address stays the same while the register's name follows the
    // new feature name.
    for (GlueFeature& f : list)
        if (f.name == from)
            f.name = to;
    return list;
}

} // namespace featuretest
