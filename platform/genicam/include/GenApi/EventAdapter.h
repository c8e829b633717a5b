// Event adapter: hands event data to the event ports of a node map.
#pragma once

#include <GenApi/Interfaces.h>

namespace GenApi {

class GENAPI_API CEventAdapter {
public:
    explicit CEventAdapter(INodeMap* nodeMap = nullptr);
    virtual ~CEventAdapter();
    void AttachNodeMap(INodeMap* nodeMap);
    void DetachNodeMap();

protected:
    INodeMap* nodeMap_ = nullptr;
};

// Generic adapter: the event id selects the Port nodes whose EventID (hexadecimal) equals it.
// The data becomes what those ports read; every node that depends on them is invalidated and
// its callbacks fire on the calling thread.
class GENAPI_API CEventAdapterGeneric : public CEventAdapter {
public:
    explicit CEventAdapterGeneric(INodeMap* nodeMap = nullptr);
    ~CEventAdapterGeneric() override;
    void DeliverMessage(const uint8_t* data, uint32_t size, uint64_t eventId);
    void DeliverMessage(const uint8_t* data, uint32_t size, const gcstring& eventId);
};

} // namespace GenApi
