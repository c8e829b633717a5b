// The tree fixture producer's system, interface, device and data-stream functions over the scripted
// tree. Every handle is a module of the fixture's port, event and buffer parts; closing one removes it.
#include "fixture_tree.h"
#include "fixture_answer.h"
#include "fixture_functions.h"
#include "fixture_modules.h"

#include <cstring>

using namespace GenTL;

namespace {

// The one tree of this loaded library, built on the first call. C++ guarantees that two threads
// calling at once still get a single instance, and FixtureTree hands tests this same object.
fixture::Tree& tree()
{
    static fixture::Tree instance;
    return instance;
}

using fixture::AnswerText;
using fixture::AnswerValue;

// Returns a pointer into t.interfaces, so the caller must hold the tree's mutex and use the
// pointer only while that vector stays as it is. The first match wins when two interfaces share an
// id.
fixture::TreeInterface* FindInterface(fixture::Tree& t, const std::string& id)
{
    for (auto& i : t.interfaces)
        if (i.id == id)
            return &i;
    return nullptr;
}

// Device ids need to be unique only within their interface. Open nodes keep ids rather than
// pointers, so each call looks the device up again, and null also means that the interface itself
// is no longer in the tree.
fixture::TreeDevice* FindDevice(fixture::Tree& t, const std::string& interfaceId, const std::string& id)
{
    fixture::TreeInterface* iface = FindInterface(t, interfaceId);
    if (!iface)
        return nullptr;
    for (auto& d : iface->devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

// The open node behind a handle of the kind, else null.
const fixture::TreeNode* Node(fixture::Tree& t, void* handle, fixture::TreeKind kind)
{
    // A handle of another kind counts as absent, so a device handle given to a stream function is
    // refused like an unknown one. The lookup uses find because operator[] would add the unknown
    // handle to the live ones.
    auto it = t.live.find(handle);
    return it == t.live.end() || it->second.kind != kind ? nullptr : &it->second;
}

// A new module handle for the node (under the tree's lock; the modules' lock comes second). A
// description of the module's own replaces the tree's.
void* Open(fixture::Tree& t, fixture::TreeNode node, const std::string& name,
           const std::string& ownDescription = std::string())
{
    fixture::Module* module = FixtureModules()->AddModule(name);
    const std::string& description = ownDescription.empty() ? t.description : ownDescription;
    // With neither a description of its own nor one in the tree, the module gets no XML at all.
    if (!description.empty())
        FixtureModules()->PutLocalXml(module, "Module.xml", description);
    // This count only goes up, and Close counts separately in closed. Tests can therefore compare
    // the two per kind, besides asking Live what is still open.
    ++t.opened[node.kind];
    // The module's address is the handle the caller receives, so the same pointer finds the node
    // here and the module in the fixture's module part.
    t.live[module] = std::move(node);
    return module;
}

// The 32-bit little-endian register values a module starts with.
void PutValues(void* module, const std::map<uint64_t, uint32_t>& values)
{
    // Lowest byte first: 0x11223344 at 0x10 puts 0x44 at 0x10, 0x33 at 0x11, 0x22 at 0x12 and 0x11
    // at 0x13. The register space is not enlarged, so bytes that would fall past its end are
    // dropped.
    FixtureModules()->Edit(static_cast<fixture::Module*>(module), [&](fixture::Module& m) {
        for (const auto& value : values)
            for (uint64_t i = 0; i < 4 && value.first + i < m.registers.size(); ++i)
                m.registers[value.first + i] = static_cast<uint8_t>(value.second >> (8 * i));
    });
}

// Writing the device module's command register carries out a register access on the spaces.
void ServeRegisterAccess(void* device, std::shared_ptr<fixture::RegisterSpaces> spaces)
{
    FixtureModules()->Edit(static_cast<fixture::Module*>(device), [&](fixture::Module& module) {
        // The callback holds its own shared_ptr, so the spaces outlive a Reset of the tree for as
        // long as the module keeps the callback.
        module.afterWrite = [spaces](fixture::Module& written, uint64_t address, size_t size) {
            // Only a four-byte write starting exactly at the command register runs a command. A
            // block write from 0x100 that also covers 0x108 does not, so address, length and any
            // data to be written must be in place before the command is written by itself.
            if (address == fixture::kRegisterCommandReg && size == 4)
                fixture::RunRegisterCommand(*spaces, written.registers);
        };
    });
}

// Declared ahead because Close and OnNode call it before its definition. It takes a pointer to
// member, not the function itself, so that the hook is read from the tree under the lock.
void RunHook(std::function<void()> fixture::Tree::*hook);

// Shared by the four close functions. It removes this handle alone: closing an interface leaves
// its open devices and streams in the live map, where Live goes on counting them.
GC_ERROR Close(FunctionId call, void* handle, fixture::TreeKind kind)
{
    RunHook(&fixture::Tree::onEveryCall);
    // A scripted failure returns before anything is recorded, so the handle stays open, no count
    // changes, and a later close of it can still succeed.
    if (const GC_ERROR scripted = FixtureAnswer(call))
        return scripted;
    fixture::Tree& t = tree();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!handle) {
        ++t.nullCloses;
        return GC_ERR_INVALID_HANDLE;
    }
    // Covers a second close, an unknown handle and a handle of the wrong kind. In the last case
    // the module stays open: DSClose on a device handle raises badCloses and leaves the device
    // live.
    if (!Node(t, handle, kind)) {
        ++t.badCloses;
        return GC_ERR_INVALID_HANDLE;
    }
    t.live.erase(handle);
    ++t.closed[kind];
    FixtureModules()->RemoveModule(handle);
    // Only device handles are keys here, so for the other kinds the lookup finds nothing. The
    // entry has to go together with the camera module: if a later device module got the same
    // address, DevGetPort would find the old entry and return a removed port.
    auto camera = t.remotePorts.find(handle); // a device's camera goes with it
    if (camera != t.remotePorts.end()) {
        FixtureModules()->RemoveModule(camera->second);
        t.remotePorts.erase(camera);
    }
    return GC_ERR_SUCCESS;
}

// The frame of a call on an open node: scripted answer first, then the node under the tree's lock.
template <class Body> GC_ERROR OnNode(FunctionId call, void* handle, fixture::TreeKind kind, Body&& body)
{
    // The hook runs before the lock is taken, so it may block or use the tree itself. The scripted
    // answer comes next and wins over the handle check, so a scripted error is returned even for a
    // handle that is not open.
    RunHook(&fixture::Tree::onEveryCall);
    if (const GC_ERROR scripted = FixtureAnswer(call))
        return scripted;
    fixture::Tree& t = tree();
    // Held until the body returns. The mutex is not recursive, so a body must not call RunHook,
    // Live or Reset, which lock it again. Code that needs the modules' lock as well takes it
    // second, inside this one.
    std::lock_guard<std::mutex> lock(t.mutex);
    const fixture::TreeNode* node = Node(t, handle, kind);
    if (!node)
        return GC_ERR_INVALID_HANDLE;
    return body(t, *node);
}

// Runs a test's hook without the tree's lock (it may block, as a producer that does not answer).
void RunHook(std::function<void()> fixture::Tree::*hook)
{
    // The copy keeps the hook and what it captured alive while it runs, even if a test replaces
    // the hook or resets the tree meanwhile.
    std::function<void()> copy;
    {
        std::lock_guard<std::mutex> lock(tree().mutex);
        copy = tree().*hook;
    }
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (copy)
        copy();
}

// Takes the modules' lock while DSGetInfo already holds the tree's, the same order as in Open.
// Taking them the other way round elsewhere could deadlock.
size_t CountBuffers(void* stream, bool queuedOnly)
{
    fixture::Modules& m = *FixtureModules();
    std::lock_guard<std::mutex> lock(m.mutex);
    size_t n = 0;
    // Each comparison adds 0 or 1. With three buffers on this stream, one of them queued, the
    // result is 3, or 1 when queuedOnly is set; buffers of other streams add nothing.
    for (const auto& b : m.buffers)
        n += b.second->stream == stream && (!queuedOnly || b.second->queued);
    return n;
}

} // namespace

// Each hook is read from the tree just before it runs, so onEveryCall can still set or clear the
// onInitLib that follows.
void fixture::RunInitLibHook()
{
    RunHook(&fixture::Tree::onEveryCall);
    RunHook(&fixture::Tree::onInitLib);
}

// C linkage and default visibility keep the plain name in the library's exported symbols, so a
// test that loads the library at run time can look it up and call it as a FixtureTreeFn. The
// pointer is good only while that library stays loaded.
extern "C" __attribute__((visibility("default"))) fixture::Tree* FixtureTree()
{
    return &tree();
}

namespace GenTL {

// There is no handle to check yet, so this repeats the order of OnNode by hand: hooks, scripted
// answer, then the lock. Every successful call makes a new system module, even while another is
// open.
GC_API TLOpen(TL_HANDLE* phTL)
{
    RunHook(&fixture::Tree::onEveryCall);
    RunHook(&fixture::Tree::onOpenSystem);
    if (const GC_ERROR status = FixtureAnswer(kTLOpen))
        return status;
    if (!phTL)
        return GC_ERR_INVALID_PARAMETER;
    fixture::Tree& t = tree();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Reached only when the open goes through, so scripted failures and null pointers are not in
    // this count.
    ++t.tlOpens;
    *phTL = Open(t, {fixture::kTreeSystem, {}, {}}, "System");
    return GC_ERR_SUCCESS;
}

GC_API TLClose(TL_HANDLE hTL)
{
    return Close(kTLClose, hTL, fixture::kTreeSystem);
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return OnNode(kTLGetInfo, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      switch (iInfoCmd) {
                      case TL_INFO_VERSION:
                          return AnswerText(t.version, piType, pBuffer, piSize);
                      case TL_INFO_VENDOR:
                          return AnswerText(t.vendor, piType, pBuffer, piSize);
                      default:
                          return GC_ERR_NOT_AVAILABLE;
                      }
                  });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t)
{
    // Runs ahead of OnNode, hence before onEveryCall, the scripted answer and the handle check. It
    // is therefore called even when the update then fails.
    RunHook(&fixture::Tree::onUpdateInterfaceList);
    return OnNode(kTLUpdateInterfaceList, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      // The change is reported once: after a test sets interfacesChanged, the
                      // first update answers 1 and the next 0. The flag is cleared even when the
                      // caller passes no pbChanged, but a scripted error leaves it set.
                      if (pbChanged)
                          *pbChanged = t.interfacesChanged ? 1 : 0;
                      t.interfacesChanged = false;
                      return GC_ERR_SUCCESS;
                  });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return OnNode(kTLGetNumInterfaces, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      // A nonzero claim replaces the real count: two interfaces with a claim of 5
                      // answer 5, and a claim of 0 answers 2.
                      if (!piNumIfaces)
                          return GC_ERR_INVALID_PARAMETER;
                      *piNumIfaces = t.claimedInterfaces ? t.claimedInterfaces
                                                         : static_cast<uint32_t>(t.interfaces.size());
                      return GC_ERR_SUCCESS;
                  });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    return OnNode(kTLGetInterfaceID, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      // The index limit is the larger of the real and the claimed count. With two
                      // interfaces and a claim of 5, index 4 gives entry 4 % 2 = 0 and index 5 is
                      // refused. The empty test comes first because the modulo below would
                      // otherwise divide by zero.
                      if (t.interfaces.empty() ||
                          (iIndex >= t.interfaces.size() && iIndex >= t.claimedInterfaces))
                          return GC_ERR_INVALID_INDEX;
                      return AnswerText(t.interfaces[iIndex % t.interfaces.size()].id, nullptr, sID, piSize);
                  });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return OnNode(kTLGetInterfaceInfo, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      // A null id is caught here because building a std::string from a null
                      // pointer is undefined. The other functions that take an id guard against it
                      // too.
                      fixture::TreeInterface* iface = sIfaceID ? FindInterface(t, sIfaceID) : nullptr;
                      if (!iface)
                          return GC_ERR_INVALID_ID;
                      if (iInfoCmd == INTERFACE_INFO_DISPLAYNAME)
                          return iface->nameFails ? GC_ERR_IO
                                                  : AnswerText(iface->name, piType, pBuffer, piSize);
                      // With answersCustom off, the query falls through to the answer for an
                      // unknown command.
                      if (iInfoCmd == INTERFACE_INFO_CUSTOM_ID && iface->answersCustom)
                          return AnswerValue(iface->custom, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
                      return GC_ERR_NOT_AVAILABLE;
                  });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    return OnNode(kTLOpenInterface, hTL, fixture::kTreeSystem,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      fixture::TreeInterface* iface = sIfaceID ? FindInterface(t, sIfaceID) : nullptr;
                      // An unknown id and a null output pointer give the same error. When
                      // nullHandle is set, Open is not called, so the success leaves no live entry
                      // and no opened count; closing that null handle shows up in nullCloses.
                      if (!iface || !phIface)
                          return GC_ERR_INVALID_ID;
                      *phIface = iface->nullHandle
                                     ? nullptr
                                     : Open(t, {fixture::kTreeInterface, iface->id, {}}, iface->name);
                      return GC_ERR_SUCCESS;
                  });
}

