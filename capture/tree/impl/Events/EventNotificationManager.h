// Selector and notification access shared by all event managers of one node map.
#pragma once

#include "impl/Events/NotificationState.h"

#include <GenApi/GenApi.h>

class CEventNotificationManager {
public:
    explicit CEventNotificationManager(GenApi::INodeMap* nodeMap);
    virtual ~CEventNotificationManager();

    // Selects the event (node name without its "Event" prefix) and writes On, Off or Once; any
    // other state changes the selector only.
    virtual void SetEventNotificationState(const GenICam::gcstring& eventNodeName, NotificationState state);
    virtual NotificationState GetEventNotificationState(const GenICam::gcstring& eventNodeName);

private:
    GenApi::CEnumerationPtr m_selector;
    GenApi::CEnumerationPtr m_notification;
};

// The event name that EventSelector expects: the node name without its first five characters when
// it contains "Event".
GenICam::gcstring StripEventPrefix(const GenICam::gcstring& name);
