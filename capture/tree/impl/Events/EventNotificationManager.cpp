// Selector and notification access of one node map, each under the node map's lock so that the
// selector and the notification stay paired against the event thread.
#include "impl/Events/EventNotificationManager.h"

#include "VHLExceptions.h"

using GenICam::gcstring;

gcstring StripEventPrefix(const gcstring& name)
{
    if (name.find("Event") != gcstring::npos)
        return gcstring(name.c_str() + 5);
    return name;
}

CEventNotificationManager::CEventNotificationManager(GenApi::INodeMap* nodeMap)
{
    if (nodeMap) {
        m_selector = nodeMap->GetNode("EventSelector");
        m_notification = nodeMap->GetNode("EventNotification");
    }
}

CEventNotificationManager::~CEventNotificationManager() = default;

namespace {
// The lock of the node map that owns the selector; a missing selector fails as GenApi's null
// pointer does.
GenApi::CLock& SelectorLock(const GenApi::CEnumerationPtr& selector)
{
    return selector->GetNode()->GetNodeMap()->GetLock();
}
} // namespace

void CEventNotificationManager::SetEventNotificationState(const gcstring& eventNodeName,
                                                          NotificationState state)
{
    GenApi::AutoLock lock(SelectorLock(m_selector));
    *m_selector = StripEventPrefix(eventNodeName);
    switch (state) {
    case NotificationOn:
        *m_notification = "On";
        break;
    case NotificationOff:
        *m_notification = "Off";
        break;
    case NotificationOnce:
        *m_notification = "Once";
        break;
    default:
        break;
    }
}

NotificationState CEventNotificationManager::GetEventNotificationState(const gcstring& eventNodeName)
{
    GenApi::AutoLock lock(SelectorLock(m_selector));
    *m_selector = StripEventPrefix(eventNodeName);
    GenApi::CEnumEntryPtr entry = m_notification->GetCurrentEntry();
    const gcstring symbolic = entry ? entry->GetSymbolic() : gcstring();
    if (symbolic == "On")
        return NotificationOn;
    if (symbolic == "Off")
        return NotificationOff;
    if (symbolic == "Once")
        return NotificationOnce;
    throw Varnholt::InvalidEnumException(
        "Unknown state for feature '" + std::string(eventNodeName.c_str()) + "': " + symbolic.c_str(),
        "CEventNotificationManager::GetEventNotificationState", "impl/events/EventNotoficationManager",
        __LINE__, "InvalidEnumException");
}
