// CBaseImplementation: a parent module's discovery records of its children and its open children.
#pragma once

#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Child: the child module class (GetModuleName, Close); ChildInfo: its record (GetID).
template <typename Child, typename ChildInfo> class CBaseImplementation {
public:
    using ChildPtr = std::shared_ptr<Child>;
    using InfoPtr = std::shared_ptr<ChildInfo>;

    // Drops the references to the children but does not close them: that takes a call of
    // CloseChildren.
    virtual ~CBaseImplementation() = default;

    // Recursive: a child's close calls ReleaseChild while CloseChildren holds the lock.
    std::recursive_mutex& Mutex() { return m_mutex; }

    void AddChild(const ChildPtr& child)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!child)
            TL_THROW(invalidparameter_error, "CBaseImplementation::AddChild", "Null child pointer.");
        // The map is keyed by name, so finding the same object under whatever name it was added
        // takes a scan. The lookup after it refuses a different object with a name already in use.
        for (const auto& entry : m_opened)
            if (entry.second == child)
                TL_THROW(resourceinuse_error, "CBaseImplementation::AddChild", "Child already opened.");
        if (m_opened.count(child->GetModuleName()) != 0)
            TL_THROW(resourceinuse_error, "CBaseImplementation::AddChild", "Child already opened.");
        m_opened[child->GetModuleName()] = child;
    }

    // Searches the discovery records, not the opened children, and throws for an unknown name
    // instead of returning null. After CloseChildren no name is found until UpdateChildInfos fills
    // the records again.
    InfoPtr FindChild(const char* name)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (name == nullptr)
            TL_THROW(invalidparameter_error, "CBaseImplementation::FindChild",
                     "Null pointer for Child's name.");
        for (const InfoPtr& info : m_infos)
            if (info->GetID() == name)
                return info;
        TL_THROW(invalidparameter_error, "CBaseImplementation::FindChild",
                 FormatString("Invalid Child's name: %s", name));
    }

    // The index is a position in the current record list, so an update can make it mean another
    // child. With two records, 0 and 1 are valid and 2 throws.
    std::string GetChildName(uint32_t index)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (index >= m_infos.size())
            TL_THROW(invalidparameter_error, "CBaseImplementation::GetChildName",
                     FormatString("Child #%d does not exist.", static_cast<int>(index)));
        auto it = m_infos.begin();
        std::advance(it, index);
        return (*it)->GetID();
    }

    void GetChildID(uint32_t index, void* pBuffer, size_t* piSize)
    {
        INFO_DATATYPE type = 0;
        SetReturnParam(pBuffer, piSize, &type, GetChildName(index));
    }

    // Compares the object itself; the overload below asks only whether the name is taken.
    bool IsChildOpened(const ChildPtr& child)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& entry : m_opened)
            if (entry.second == child)
                return true;
        return false;
    }

    bool IsChildOpened(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_opened.count(name) != 0;
    }

    void ReleaseChild(const ChildPtr& child)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!child)
            TL_THROW(invalidhandle_error, "CBaseImplementation::ReleaseChild", "Invalid child handle.");
        // Erases by name, so the child must still report the module name it had in AddChild. A
        // second release of the same child throws.
        if (m_opened.erase(child->GetModuleName()) == 0)
            TL_THROW(invalidhandle_error, "CBaseImplementation::ReleaseChild",
                     FormatString("Couldn't find Child in list of opened children (%s).",
                                  child->GetModuleName().c_str()));
    }

    void CloseChildren()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Starts from the first entry each round, because Close changes the map and an iterator
        // kept across it could be invalid.
        while (!m_opened.empty()) {
            // This copy keeps the child alive once its map entry is gone, so its name can still be
            // read after Close.
            ChildPtr child = m_opened.begin()->second;
            child->Close();                         // ends with ReleaseChild of this child
            m_opened.erase(child->GetModuleName()); // should the close have failed half-way
        }
        // Reached only if no Close threw; an exception leaves the records and the remaining
        // children in place.
        m_infos.clear();
    }

    // Survivors in the new list's order first, then ids not seen before; the new records are kept.
    bool UpdateChildInfos(const std::list<InfoPtr>& newList)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::list<InfoPtr> oldCopy = m_infos, newCopy = newList;
        m_infos.clear();
        // Each round moves one pair with equal ids out of both copies. Old A, B, C and new D, C, A
        // give C, A, then D; B is dropped, and the result is true.
        for (;;) {
            auto match = newCopy.end();
            auto oldMatch = oldCopy.end();
            for (auto n = newCopy.begin(); n != newCopy.end() && match == newCopy.end(); ++n)
                for (auto o = oldCopy.begin(); o != oldCopy.end(); ++o)
                    if ((*o)->GetID() == (*n)->GetID()) {
                        match = n;
                        oldMatch = o;
                        break;
                    }
            if (match == newCopy.end())
                break;
            m_infos.push_back(*match);
            // Removing one record from each side pairs duplicates one to one: old A against new A,
            // A leaves one A over, which counts as a change.
            newCopy.erase(match);
            oldCopy.erase(oldMatch);
        }
        // Whatever has no partner was added or removed. A new order alone is no change: old A, B
        // and new B, A store B, A and return false.
        bool changed = !newCopy.empty() || !oldCopy.empty();
        m_infos.insert(m_infos.end(), newCopy.begin(), newCopy.end());
        return changed;
    }

    // The lock ends with the call, so a caller that goes on to use indexes must hold Mutex()
    // throughout for the count to stay true.
    uint32_t GetNumChildInfos()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return static_cast<uint32_t>(m_infos.size());
    }

    // Returns null for a child that is not open. The shared pointer keeps the object alive even if
    // it is released meanwhile, but does not keep it open.
    ChildPtr GetOpenedChild(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const auto it = m_opened.find(name);
        return it == m_opened.end() ? nullptr : it->second;
    }

private:
    std::recursive_mutex m_mutex;
    // Keyed by the module name read in AddChild; one entry per name and per object.
    std::map<std::string, ChildPtr> m_opened;
    // The order here defines the child indexes. A record may exist without an opened child, and
    // AddChild does not ask for a record.
    std::list<InfoPtr> m_infos;
};

} // namespace Client
} // namespace GenICam_GenTL