GC_API IFClose(IF_HANDLE hIface)
{
    return Close(kIFClose, hIface, fixture::kTreeInterface);
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
{
    // No information is offered on an open interface, but the hook, the scripted answer and the
    // handle check still apply.
    return OnNode(kIFGetInfo, hIface, fixture::kTreeInterface,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR { return GC_ERR_NOT_AVAILABLE; });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t)
{
    // As with the interface list, this runs before the handle is checked.
    RunHook(&fixture::Tree::onUpdateDeviceList);
    return OnNode(kIFUpdateDeviceList, hIface, fixture::kTreeInterface,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      if (pbChanged)
                          *pbChanged = t.devicesChanged ? 1 : 0;
                      // One flag serves the whole tree, so with two interfaces open, the first
                      // update on either takes the report and the other then sees no change.
                      t.devicesChanged = false;
                      return GC_ERR_SUCCESS;
                  });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return OnNode(kIFGetNumDevices, hIface, fixture::kTreeInterface,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      // The interface is found again by the id stored when it was opened. If a
                      // test has since taken it out of the tree, the call fails although the
                      // handle is still open.
                      fixture::TreeInterface* iface = FindInterface(t, node.interfaceId);
                      if (!iface || !piNumDevices)
                          return GC_ERR_INVALID_PARAMETER;
                      *piNumDevices =
                          t.claimedDevices ? t.claimedDevices : static_cast<uint32_t>(iface->devices.size());
                      return GC_ERR_SUCCESS;
                  });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    return OnNode(kIFGetDeviceID, hIface, fixture::kTreeInterface,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      fixture::TreeInterface* iface = FindInterface(t, node.interfaceId);
                      // Same wrap as for interfaces: three devices with a claim of 7 give entry 6
                      // % 3 = 0 for index 6 and refuse index 7. The claim holds for every
                      // interface that has at least one device.
                      if (!iface || iface->devices.empty() ||
                          (iIndex >= iface->devices.size() && iIndex >= t.claimedDevices))
                          return GC_ERR_INVALID_INDEX;
                      return AnswerText(iface->devices[iIndex % iface->devices.size()].id, nullptr,
                                        sIDeviceID, piSize);
                  });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return OnNode(
        kIFGetDeviceInfo, hIface, fixture::kTreeInterface,
        [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
            // Answers from the scripted tree by id, so the device need not be open.
            fixture::TreeDevice* device = sDeviceID ? FindDevice(t, node.interfaceId, sDeviceID) : nullptr;
            if (!device)
                return GC_ERR_INVALID_ID;
            switch (iInfoCmd) {
            case DEVICE_INFO_DISPLAYNAME:
                return device->nameFails ? GC_ERR_IO : AnswerText(device->name, piType, pBuffer, piSize);
            case DEVICE_INFO_TLTYPE:
                return AnswerText(device->tlType, piType, pBuffer, piSize);
            case DEVICE_INFO_CUSTOM_ID:
                if (device->answersCustom)
                    return AnswerValue(device->custom, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
                return GC_ERR_NOT_AVAILABLE;
            default:
                return GC_ERR_NOT_AVAILABLE;
            }
        });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag,
                    DEV_HANDLE* phDevice)
{
    return OnNode(kIFOpenDevice, hIface, fixture::kTreeInterface,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      fixture::TreeDevice* device =
                          sDeviceID ? FindDevice(t, node.interfaceId, sDeviceID) : nullptr;
                      if (!device || !phDevice)
                          return GC_ERR_INVALID_ID;
                      // Recorded before the refusal below, so a test also sees the flags of
                      // refused attempts. Calls with an unknown id or a null output pointer are
                      // not recorded.
                      t.openFlags.push_back(iOpenFlag);
                      // The hook runs with the mutex held, so calling Live, Reset or another
                      // function of this tree from it would deadlock. It must also leave
                      // t.interfaces in place: device points into it, and the interface is looked
                      // up again below without a null check.
                      if (t.onOpenDevice)
                          t.onOpenDevice();
                      // Each switch refuses exactly one access flag. With both set, an open with
                      // any other flag still goes through.
                      if ((iOpenFlag == DEVICE_ACCESS_CONTROL && device->refuseControl) ||
                          (iOpenFlag == DEVICE_ACCESS_READONLY && device->refuseReadOnly))
                          return GC_ERR_ACCESS_DENIED;
                      const std::string interfaceId = node.interfaceId; // the node moves when the map grows
                      *phDevice = FindInterface(t, interfaceId)->nullDevice
                                      ? nullptr
                                      : Open(t, {fixture::kTreeDevice, interfaceId, device->id}, device->name,
                                             device->description);
                      // A null handle has no module behind it, so the starting values and the
                      // transport layer are set only for a real one.
                      if (*phDevice) {
                          PutValues(*phDevice, t.deviceValues);
                          // The device module's port reports the device's transport layer.
                          FixtureModules()->Edit(static_cast<fixture::Module*>(*phDevice),
                                                 [&](fixture::Module& m) { m.tlType = device->tlType; });
                      }
                      // Every open of this device shares one set of spaces. Two open handles see
                      // the same camera and grabber bytes and the same command log, while each
                      // module keeps its own address, length and data registers.
                      if (*phDevice && device->registerSpaces)
                          ServeRegisterAccess(*phDevice, device->registerSpaces);
                      return GC_ERR_SUCCESS;
                  });
}

