// The live-object table behind TypeCast, and the module base.
#include "ICommonBase.h"

#include <mutex>
#include <unordered_map>

namespace GenICam_GenTL {
namespace Client {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::weak_ptr<ICommonBaseType>> objects;
    // The next handle. Handles step by 16 from a value no small integer a consumer might pass
    // reaches, and are never given twice: a revoked buffer's handle names nothing ever again.
    uintptr_t next = 0x10000;
};

Table& table()
{
    static Table* t = new Table; // outlives every object, also those released at process exit
    return *t;
}

} // namespace

ICommonBaseType::~ICommonBaseType()
{
    objects::Remove(this);
}

ICommonBase::ICommonBase(std::string name, uint32_t moduleType)
    : m_name(std::move(name)), m_moduleType(moduleType)
{
}

namespace objects {

void Add(const std::shared_ptr<ICommonBaseType>& object)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t handle = t.next;
    t.next += 16;
    t.objects.emplace(handle, object);
    object->m_handle = reinterpret_cast<void*>(handle);
}

void Remove(const ICommonBaseType* object)
{
    if (object->Handle() == nullptr)
        return;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.objects.erase(reinterpret_cast<uintptr_t>(object->Handle()));
}

std::shared_ptr<ICommonBaseType> Find(const void* handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second.lock();
}

} // namespace objects

void ThrowInvalidHandle()
{
    TL_THROW(invalidhandle_error, "TypeCast", "Invalid Device Handle");
}

} // namespace Client
} // namespace GenICam_GenTL
