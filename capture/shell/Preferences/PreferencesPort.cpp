// The application-wide preferences node map, its readers and its persistence text.
#include "PreferencesPort.h"

#include <QFile>

#include <istream>
#include <ostream>

// Outside any namespace, as Q_INIT_RESOURCE requires. Registering again is harmless.
static void InitPreferencesResources()
{
    Q_INIT_RESOURCE(preferences);
}

namespace {

constexpr const char* kDescriptionPath = ":/kivocapture/AppSettings.xml";

// The current entry of an available enumeration feature; null when there is none.
GenApi::IEnumEntry* CurrentEntry(const CPreferencesPortPtr& preferences, const char* name)
{
    if (!preferences)
        return nullptr;
    GenApi::CNodeMapRef nodeMap = preferences->GetNodeMap();
    auto* enumeration = dynamic_cast<GenApi::IEnumeration*>(nodeMap._GetNode(name));
    if (!enumeration || !GenApi::IsAvailable(enumeration))
        return nullptr;
    return enumeration->GetCurrentEntry(false, false);
}

// The preferences' node map; GenApi's access exception when there is none (no preferences, or a
// description that could not be opened).
GenApi::INodeMap* RequireNodeMap(const CPreferencesPortPtr& preferences)
{
    GenApi::INodeMap* nodeMap = preferences ? preferences->GetNodeMap()._Ptr : nullptr;
    if (!nodeMap)
        throw GenICam::AccessException("Feature not present (reference not valid)", __FILE__, __LINE__);
    return nodeMap;
}

} // namespace

std::unique_ptr<CPreferencesPort> CPreferencesPort::Create()
{
    std::unique_ptr<CPreferencesPort> port(new CPreferencesPort());
    InitPreferencesResources();
    QFile description(kDescriptionPath);
    if (!description.open(QIODevice::ReadOnly | QIODevice::Text))
        return port;
    const QByteArray xml = description.readAll();
    port->nodeMap_._LoadXMLFromString(GenICam::gcstring(std::string(xml.constData(), size_t(xml.size()))));
    port->nodeMap_._Connect(port.get());
    return port;
}

CPreferencesPort::~CPreferencesPort() = default;

void CPreferencesPort::Read(void*, int64_t, int64_t) {}

void CPreferencesPort::Write(const void*, int64_t, int64_t) {}

GenApi::EAccessMode CPreferencesPort::GetAccessMode() const
{
    return GenApi::RW;
}

bool GetDefaultSerialPortBaudRate(const CPreferencesPortPtr& preferences, std::string& baudRate)
{
    GenApi::IEnumEntry* entry = CurrentEntry(preferences, "DefaultSerialPortBaudRate");
    if (!entry)
        return false;
    baudRate = entry->GetSymbolic().str();
    return true;
}

int64_t GetDisplayHwAcceleration(const CPreferencesPortPtr& preferences)
{
    GenApi::IEnumEntry* entry = CurrentEntry(preferences, "DisplayHwAcceleration");
    return entry ? entry->GetValue() : 0;
}

std::ostream& operator<<(std::ostream& os, const CPreferencesPortPtr& preferences)
{
    GenApi::CFeatureBag bag;
    bag.StoreToBag(RequireNodeMap(preferences), -1, nullptr);
    return os << bag;
}

std::istream& operator>>(std::istream& is, const CPreferencesPortPtr& preferences)
{
    GenApi::CFeatureBag bag;
    is >> bag;
    // Values GenApi refuses without throwing keep their old value; nothing to report.
    (void)bag.LoadFromBag(RequireNodeMap(preferences), true, nullptr);
    return is;
}
