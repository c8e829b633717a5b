// Handle model: every handle is a number the live-object table gave an object when it joined, never
// given again; modules are ports and event sources. TypeCast turns a handle back into a live object
// of the asked class.
#pragma once

#include "GenTLHeader.h"
#include "TLErrors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class IEventObj;

class ICommonBaseType;
namespace objects {
void Add(const std::shared_ptr<ICommonBaseType>& object);
}

class ICommonBaseType {
public:
    virtual ~ICommonBaseType();
    // The consumer's handle of this object; null until it joined the live-object table.
    void* Handle() const { return m_handle; }

private:
    friend void objects::Add(const std::shared_ptr<ICommonBaseType>& object);
    void* m_handle = nullptr;
};

class IPort : public virtual ICommonBaseType {
public:
    virtual void ReadData(uint64_t address, void* pBuffer, size_t* piSize) = 0;
    virtual void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) = 0;
    virtual void GetURL(char* pBuffer, size_t* piSize) = 0;
    virtual void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    virtual void GetNumPortURLs(uint32_t* piNumURLs) = 0;
    virtual void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) = 0;
};

class IEventSrc : public virtual ICommonBaseType {
public:
    // The enabled event object of that type, whose handle the consumer receives.
    virtual std::shared_ptr<IEventObj> Register(int32_t eventType) = 0;
    virtual void Unregister(int32_t eventType) = 0;
};

class ICommonBase : public IPort, public IEventSrc {
public:
    ICommonBase(std::string name, uint32_t moduleType);
    const std::string& GetModuleName() const { return m_name; }
    uint32_t GetModuleType() const { return m_moduleType; }

private:
    std::string m_name;
    uint32_t m_moduleType;
};

// The process's live handle objects. An object joins when created through MakeObject, receiving a
// handle that no other object ever had, and leaves when destroyed. A stale handle stays refused
// whatever object takes the memory of the one it named, and a foreign one is refused too.
namespace objects {
void Remove(const ICommonBaseType* object);
std::shared_ptr<ICommonBaseType> Find(const void* handle);
} // namespace objects

template <typename T, typename... Args> std::shared_ptr<T> MakeObject(Args&&... args)
{
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    objects::Add(object);
    return object;
}

// The consumer's handle of an object.
template <typename T> void* HandleOf(const std::shared_ptr<T>& object)
{
    return object ? static_cast<const ICommonBaseType*>(object.get())->Handle() : nullptr;
}

[[noreturn]] void ThrowInvalidHandle();

// The live object behind a handle as class T; the returned pointer keeps it alive for the call.
template <typename T> std::shared_ptr<T> TypeCast(const void* handle)
{
    std::shared_ptr<T> object;
    if (handle != nullptr)
        object = std::dynamic_pointer_cast<T>(objects::Find(handle));
    if (!object)
        ThrowInvalidHandle();
    return object;
}

} // namespace Client
} // namespace GenICam_GenTL
