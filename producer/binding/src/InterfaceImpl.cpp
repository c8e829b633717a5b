// CInterfaceImpl: refusal of boards with a status text; Camera Link camera discovery.
#include "InterfaceImpl.h"

#include "BoardChannelPresence.h"
#include "ClPortId.h"
#include "ClProtocolMap.h"
#include "ProducerSettings.h"
#include "TLErrors.h"
#include "ZnxUtility.h"

#include "CLProtocol/CLProtocol.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

CInterfaceImpl::CInterfaceImpl(std::shared_ptr<CInterfaceInfo> info) : m_info(std::move(info))
{
    const std::string status = m_info->GetStatusText();
    if (!status.empty())
        TL_THROW(accessdenied_error, "CInterfaceImpl::CInterfaceImpl", status);
}

namespace {

constexpr const char* kUnknownCamera = "Unknown#Unknown#Unknown Vendor#Unknown#Unknown Model#Unknown#Unknown";
constexpr uint32_t kProbeTimeoutMs = 500;
constexpr uint32_t kReadWrite = 1;
constexpr uint32_t kReadOnly = 2;

// The cameras that answered a probe, by port, while their ports are present. A probe fails also
// when the camera is busy (its port in use by an open of it or of another camera's, or its board
// opening): such a camera keeps its name, so that a listing does not rename it and devices created
// from the previous listing still find it.
class AnsweredCameras {
public:
    std::string Find(const std::string& portId) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_cameras.find(portId);
        return it == m_cameras.end() ? std::string() : it->second;
    }
    void Remember(const std::string& portId, const std::string& camera)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameras[portId] = camera;
    }
    // Forgets the cameras of the board's ports that are no longer present.
    void KeepPresent(uint32_t boardValue, const std::vector<std::string>& present)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_cameras.begin(); it != m_cameras.end();) {
            const CClPortId port(it->first);
            const bool ofBoard = port.GetBoardNumber() >= 1 && port.GetBoardNumber() <= 7 &&
                                 CZnxUtility::ZnxBoardIntToEnumValue(port.GetBoardNumber()) == boardValue;
            if (ofBoard && std::find(present.begin(), present.end(), it->first) == present.end())
                it = m_cameras.erase(it);
            else
                ++it;
        }
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_cameras;
};

AnsweredCameras& Answered()
{
    static AnsweredCameras cameras;
    return cameras;
}

// The device identifier of the camera on the port, or empty when no template is mapped to the
// port or no camera answers the probe (nor ever answered it while the port was present).
std::string ProbePort(const std::string& portId, const ClProtocolMap& map,
                      const GenICam::gcstring_vector& templates)
{
    const std::string mapped = LookupClProtocolMap(map, portId).value_or("");
    if (mapped.empty())
        return {};
    for (const GenICam::gcstring& candidate : templates) {
        if (candidate.str().find(mapped) == std::string::npos)
            continue;
        std::string camera;
        try {
            camera = CLProtocol::CCLPort::ProbeDevice(portId.c_str(), candidate, kProbeTimeoutMs).str();
        } catch (const CLProtocol::CLErrException&) {
        }
        // A camera that answered before, for this template, and is silent now is busy.
        if (camera.empty()) {
            const std::string before = Answered().Find(portId);
            CLProtocol::CDeviceID previous, wanted;
            if (!before.empty() && previous.FromString(before.c_str()) && wanted.FromString(candidate) &&
                wanted.Matches(previous))
                return before;
            return {};
        }
        Answered().Remember(portId, camera);
        return camera;
    }
    return {};
}

} // namespace

void CInterfaceImpl::UpdateDeviceList(std::list<std::shared_ptr<CDeviceInfo>>& devices,
                                      const std::list<std::shared_ptr<CDeviceInfo>>& known)
{
    if (m_info->GetTLType() != "CL")
        return;
    GenICam::gcstring_vector portIds;
    CLProtocol::CCLPort::GetPortIDs(portIds);
    std::vector<std::string> ours;    // ports of this board to probe
    std::vector<std::string> present; // and those of its open devices
    for (const GenICam::gcstring& text : portIds) {
        const std::string id = text.str();
        if (id.find("Varnholt") == std::string::npos)
            continue;
        const auto open =
            std::find_if(known.begin(), known.end(),
                         [&](const std::shared_ptr<CDeviceInfo>& d) { return d->GetPortID() == id; });
        if (open != known.end()) {
            devices.push_back(*open);
            present.push_back(id);
            continue;
        }
        const CClPortId port(id);
        // A board outside 1 to 7 has no interface: its port is nobody's, and the others still count.
        if (port.GetBoardNumber() < 1 || port.GetBoardNumber() > 7)
            continue;
        if (IsBoardChannelPresent(port.GetBoardNumber(), port.GetChannelNumber() - 1) &&
            CZnxUtility::ZnxBoardIntToEnumValue(port.GetBoardNumber()) == m_info->GetBoardValue())
            ours.push_back(id);
    }
    present.insert(present.end(), ours.begin(), ours.end());
    Answered().KeepPresent(m_info->GetBoardValue(), present);
    if (ours.empty())
        return;
    GenICam::gcstring_vector templates;
    CLProtocol::CCLPort::GetDeviceIDTemplates(templates);
    if (templates.empty())
        return;
    const ClProtocolMap map = ReadClProtocolMap(Settings().clProtocolMap);

    for (const std::string& id : ours) {
        std::string camera = ProbePort(id, map, templates);
        const bool identified = !camera.empty();
        if (!identified)
            camera = kUnknownCamera;

        const CClPortId port(id);
        uint32_t access = kReadWrite;
        uint32_t boardValue = 0;
        uint32_t channelValue = 0;
        try {
            boardValue = CZnxUtility::ZnxBoardIntToEnumValue(port.GetBoardNumber());
            channelValue = CZnxUtility::ZnxChannelIntToEnumValue(port.GetChannelNumber());
        } catch (const unknown_error&) {
            access = kReadOnly;
        }

        CLProtocol::CDeviceID parsed;
        parsed.FromString(camera.c_str());
        // A channel value that did not convert leaves the port's own channel number in the text.
        const uint32_t channelNumber =
            channelValue != 0 ? CZnxUtility::ZnxChannelEnumValueToInt(channelValue) : port.GetChannelNumber();
        const std::string channelText = "Channel #" + std::to_string(channelNumber);
        const std::string manufacturer = parsed.GetCameraManufacturer().str();
        const std::string model = parsed.GetCameraModel().str();
        const std::string displayName = identified ? manufacturer + " " + model + " (" + channelText + ")"
                                                   : "Unknown Device (" + channelText + ")";
        const std::string deviceId = identified ? model + " (" + channelText + ")" : channelText;
        devices.push_back(std::make_shared<CDeviceInfo>(deviceId, displayName, manufacturer, model, "CL",
                                                        access, boardValue, channelValue, id, camera,
                                                        identified));
    }
}

} // namespace Client
} // namespace GenICam_GenTL
