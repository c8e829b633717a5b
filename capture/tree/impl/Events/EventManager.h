// One GenICam event of a node map: counts its arrivals on the event thread and reads and switches its
// notification through the shared notification manager.
#pragma once

#include "impl/Events/EventManagerBase.h"
#include "impl/Events/EventNotificationManager.h"

#include <GenApi/GenApi.h>

#include <memory>
#include <mutex>
#include <vector>

class CEventManager : public CEventManagerBase {
    Q_OBJECT
public:
    CEventManager(GenApi::INodeMap* nodeMap, const GenICam::gcstring& eventNodeName,
                  const GenICam::gcstring& documentation,
                  std::shared_ptr<CEventNotificationManager> notificationManager, QObject* parent = nullptr);
    ~CEventManager() override;

    void SetNotificationState(NotificationState state) override;
    NotificationState GetNotificationState() override;
    const QString& GetName() const override { return m_name; }
    const QString& GetDocumentation() const override { return m_documentation; }
    QDateTime GetTimestamp() const override;
    uint64_t GetCount() const override { return m_count.load(); }
    void Reset() override;

protected:
    // The node callback: runs on the module's event thread inside the node map's lock.
    virtual void OnEvent(GenApi::INode* node);
    virtual void Initialize();

private:
    GenApi::CNodePtr m_eventNode;
    std::atomic<uint64_t> m_count{0};
    QString m_name;
    GenICam::gcstring m_nodeName;
    QString m_documentation;
    mutable std::mutex m_timestampMutex;
    QDateTime m_timestamp;
    GenApi::CallbackHandleType m_callback = nullptr;
    std::shared_ptr<CEventNotificationManager> m_notificationManager;
};

// One manager per event name X (node "Event" + X), in the list's order; the caller owns them. A
// missing event node raises NotAvailableException, and the managers made before it are deleted.
std::vector<CEventManager*> CreateEventManagers(GenApi::INodeMap* nodeMap,
                                                const GenICam::gcstring_vector& names);
