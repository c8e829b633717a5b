// The abstract node interfaces of GenApi: IBase, INode, IValue and one interface per feature kind.
#pragma once

#include <GenApi/Types.h>

#include <cstdint>

namespace GenApi {

class INodeMap;
class CNodeCallback;
class CLock;
using CallbackHandleType = CNodeCallback*;

class GENAPI_API IBase {
public:
    virtual EAccessMode GetAccessMode() const = 0;
    virtual ~IBase();
};

class GENAPI_API INode : virtual public IBase {
public:
    virtual gcstring GetName(bool fullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    // Drops the node's cached value (and those of the nodes that depend on it) and fires callbacks.
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    virtual void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const = 0;
    virtual void GetParents(NodeList_t& parents) const = 0;
    // The map takes ownership of the callback and calls its Destroy when it is deregistered or the map goes.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
    // Returns once no call of the callback runs on another thread, and none starts afterwards
    // (called from inside the callback itself it does not wait).
    virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    virtual bool IsFeature() const = 0;
    virtual bool IsDeprecated() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& features) const = 0;
    virtual void ImposeAccessMode(EAccessMode mode) = 0;
    virtual void ImposeVisibility(EVisibility visibility) = 0;
};

class GENAPI_API IValue : virtual public IBase {
public:
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
    virtual void FromString(const gcstring& value, bool verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
};

class GENAPI_API IInteger : virtual public IValue {
public:
    virtual void SetValue(int64_t value, bool verify = true) = 0;
    virtual IInteger& operator=(int64_t value) = 0;
    virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t operator()() = 0;
    virtual int64_t operator*() = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
};

class GENAPI_API IFloat : virtual public IValue {
public:
    virtual void SetValue(double value, bool verify = true) = 0;
    virtual IFloat& operator=(double value) = 0;
    virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual double operator()() = 0;
    virtual double operator*() = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
    virtual EDisplayNotation GetDisplayNotation() = 0;
    virtual int64_t GetDisplayPrecision() = 0;
};

class GENAPI_API IBoolean : virtual public IValue {
public:
    virtual void SetValue(bool value, bool verify = true) = 0;
    virtual IBoolean& operator=(bool value) = 0;
    virtual bool GetValue(bool verify = false, bool ignoreCache = false) const = 0;
    virtual bool operator()() const = 0;
};

class GENAPI_API ICommand : virtual public IValue {
public:
    virtual void Execute(bool verify = true) = 0;
    virtual void operator()() = 0;
    virtual bool IsDone(bool verify = true) = 0;
};

class GENAPI_API IString : virtual public IValue {
public:
    virtual void SetValue(const gcstring& value, bool verify = true) = 0;
    virtual IString& operator=(const gcstring& value) = 0;
    virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual gcstring operator()() = 0;
    virtual gcstring operator*() = 0;
    virtual int64_t GetMaxLength() = 0;
};

class GENAPI_API IRegister : virtual public IValue {
public:
    virtual void Set(const uint8_t* buffer, int64_t length, bool verify = true) = 0;
    virtual void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

class GENAPI_API IEnumEntry : virtual public IValue {
public:
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

class GENAPI_API IEnumeration : virtual public IValue {
public:
    // Symbolic names of the entries that are available now, in declaration order.
    virtual void GetSymbolics(gcstring_vector& symbolics) = 0;
    // Every entry node, in declaration order.
    virtual void GetEntries(NodeList_t& entries) = 0;
    virtual IEnumeration& operator=(const gcstring& symbolic) = 0;
    virtual void SetIntValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual gcstring operator*() = 0;
    virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t value) = 0;
    // The entry matching the current value, or null when none does.
    virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;
};

class GENAPI_API ICategory : virtual public IValue {
public:
    virtual void GetFeatures(FeatureList_t& features) const = 0;
};

class GENAPI_API IPort : virtual public IBase {
public:
    virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
    virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

class GENAPI_API INodeMap {
public:
    virtual void GetNodes(NodeList_t& nodes) const = 0;
    virtual INode* GetNode(const gcstring& name) const = 0;
    virtual void InvalidateNodes() const = 0;
    // Binds the Port node of that name to the port; false when there is no such Port node.
    virtual bool Connect(IPort* port, const gcstring& portName) const = 0;
    virtual bool Connect(IPort* port) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Invalidates the nodes whose polling time has run out within the elapsed milliseconds.
    virtual void Poll(int64_t elapsedTime) = 0;
    virtual CLock& GetLock() const = 0;
    virtual uint64_t GetNumNodes() const = 0;

protected:
    virtual ~INodeMap();
};

// Access helpers on interface pointers (null counts as not implemented).
inline bool IsReadable(const IBase* p)
{
    return p && IsReadable(p->GetAccessMode());
}
inline bool IsWritable(const IBase* p)
{
    return p && IsWritable(p->GetAccessMode());
}
inline bool IsImplemented(const IBase* p)
{
    return p && IsImplemented(p->GetAccessMode());
}
inline bool IsAvailable(const IBase* p)
{
    return p && IsAvailable(p->GetAccessMode());
}

} // namespace GenApi
