// Smart pointers to node interfaces: null when the node is missing or lacks the interface.
#pragma once

#include <GenApi/Interfaces.h>

#include <cstddef>
#include <type_traits>

namespace GenApi {

// Wraps a raw interface pointer without owning the object: a T* is stored as it is, while a
// pointer to another interface is converted with dynamic_cast and becomes null when the object
// lacks T. Dereferencing checks for null and throws a LogicalErrorException through this function,
// whereas the conversion to T* hands the pointer out unchecked.
[[noreturn]] GENAPI_API void ThrowNullPointerDereferenced();

template <class T, class B = IBase> class CPointer {
public:
    CPointer() = default;
    CPointer(T* p) : p_(p) {}
    // Chosen only when U* does not convert to T* by itself, so upcasts take the constructor above
    // and need no run-time cast.
    template <class U, class = std::enable_if_t<!std::is_convertible_v<U*, T*>>>
    CPointer(U* p) : p_(p ? dynamic_cast<T*>(p) : nullptr)
    {
    }
    // Casts afresh from the other pointer's raw U*: a CIntegerPtr made from a CNodePtr is null if
    // that node has no IInteger.
    template <class U, class V> CPointer(const CPointer<U, V>& other) : CPointer(static_cast<U*>(other)) {}

    CPointer& operator=(T* p)
    {
        p_ = p;
        return *this;
    }
    template <class U, class = std::enable_if_t<!std::is_convertible_v<U*, T*>>> CPointer& operator=(U* p)
    {
        p_ = p ? dynamic_cast<T*>(p) : nullptr;
        return *this;
    }

    T* operator->() const
    {
        if (!p_)
            ThrowNullPointerDereferenced();
        return p_;
    }
    T& operator*() const
    {
        if (!p_)
            ThrowNullPointerDereferenced();
        return *p_;
    }
    operator T*() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool IsValid() const { return p_ != nullptr; }
    // Forgets the pointer only; the node itself is not deleted.
    void Release() { p_ = nullptr; }

    bool operator==(const CPointer& other) const { return p_ == other.p_; }
    bool operator!=(const CPointer& other) const { return p_ != other.p_; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

using CBasePtr = CPointer<IBase>;
using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CCommandPtr = CPointer<ICommand>;
using CStringPtr = CPointer<IString>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CPortPtr = CPointer<IPort>;

} // namespace GenApi
