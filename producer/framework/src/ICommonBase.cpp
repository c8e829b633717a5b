// The live-object table behind TypeCast, and the module base.
#include "ICommonBase.h"

#include <mutex>
#include <unordered_map>

namespace GenICam_GenTL {
namespace Client {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<const void*, std::weak_ptr<ICommonBaseType>> objects;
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
    t.objects[object.get()] = object;
}

void Remove(const ICommonBaseType* object)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.objects.erase(object);
}

std::shared_ptr<ICommonBaseType> Find(const void* handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second.lock();
}

} // namespace objects

void ThrowInvalidHandle()
{
    TL_THROW(invalidhandle_error, "TypeCast", "Invalid Device Handle");
}

} // namespace Client
} // namespace GenICam_GenTL
