// Reading or writing one selected value of a node map without leaving its selector moved.
//
// A selector (EventSelector, an I/O line selector, DeviceSelector) is the operator's own setting:
// the feature browser shows it and the next write of a selected feature lands on its entry. A tool
// that needs the value under another entry borrows the selector and gives it back before anyone
// else can see or write under the borrowed entry.
//
// Contract: callable from any thread. The whole borrow (select, access, put back) runs under the
// node map's lock, the lock that every read and write of the map takes, so the event thread and
// the feature browser only ever see the operator's entry. `access` runs under that lock: it may
// only touch nodes of the same map and must not wait for another thread. A selector already on the
// entry is not written at all.
#pragma once

#include <GenApi/GenApi.h>

#include <type_traits>

namespace selected_access {

inline int64_t Value(GenApi::IEnumeration& selector)
{
    return selector.GetIntValue();
}
inline void SetValue(GenApi::IEnumeration& selector, int64_t value)
{
    selector.SetIntValue(value);
}
inline int64_t Value(GenApi::IInteger& selector)
{
    return selector.GetValue();
}
inline void SetValue(GenApi::IInteger& selector, int64_t value)
{
    selector.SetValue(value);
}

// The borrow itself over the selector's integer value; `isOn(value)` tells whether that value is the
// wanted entry already (then nothing is written: a write of the same value still reaches the device
// and fires the selector's callbacks), `select` moves it there.
template <typename Selector, typename IsOn, typename Select, typename Access>
auto Borrow(Selector& selector, IsOn&& isOn, Select&& select, Access&& access) -> decltype(access())
{
    GenApi::AutoLock lock(selector.GetNode()->GetNodeMap()->GetLock());
    const int64_t before = Value(selector);
    const bool selects = !isOn(before);
    if (selects)
        select();
    struct PutBack {
        Selector& selector;
        int64_t value;
        bool moved;
        // Still moved here only while an exception travels on: that exception is the one reported.
        ~PutBack()
        {
            if (moved) {
                try {
                    SetValue(selector, value);
                } catch (...) {
                }
            }
        }
        void Now()
        {
            if (moved)
                SetValue(selector, value);
            moved = false;
        }
    } putBack{selector, before, selects && Value(selector) != before};
    if constexpr (std::is_void_v<decltype(access())>) {
        access();
        putBack.Now();
    } else {
        auto result = access();
        putBack.Now();
        return result;
    }
}

} // namespace selected_access

// Selects `entry` on `selector`, runs `access` and puts the selector back on the entry it had.
// A failure of `access` is rethrown after the selector was put back; a failure to put it back
// (when `access` succeeded) is thrown.
template <typename Access>
auto WithSelectedEntry(GenApi::IEnumeration& selector, const GenICam::gcstring& entry, Access&& access)
    -> decltype(access())
{
    return selected_access::Borrow(
        selector,
        [&](int64_t value) {
            // Compared by value, as the selector was read once: an entry is a name of a value.
            GenApi::IEnumEntry* wanted = selector.GetEntryByName(entry);
            return wanted && wanted->GetValue() == value;
        },
        [&] { selector = entry; }, access);
}

// The same for an integer selector (an index such as DeviceSelector).
template <typename Access>
auto WithSelectedIndex(GenApi::IInteger& selector, int64_t index, Access&& access) -> decltype(access())
{
    return selected_access::Borrow(
        selector, [&](int64_t value) { return value == index; }, [&] { selector.SetValue(index); }, access);
}