GC_API DevClose(DEV_HANDLE hDevice)
{
    return Close(kDevClose, hDevice, fixture::kTreeDevice);
}

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    return OnNode(kDevGetPort, hDevice, fixture::kTreeDevice,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      if (!phRemoteDevice)
                          return GC_ERR_INVALID_PARAMETER;
                      if (t.remoteDescription.empty()) {
                          *phRemoteDevice = hDevice; // the camera's registers are the device module's own
                          return GC_ERR_SUCCESS;
                      }
                      // The first call for a device creates a null entry, which is filled just
                      // below; later calls return the same port.
                      void*& camera = t.remotePorts[hDevice];
                      if (!camera) {
                          // The camera module is not entered in live or opened, so it never shows
                          // in the handle counts. It is removed when its device is closed.
                          camera = FixtureModules()->AddModule("Camera");
                          FixtureModules()->PutLocalXml(static_cast<fixture::Module*>(camera),
                                                        t.remoteDescriptionFile, t.remoteDescription);
                          // Applied only when the port is made, so changing remoteValues after the
                          // first DevGetPort does not reach this camera.
                          PutValues(camera, t.remoteValues);
                      }
                      *phRemoteDevice = camera;
                      return GC_ERR_SUCCESS;
                  });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                  size_t* piSize)
{
    return OnNode(kDevGetInfo, hDevice, fixture::kTreeDevice,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR {
                      if (iInfoCmd != DEVICE_INFO_ACCESS_STATUS)
                          return GC_ERR_NOT_AVAILABLE;
                      // The same status is given for every open device, whatever access flag it
                      // was opened with.
                      return AnswerValue(int32_t(DEVICE_ACCESS_STATUS_OPEN_READWRITE), INFO_DATATYPE_INT32,
                                         piType, pBuffer, piSize);
                  });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    // Copied under the lock and called after its release, as RunHook does. The hook can therefore
    // lock the tree and change the device's streams, and the count below already includes that
    // change.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(tree().mutex);
        hook = tree().onStreamCount;
    }
    if (hook)
        hook();
    return OnNode(kDevGetNumDataStreams, hDevice, fixture::kTreeDevice,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      // An open device that a test has removed from the tree is reported as an
                      // invalid parameter, not as an invalid handle.
                      fixture::TreeDevice* device = FindDevice(t, node.interfaceId, node.deviceId);
                      if (!device || !piNumDataStreams)
                          return GC_ERR_INVALID_PARAMETER;
                      *piNumDataStreams =
                          t.claimedStreams ? t.claimedStreams : static_cast<uint32_t>(device->streams.size());
                      return GC_ERR_SUCCESS;
                  });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
    return OnNode(kDevGetDataStreamID, hDevice, fixture::kTreeDevice,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      fixture::TreeDevice* device = FindDevice(t, node.interfaceId, node.deviceId);
                      if (!device || device->streams.empty() ||
                          (iIndex >= device->streams.size() && iIndex >= t.claimedStreams))
                          return GC_ERR_INVALID_INDEX;
                      // Checked after the index, so an index out of range does not use up a call.
                      // With 2 left, two calls get through and the third fails; -1 passes both
                      // tests and is never lowered.
                      if (t.streamIdCallsLeft == 0)
                          return GC_ERR_INVALID_INDEX;
                      // Every call that gets this far counts, so a caller that asks first for the
                      // size and then for the text uses up two.
                      if (t.streamIdCallsLeft > 0)
                          --t.streamIdCallsLeft;
                      const std::string& id = device->streams[iIndex % device->streams.size()];
                      if (t.claimedStreams == 0) // a lying count is not recorded call by call
                          t.streamIdQueries.push_back(id);
                      return AnswerText(id, nullptr, sDataStreamID, piSize);
                  });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
    return OnNode(kDevOpenDataStream, hDevice, fixture::kTreeDevice,
                  [&](fixture::Tree& t, const fixture::TreeNode& node) -> GC_ERROR {
                      // The stream id only names the new module and is not looked up in
                      // device->streams. The node stores the interface and device ids it was
                      // opened under.
                      fixture::TreeDevice* device = FindDevice(t, node.interfaceId, node.deviceId);
                      if (!device || !sDataStreamID || !phDataStream)
                          return GC_ERR_INVALID_ID;
                      const fixture::TreeNode copy = node; // the node moves when the map grows
                      *phDataStream = device->nullStream
                                          ? nullptr
                                          : Open(t, {fixture::kTreeStream, copy.interfaceId, copy.deviceId},
                                                 sDataStreamID);
                      return GC_ERR_SUCCESS;
                  });
}

