// Writes the values of a configuration file's entries into the node maps one by one, and names the values
// the node map or the device refuses at their write.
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

// The bag without each line that a later line of the same feature replaces: a feature that a file names
// twice stands for the last value it names. A selector and the features it selects keep every line: a
// save stores them once per selector value, each after a line of the selector, and the lines of one
// address different values.
GenApi::CFeatureBag LatestLines(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map);

// Whether a selector selects the feature, or the feature selects others: such a feature holds a value per
// selector value, or its value decides what the lines after it address.
bool InSelection(GenApi::INodeMap* map, const std::string& feature);

// Where a value of a bag lands: its feature and, for a feature that selectors choose, the value each of them
// stands at when the line is written ("ZNX_IO_OUT_PORT 'ZNX_IO_TTLOUT_CH1'"), empty for any other feature.
using Address = std::pair<std::string, std::string>;
// The address of each line of the bag, by position. A selected feature's line before any line of its
// selector lands where the selector's last line leaves it (where a pass over the bag ends), or, when the bag
// has no line of it, where the node map holds the selector now.
std::vector<Address> Addresses(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map);

// Which lines of the bag stand under no selector value: a line of a selected feature that no line of its
// selectors precedes, or that follows another line of the feature with none of theirs between (the line
// of its own selector value is missing, as a save writes each feature once after each selector value). A
// feature whose selectors have no line in the bag (one a save does not walk) stands where they stand, and
// so does one against a selector it selects in turn (of the two, a save stores one outside the other's
// values).
std::vector<bool> Unselected(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map);

// One value of the entries: the entry's index in load order and the value's position in its bag.
using ValueKey = std::pair<size_t, size_t>;

using HeldMap = std::map<Address, std::string>;
// The values a node map holds now, as a save would store them, by address: a selected feature once per
// selector value. A feature that cannot be read is left out; nothing when the node map cannot be read at
// all.
std::optional<HeldMap> HeldValues(GenApi::INodeMap* map);

// What one write met.
struct WriteOutcome {
    bool held = true;
    bool byNodeMap = false; // refused by the run time's loader, which names it in reason
    std::string reason;
};
// Writes one value through the run time's loader, as a load writes it; a port's exception is the device's
// refusal.
WriteOutcome WriteValue(GenApi::INodeMap* map, const std::string& feature, const std::string& value);

// The module in words a user reads, with the abbreviation its entry is named by: "the camera (rdev)", "the
// frame grabber (dev)", "the data stream (str)", "the interface (int)", "the system (sys)".
std::string ModuleName(GenTLModuleType type);

// "Feature 'F' of the camera (rdev) could not be set to 'V'", followed by " for S 'v'" for a feature under
// selectors (selection: where they stand, as Addresses names it).
std::string NotSetMessage(GenTLModuleType type, const std::string& feature, const std::string& value,
                          const std::string& selection = std::string());

// A device may take a value and refuse it only when it applies its settings (at a later write, or at the
// start of acquisition); it then keeps the value, and every later application fails too until the value
// is replaced. The writer names what the device or the node map refuses at the write itself; a write
// that the device took but whose application of the settings it refused is left to the settings check
// (SettingsCheck.h), which tells the values behind it. A value of a selected feature is named with the
// selector values it addresses; one whose selector line was refused or is missing (Unselected) addresses
// no selector value: it is named as refused and not written, so that it never lands on another one.
class CEntryWriter {
public:
    using MapOf = std::function<GenApi::INodeMap*(GenTLModuleType)>;

    struct Refusal {
        ValueKey at; // the write that met it
        GenTLModuleType type;
        std::string feature; // the value's feature
        std::string message;
        std::string details;
    };
    // What one pass met: the refusals of values not met before, every refused write with its reason, and
    // the writes whose application of the settings the device refused (value taken, write failed).
    struct Pass {
        std::vector<Refusal> fresh;
        std::set<std::pair<ValueKey, std::string>> refused;
        std::set<ValueKey> appliedRefused;
        // By module: the outcome of the pass's last write of the module, when that was a line of its
        // applying feature (empty: the device applied its settings with every value of the pass;
        // else its refusal). A module absent was last written otherwise.
        std::map<GenTLModuleType, std::string> appliedLast;
        size_t writes = 0; // lines the pass wrote
        // Whether the write at the key was refused, for whatever reason.
        bool Refuses(const ValueKey& key) const
        {
            const auto found = refused.lower_bound({key, std::string()});
            return found != refused.end() && found->first == key;
        }
    };

    // Reads what every registered module holds before anything is written.
    CEntryWriter(const std::vector<SavedEntry>& entries, MapOf mapOf);

    // Names the feature whose write makes the module's device apply its settings: a pass writes its
    // lines (outside any selection) after the module's other lines of their entry, so that the
    // settings are applied once, with every value the pass wrote.
    void SetApplying(GenTLModuleType type, const std::string& feature) { m_applying[type] = feature; }

    // Writes every value of every entry of a registered module, in order, whatever any other write
    // throws. Values at the keys of replaced stand in for the saved ones.
    Pass WriteAll(const std::map<ValueKey, std::string>& replaced = {});
    // Writes again only the values the earlier pass refused (those the device took and refused only
    // to apply stay as written), with the lines of their selectors before them: a value that a later
    // one made valid is taken now, and every other value is written once. A module without a named
    // applying feature has every value written again, as its device may apply its settings at any.
    Pass WriteRefused(const Pass& earlier);
    // Of a module whose applying feature is named, the values outside any selection that a later write
    // undid since the last full pass wrote them (read back otherwise than then) are written again.
    Pass WriteUndone();

    // What the module held before the first pass, as a save stores it.
    const HeldMap& Before(GenTLModuleType type) { return m_before[type]; }

private:
    const std::vector<SavedEntry>& m_entries;
    MapOf m_mapOf;
    // Writes the keys of only (all when null), and the selector lines they stand under.
    Pass Write(const std::map<ValueKey, std::string>& replaced, const std::set<ValueKey>* only);

    std::map<GenTLModuleType, HeldMap> m_before;
    std::map<GenTLModuleType, std::string> m_applying;
    // What the last full pass read back after each value it wrote that WriteUndone checks.
    std::map<ValueKey, std::string> m_written;
    std::set<std::pair<ValueKey, std::string>> m_met;
};

} // namespace configload
