// Node-map factory and the shared node-map reference that callers hold.
#pragma once

#include <GenApi/Callback.h>
#include <GenApi/Interfaces.h>

#include <memory>

namespace GenApi {

// Builds a node map from a GenICam description held in memory (XML text or a zip holding it).
class GENAPI_API CNodeMapFactory {
public:
    CNodeMapFactory();
    CNodeMapFactory(EContentType contentType, const void* data, size_t size,
                    ECacheUsage_t cacheUsage = CacheUsage_Automatic, bool suppressStrings = false);
    ~CNodeMapFactory();
    CNodeMapFactory(const CNodeMapFactory&) = delete;
    CNodeMapFactory& operator=(const CNodeMapFactory&) = delete;

    // Parses the description (once) and returns the map. The factory keeps the map alive until it
    // is destroyed or a CNodeMapRef takes the map over.
    INodeMap* CreateNodeMap(const gcstring& deviceName = "Device", bool releaseDescription = true);

    // The shared owner of the map built last (used by CNodeMapRef).
    std::shared_ptr<INodeMap> TakeNodeMap();

private:
    EContentType contentType_ = ContentType_Xml;
    std::string data_;
    std::shared_ptr<INodeMap> map_;
};

// The XML text of a description held in memory: the text up to its first zero byte (UTF-16 text, known
// as CreateNodeMap knows it, up to its first zero code unit, in its own bytes), or the XML that a zip
// archive holds (what a program saves as the device's description), read the same way. A damaged
// archive throws as CreateNodeMap does.
GENAPI_API gcstring GetDescriptionText(EContentType contentType, const void* data, size_t size);

// Shared handle of one node map: copies share the map, which goes with its last holder.
class GENAPI_API CNodeMapRef {
public:
    explicit CNodeMapRef(const gcstring& deviceName = "Device");
    CNodeMapRef(const CNodeMapRef& other);
    CNodeMapRef& operator=(const CNodeMapRef& other);
    virtual ~CNodeMapRef();

    void _LoadXMLFromString(const gcstring& xml);
    void _LoadXMLFromFile(const gcstring& fileName);
    void _LoadXMLFromZIPData(const void* data, size_t size);
    void _LoadXMLFromZIPFile(const gcstring& fileName);
    void _LoadXMLFromFactory(CNodeMapFactory& factory);

    bool _Connect(IPort* port, const gcstring& portName) const;
    bool _Connect(IPort* port) const;

    INode* _GetNode(const gcstring& name) const;
    void _GetNodes(NodeList_t& nodes) const;
    void _InvalidateNodes() const;
    void _Poll(int64_t elapsedTime);
    gcstring _GetDeviceName() const;
    bool _IsValid() const { return map_ != nullptr; }
    void _Destroy();

    // The map behind the reference (null while nothing is loaded).
    INodeMap* _Ptr = nullptr;

private:
    INodeMap& require() const;
    gcstring deviceName_;
    std::shared_ptr<INodeMap> map_;
};

} // namespace GenApi
