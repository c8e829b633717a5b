// Selector and notification access of one node map. The event table reads every row's
// notification on each repaint and writes one when the operator clicks its check box; the
// EventSelector is the operator's setting in the feature browser, so each access borrows it for
// its own event and puts it back (see SelectedAccess.h for the lock and thread contract).
#include "impl/Events/EventNotificationManager.h"

#include "impl/SelectedAccess.h"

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

void CEventNotificationManager::SetEventNotificationState(const gcstring& eventNodeName,
                                                          NotificationState state)
{
    // A missing selector fails as GenApi's null pointer does.
    WithSelectedEntry(*m_selector, StripEventPrefix(eventNodeName), [&] {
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
    });
}

NotificationState CEventNotificationManager::GetEventNotificationState(const gcstring& eventNodeName)
{
    const gcstring symbolic = WithSelectedEntry(*m_selector, StripEventPrefix(eventNodeName), [&] {
        GenApi::CEnumEntryPtr entry = m_notification->GetCurrentEntry();
        return entry ? entry->GetSymbolic() : gcstring();
    });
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
