// Writes the values of a configuration file's entries into the node maps one by one, and names the value
// behind each refusal, also one the device gives only when it applies its settings at a later write.
#pragma once

#include <common/GenTLModuleType.h>

#include <GenApi/GenApi.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace configload {

// A module's saved values, as one entry of the archive holds them.
struct SavedEntry {
    GenTLModuleType type;
    GenApi::CFeatureBag bag;
};

// One value of the entries: the entry's index in load order and the value's position in its bag.
using ValueKey = std::pair<size_t, size_t>;

// The n-th occurrence of each value's name in the bag, by position: a selector's features stand in the
// bag once per selector value.
std::vector<int> Occurrences(const GenApi::CFeatureBag& bag);

using HeldMap = std::map<std::pair<std::string, int>, std::string>;
// The values a node map holds now, as a save would store them, by name and occurrence. A feature
// that cannot be read is left out; nothing when the node map cannot be read at all.
std::optional<HeldMap> HeldValues(GenApi::INodeMap* map);

// A device may take a value and refuse it only when a later write applies its settings (commits them);
// it then keeps the value, and every later commit fails too until it is replaced. The writer keeps, per
// module, what it wrote in order, and learns which features commit from their refusals: the values a
// refused commit applied are those written since the last write of such a feature that held, and of
// them the ones that changed the device are the suspects.
class CEntryWriter {
public:
    using MapOf = std::function<GenApi::INodeMap*(GenTLModuleType)>;

    struct Refusal {
        ValueKey at; // the write that met it
        GenTLModuleType type;
        std::string feature; // the value's feature: the one written, or the one the device refused
        std::string message;
        std::string details;
    };
    // What one pass met: the refusals not met before, and every refused write with its reason.
    struct Pass {
        std::vector<Refusal> fresh;
        std::set<std::pair<ValueKey, std::string>> refused;
        // Whether the write at the key was refused, for whatever reason.
        bool Refuses(const ValueKey& key) const
        {
            const auto found = refused.lower_bound({key, std::string()});
            return found != refused.end() && found->first == key;
        }
    };

    // Reads what every registered module holds before anything is written: a value written that
    // differs from it is a change.
    CEntryWriter(const std::vector<SavedEntry>& entries, MapOf mapOf);

    // Writes every value of every entry of a registered module, in order, whatever any other write
    // throws. Values at the keys of replaced stand in for the saved ones.
    Pass WriteAll(const std::map<ValueKey, std::string>& replaced = {});

private:
    struct Write {
        ValueKey key;
        std::string feature;
        std::string value;
        bool changed;
        bool taken; // the device holds the value, applied or not
        bool held;  // the write returned without an error
    };
    struct Outcome {
        bool held = true;
        bool byNodeMap = false; // refused by the run time's loader, which names it in reason
        std::string reason;
    };

    Outcome WriteOne(GenApi::INodeMap* map, const std::string& feature, const std::string& value) const;
    std::optional<Refusal> Refused(GenTLModuleType type, const Write& write, const Outcome& outcome);
    // Whether the device applies its settings, at the applying write, with the value it held before the
    // load in place of the suspect's; the suspect's value is written again afterwards. True where that
    // cannot be told.
    bool AppliesWithout(GenTLModuleType type, const Write& suspect, const Write& applying);
    // The first write of the module's journal after the last one of a committing feature that held.
    size_t SinceApplied(GenTLModuleType type) const;
    // The values the device took since it last applied its settings and that were not named yet (the
    // writes after the last one of a committing feature that held), only those that changed it or all.
    std::vector<const Write*> Suspects(GenTLModuleType type, bool changedOnly) const;

    const std::vector<SavedEntry>& m_entries;
    MapOf m_mapOf;
    std::map<GenTLModuleType, HeldMap> m_before;
    std::map<ValueKey, std::string> m_lastWritten;
    std::map<GenTLModuleType, std::vector<Write>> m_journal;
    std::map<GenTLModuleType, std::set<std::string>> m_committing;
    std::set<ValueKey> m_named;
    std::set<std::pair<ValueKey, std::string>> m_met;
};

} // namespace configload
