// The auto-updater that copies one camera feature's value, through a mapping, into a list of
// frame-grabber features (pixel format over enumerations, width over integers).
#pragma once

#include "autoupdate/AutoUpdaterNodeCallbackBase.h"

#include <functional>
#include <type_traits>
#include <vector>

// Carries a camera value over to grabber features whenever GenApi reports a change of the watched
// node: read the value, map it once, write the result to the targets in list order. Failures
// inside the call go to ReportCurrentFailure and do not leave the operator. The watched pointer
// must not be empty, since the constructor dereferences it.
template <class Pointer, class Value>
class CAutoUpdaterNodeCallback : public GenApi::CNodeCallback, public CAutoUpdaterNodeCallbackBase {
public:
    using Mapping = std::function<Value(const Value&)>;

    CAutoUpdaterNodeCallback(Pointer watched, std::vector<Pointer> targets, Mapping mapping)
        : GenApi::CNodeCallback(watched->GetNode(), GenApi::cbPostOutsideLock),
          CAutoUpdaterNodeCallbackBase(watched->GetNode()->GetDisplayName()), m_watched(watched),
          m_targets(std::move(targets)), m_mapping(std::move(mapping))
    {
    }

    void operator()(GenApi::ECallbackType type) const override
    {
        // Only the phase given to the base class passes, here cbPostOutsideLock, so the grabber
        // writes happen after the camera map's lock is released.
        if (type != type_)
            return;
        try {
            Value value;
            if constexpr (std::is_same_v<Value, GenICam::gcstring>) {
                GenApi::IEnumEntry* entry = m_watched->GetCurrentEntry(false, false);
                if (!entry)
                    return;
                value = entry->GetSymbolic();
            } else {
                value = m_watched->GetValue(false, false);
            }
            const Value mapped = m_mapping(value);
            for (const Pointer& target : m_targets) {
                // A target that is not writable is skipped and the next one still gets its value.
                // A write that throws ends the loop, so later targets keep their old value.
                if (IsTargetWritable(target))
                    *target = mapped;
            }
        } catch (...) {
            ReportCurrentFailure();
        }
    }

    void Destroy() override { delete this; }

private:
    Pointer m_watched;
    std::vector<Pointer> m_targets;
    Mapping m_mapping;
};
