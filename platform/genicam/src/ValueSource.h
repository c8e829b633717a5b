// Where a value node keeps its value: its own Value, the node its pValue names, or one of the
// entries its pIndex selects (ValueIndexed / pValueIndexed, else ValueDefault / pValueDefault);
// written values are also copied to the nodes its pValueCopy elements name.
#pragma once

#include "NodeMapImpl.h"

#include <type_traits>

namespace GenApi::impl {

template <class T> class ValueSource {
public:
    // One description element; false when it is none of the value elements.
    bool Parse(const pugi::xml_node& e, const Node& owner)
    {
        const std::string tag = e.name();
        const std::string text = ElementText(e);
        if (tag == "Value")
            own_ = parse(text, owner.name_ + ".Value");
        else if (tag == "pValue")
            pValue_.name = text;
        else if (tag == "pValueCopy")
            copies_.push_back(Ref{text, nullptr});
        else if (tag == "pIndex")
            pIndex_.name = text;
        else if (tag == "ValueIndexed" || tag == "pValueIndexed") {
            const pugi::xml_attribute index = e.attribute("Index");
            if (!index)
                GENAPI_THROW(RuntimeException, "Node '" + owner.name_ + "': <" + tag + "> without Index");
            Indexed entry;
            entry.index = ParseInt64(index.value(), owner.name_ + "." + tag + ".Index");
            if (tag == "ValueIndexed")
                entry.constant = parse(text, owner.name_ + ".ValueIndexed");
            else
                entry.ref.name = text;
            indexed_.push_back(entry);
        } else if (tag == "ValueDefault") {
            default_ = parse(text, owner.name_ + ".ValueDefault");
            hasDefault_ = true;
        } else if (tag == "pValueDefault")
            pDefault_.name = text;
        else
            return false;
        return true;
    }

    // The links the value is read through; the copies are written, never read, and are resolved apart.
    void CollectRefs(std::vector<Ref*>& refs)
    {
        refs.push_back(&pValue_);
        refs.push_back(&pIndex_);
        for (Indexed& i : indexed_)
            refs.push_back(&i.ref);
        refs.push_back(&pDefault_);
    }
    void ResolveCopies(const NodeMapImpl& map)
    {
        for (Ref& r : copies_)
            r.node = map.Find(r.name);
    }

    // The node that holds the value now, or null when it is held here (then *slot is where).
    Node* Target(Node& owner, T*& slot, bool ignoreCache = false)
    {
        slot = &own_;
        if (pValue_)
            return &Node::Need(pValue_, owner);
        if (!pIndex_) {
            if (!indexed_.empty() || hasDefault_ || pDefault_)
                GENAPI_THROW(RuntimeException,
                             "Node '" + owner.name_ + "' has indexed values but no <pIndex> to choose one");
            return nullptr;
        }
        const int64_t index = Node::RefInt(pIndex_, owner, ignoreCache);
        for (Indexed& i : indexed_)
            if (i.index == index) {
                if (i.ref)
                    return &Node::Need(i.ref, owner);
                slot = &i.constant;
                return nullptr;
            }
        if (pDefault_)
            return &Node::Need(pDefault_, owner);
        if (!hasDefault_)
            GENAPI_THROW(RuntimeException, "Node '" + owner.name_ + "' has no value for index " +
                                               std::to_string(index) + " and no default");
        slot = &default_;
        return nullptr;
    }

    // Whether the value lives in another node (access, cache and limits then follow that node).
    bool Linked() const { return bool(pValue_) || bool(pIndex_); }

    // The node whose limits and access the value follows now, if any.
    Node* Delegate(Node& owner)
    {
        if (!Linked())
            return nullptr;
        T* slot = nullptr;
        return Target(owner, slot);
    }

    T Get(Node& owner, bool ignoreCache)
    {
        T* slot = nullptr;
        Node* target = Target(owner, slot, ignoreCache);
        if (!target)
            return *slot;
        RecursionGuard guard(owner);
        if constexpr (std::is_same_v<T, double>)
            return target->ReadFloat(ignoreCache);
        else
            return target->ReadInt(ignoreCache);
    }

    void Set(Node& owner, T value, bool verify)
    {
        T* slot = nullptr;
        Node* target = Target(owner, slot);
        RecursionGuard guard(owner);
        if (target)
            store(*target, value, verify);
        else {
            *slot = value;
            owner.map_.Changed(&owner, true);
        }
        for (const Ref& copy : copies_)
            store(Node::Need(copy, owner), value, verify);
    }

    EAccessMode Access(const Node& owner)
    {
        Node* target = Delegate(const_cast<Node&>(owner));
        return target ? target->GetAccessMode() : RW;
    }

    bool CacheValid(const Node& owner)
    {
        Node* target = Delegate(const_cast<Node&>(owner));
        RecursionGuard guard(owner); // a description may link values in a circle
        return !target || target->OwnCacheValid();
    }

private:
    struct Indexed {
        int64_t index = 0;
        T constant{};
        Ref ref;
    };

    static T parse(const std::string& text, const std::string& context)
    {
        if constexpr (std::is_same_v<T, double>)
            return ParseDouble(text, context);
        else
            return ParseInt64(text, context);
    }
    static void store(Node& target, T value, bool verify)
    {
        if constexpr (std::is_same_v<T, double>)
            target.SetFloat(value, verify);
        else
            target.SetInt(value, verify);
    }

    T own_{};
    Ref pValue_, pIndex_, pDefault_;
    std::vector<Ref> copies_;
    std::vector<Indexed> indexed_;
    T default_{};
    bool hasDefault_ = false;
};

} // namespace GenApi::impl
