// Event managers over a GenApi node map and the function that makes them for a module's events.
#include "impl/Events/EventManager.h"

#include "VHLExceptions.h"

using GenICam::gcstring;

// Counts and time-stamps the arrivals of GenICam events through node callbacks, and passes
// notification reads and writes to a helper shared by the managers made together.
// CreateEventManagers builds one manager per event name; each registers its callback while being
// constructed and deregisters it when destroyed. Arrivals run on the event thread while the table
// reads from its own, so the count is atomic and the time stamp has a mutex.
CEventManager::CEventManager(GenApi::INodeMap* nodeMap, const gcstring& eventNodeName,
                             const gcstring& documentation,
                             std::shared_ptr<CEventNotificationManager> notificationManager, QObject* parent)
    : CEventManagerBase(parent), m_documentation(QString::fromUtf8(documentation.c_str())),
      m_notificationManager(std::move(notificationManager))
{
    // A null node map leaves the node pointer empty, so it ends in the same exception as a missing
    // node. Nothing is registered by then.
    if (nodeMap)
        m_eventNode = nodeMap->GetNode(eventNodeName);
    if (!m_eventNode)
        throw Varnholt::NotAvailableException(
            "Event '" + std::string(eventNodeName.c_str()) + "' not available in Nodemap.",
            "CEventManager::CEventManager", "impl/Events/EventManager", __LINE__, "NotAvailableException");
    Initialize();
}

CEventManager::~CEventManager()
{
    // Under the node map's lock: once it is ours, no callback of this manager runs, and none
    // starts after the handle is gone.
    if (m_callback) {
        GenApi::AutoLock lock(m_eventNode->GetNodeMap()->GetLock());
        GenApi::Deregister(m_callback);
    }
}

// Called from the constructor, so an override in a derived class is not reached from there.
void CEventManager::Initialize()
{
    m_name = QString::fromUtf8(m_eventNode->GetDisplayName().c_str());
    // The callback can fire as soon as this returns; OnEvent therefore uses only members that are
    // already set up.
    m_callback = GenApi::Register(static_cast<GenApi::INode*>(m_eventNode), *this, &CEventManager::OnEvent,
                                  GenApi::cbPostInsideLock);
    m_nodeName = m_eventNode->GetName();
}

void CEventManager::OnEvent(GenApi::INode*)
{
    ++m_count;
    {
        std::lock_guard<std::mutex> lock(m_timestampMutex);
        m_timestamp = QDateTime::currentDateTime();
    }
    // Sent after the time stamp mutex is released: a directly connected slot may call
    // GetTimestamp, and std::mutex cannot be locked twice by one thread.
    emit Updated(GetRow());
}

QDateTime CEventManager::GetTimestamp() const
{
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    return m_timestamp;
}

void CEventManager::Reset()
{
    std::lock_guard<std::mutex> lock(m_timestampMutex);
    m_count = 0;
    // A null time stamp means no event since the reset, and the table shows it as an empty cell.
    m_timestamp = QDateTime();
}

void CEventManager::SetNotificationState(NotificationState state)
{
    m_notificationManager->SetEventNotificationState(m_nodeName, state);
}

NotificationState CEventManager::GetNotificationState()
{
    return m_notificationManager->GetEventNotificationState(m_nodeName);
}

std::vector<CEventManager*> CreateEventManagers(GenApi::INodeMap* nodeMap,
                                                const GenICam::gcstring_vector& names)
{
    std::vector<CEventManager*> managers;
    if (!nodeMap)
        return managers;
    // Used only to look up documentation here; without the selector or a matching entry the text
    // stays empty and the manager is still made.
    GenApi::CEnumerationPtr selector = nodeMap->GetNode("EventSelector");
    auto notificationManager = std::make_shared<CEventNotificationManager>(nodeMap);
    try {
        for (const gcstring& name : names) {
            gcstring documentation;
            if (selector) {
                GenApi::CEnumEntryPtr entry = selector->GetEntryByName(name);
                if (entry)
                    documentation = entry->GetNode()->GetDescription();
            }
            // The name "ExposureEnd" gives the node "EventExposureEnd"; the notification manager
            // cuts the five letters off again for the selector.
            managers.push_back(new CEventManager(nodeMap, gcstring("Event") + name, documentation,
                                                 notificationManager, nullptr));
        }
    } catch (...) {
        for (CEventManager* manager : managers)
            delete manager;
        throw;
    }
    return managers;
}