GC_API DSClose(DS_HANDLE hDataStream)
{
    return Close(kDSClose, hDataStream, fixture::kTreeStream);
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE)
{
    // Accepts the flush without touching any buffer, so the queued count that DSGetInfo reports
    // stays as it was.
    return OnNode(kDSFlushQueue, hDataStream, fixture::kTreeStream,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR { return GC_ERR_SUCCESS; });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS, uint64_t)
{
    // The tree keeps no acquisition state, so a second start, or a stop without a start, succeeds
    // as well.
    return OnNode(kDSStartAcquisition, hDataStream, fixture::kTreeStream,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR { return GC_ERR_SUCCESS; });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS)
{
    return OnNode(kDSStopAcquisition, hDataStream, fixture::kTreeStream,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR { return GC_ERR_SUCCESS; });
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize)
{
    return OnNode(kDSGetInfo, hDataStream, fixture::kTreeStream,
                  [&](fixture::Tree& t, const fixture::TreeNode&) -> GC_ERROR {
                      // Counts each query on an open stream, including commands answered as not
                      // available, but not those that a scripted error ends earlier.
                      ++t.dsGetInfoCalls;
                      switch (iInfoCmd) {
                      case STREAM_INFO_NUM_ANNOUNCED:
                          // Announced and queued counts come from the buffers that exist at this
                          // moment, whereas the awaiting and underrun figures below are whatever
                          // the test scripted.
                          return AnswerValue(CountBuffers(hDataStream, false), INFO_DATATYPE_SIZET, piType,
                                             pBuffer, piSize);
                      case STREAM_INFO_NUM_QUEUED:
                          return AnswerValue(CountBuffers(hDataStream, true), INFO_DATATYPE_SIZET, piType,
                                             pBuffer, piSize);
                      case STREAM_INFO_NUM_AWAIT_DELIVERY:
                          return AnswerValue(t.awaitDelivery, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
                      case STREAM_INFO_NUM_UNDERRUN:
                          return AnswerValue(t.underruns, INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
                      case STREAM_INFO_DEFINES_PAYLOADSIZE:
                          // Converted to bool8_t so that the value has the type named beside it;
                          // the payload size below is cast to size_t for the same reason.
                          return AnswerValue(bool8_t(t.definesPayload ? 1 : 0), INFO_DATATYPE_BOOL8, piType,
                                             pBuffer, piSize);
                      case STREAM_INFO_PAYLOAD_SIZE:
                          return AnswerValue(static_cast<size_t>(t.payloadSize), INFO_DATATYPE_SIZET, piType,
                                             pBuffer, piSize);
                      default:
                          return GC_ERR_NOT_AVAILABLE;
                      }
                  });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t, BUFFER_HANDLE*)
{
    return OnNode(kDSGetBufferID, hDataStream, fixture::kTreeStream,
                  [&](fixture::Tree&, const fixture::TreeNode&) -> GC_ERROR { return GC_ERR_NOT_AVAILABLE; });
}

} // namespace GenTL
