// The tree fixture producer's scripted module tree: interfaces, devices and data streams that
// tests describe, with every handle it hands out recorded until it is closed. Shared by the fixture
// and the tests, which reach one loaded copy's tree through its FixtureTree entry.
#pragma once

#include "GenTL.h"
#include "fixture_register_access.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fixture {

struct TreeDevice {
    std::string id;
    std::string name;
    std::string tlType = "Custom";
    bool answersCustom = true; // device information 1000
    int32_t custom = 0;
    std::vector<std::string> streams;
    // IFGetDeviceInfo of the display name fails (GC_ERR_IO).
    bool nameFails = false;
    // Which open accesses the device refuses (GC_ERR_ACCESS_DENIED).
    bool refuseControl = false;
    bool refuseReadOnly = false;
    // DevOpenDataStream answers success with a null handle.
    bool nullStream = false;
    // A description of the device module's own, served in place of the tree's (none when empty).
    std::string description;
    // The register-access service behind the device module's registers (none when null).
    std::shared_ptr<RegisterSpaces> registerSpaces;
};

struct TreeInterface {
    std::string id;
    std::string name;
    bool answersCustom = true; // interface information 1000
    int32_t custom = 0;
    // TLGetInterfaceInfo of the display name fails (GC_ERR_IO).
    bool nameFails = false;
    std::vector<TreeDevice> devices;
    // TLOpenInterface answers success with a null handle.
    bool nullHandle = false;
    // IFOpenDevice answers success with a null handle.
    bool nullDevice = false;
};

enum TreeKind { kTreeSystem, kTreeInterface, kTreeDevice, kTreeStream, kTreeKinds };

struct TreeNode {
    TreeKind kind;
    std::string interfaceId;
    std::string deviceId;
};

struct Tree {
    std::mutex mutex;
    // What tests script (under the mutex).
    std::string version = "1.3.2.0";
    std::string vendor = "Varnholt";
    std::vector<TreeInterface> interfaces;
    bool interfacesChanged = false; // the next TLUpdateInterfaceList reports a change
    bool devicesChanged = false;    // the next IFUpdateDeviceList reports a change
    // A description every opened module serves on its port (none when empty).
    std::string description;
    // Data streams: payload answers, the awaiting count and the underruns.
    bool definesPayload = true;
    uint64_t payloadSize = 4096;
    size_t awaitDelivery = 0;
    uint64_t underruns = 0;
    // DevGetDataStreamID fails (GC_ERR_INVALID_INDEX) once this many calls have succeeded; -1 never.
    int streamIdCallsLeft = -1;
    // Called (under the tree's lock) when IFOpenDevice is asked to open a device.
    std::function<void()> onOpenDevice;
    // Called (without the tree's lock) when DevGetNumDataStreams is asked, before it answers.
    std::function<void()> onStreamCount;
    // Called (without the tree's lock) when a list update is asked, before it answers: a hook that
    // blocks makes a producer that does not answer.
    std::function<void()> onUpdateInterfaceList, onUpdateDeviceList;
    // Called (without the tree's lock) when GCInitLib or TLOpen is asked, before it answers.
    std::function<void()> onInitLib, onOpenSystem;
    // Called (without the tree's lock) as every call of the tree's modules begins, GCInitLib and the
    // closes included: a hook that sleeps makes a producer slow in each call.
    std::function<void()> onEveryCall;
    // Counts answered in place of the tree's (none while 0); identifiers and names of the indexes
    // beyond the tree's repeat its entries, so that every entry counted can be read.
    uint32_t claimedInterfaces = 0, claimedDevices = 0, claimedStreams = 0;
    // A camera of its own behind every opened device (none while its description is empty: the device
    // module's port is then the remote one). DevGetPort makes its port module, which serves the
    // description and starts with the 32-bit little-endian register values given; the device module
    // starts with deviceValues. The port goes when its device is closed.
    std::string remoteDescription;
    // The file name of the camera's local URL; a name ending in ".zip" makes the bytes count as
    // zipped, so remoteDescription then holds the zip archive itself.
    std::string remoteDescriptionFile = "Camera.xml";
    std::map<uint64_t, uint32_t> remoteValues, deviceValues;
    std::map<void*, void*> remotePorts; // device handle -> its camera's port module

    // What the fixture records.
    std::map<void*, TreeNode> live; // open handles
    int opened[kTreeKinds] = {};
    int closed[kTreeKinds] = {};
    int badCloses = 0;  // closes of a handle that is not open (a second close, say)
    int nullCloses = 0; // closes of a null handle
    int tlOpens = 0;
    int dsGetInfoCalls = 0;
    std::vector<int32_t> openFlags; // the access flags of every IFOpenDevice
    std::vector<std::string> streamIdQueries;

    int Live(TreeKind kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& entry : live)
            n += entry.second.kind == kind;
        return n;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        version = "1.3.2.0";
        vendor = "Varnholt";
        interfaces.clear();
        interfacesChanged = devicesChanged = false;
        description.clear();
        definesPayload = true;
        payloadSize = 4096;
        awaitDelivery = 0;
        underruns = 0;
        streamIdCallsLeft = -1;
        onOpenDevice = nullptr;
        onStreamCount = nullptr;
        onUpdateInterfaceList = onUpdateDeviceList = nullptr;
        onInitLib = onOpenSystem = nullptr;
        onEveryCall = nullptr;
        claimedInterfaces = claimedDevices = claimedStreams = 0;
        remoteDescription.clear();
        remoteDescriptionFile = "Camera.xml";
        remoteValues.clear();
        deviceValues.clear();
        remotePorts.clear();
        live.clear();
        for (int k = 0; k < kTreeKinds; ++k)
            opened[k] = closed[k] = 0;
        badCloses = nullCloses = tlOpens = dsGetInfoCalls = 0;
        openFlags.clear();
        streamIdQueries.clear();
    }
};

// Runs the tree's onInitLib hook (GCInitLib is the fixture producer's own).
void RunInitLibHook();

} // namespace fixture

// The tree fixture's test-only entry.
extern "C" fixture::Tree* FixtureTree();
using FixtureTreeFn = fixture::Tree* (*)();
