// The end of a configuration load for a module whose device applies its settings only at some writes (and
// at the start of acquisition): the settings applied as a start applies them, and each value behind a
// refusal named.
#pragma once

#include "EntryWriter.h"

#include <GenApi/GenApi.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace configload {

// The device applies its settings when the applying feature is written (with the value it holds: nothing
// else changes). A refusal of that application names no value; the check finds them:
// - the values the file changed are set back to those held before the load; when the device then applies
//   its settings it is back where it was, and the file's values are set again one at a time, each
//   applied: a refused one is named (on its own, or with the values it is refused together with) and set
//   back again, so that the next shows too;
// - when the device refuses even the values it held before, a value it kept (one it refused earlier and
//   holds since, which the file does not change) is among them: each value the reason names, then each
//   number the file sets to what the device holds, is tried with other values it may take, and one whose
//   replacement ends the refusal (for a value the reason does not name: lets the device apply its
//   settings) is named, and the replacement kept while the check runs; where several features hold the
//   value the reason names, they are moved together and each set back alone, and one that brings the
//   refusal of its value back is named.
// The device ends holding the file's values, refused ones included, as the writes left them, and the
// values it held before where the file sets none.
class CSettingsCheck {
public:
    // before: what the module held before the load; applying: the feature whose write applies the
    // settings; notTaken: the writes the device or the node map refused on their own (named already).
    CSettingsCheck(const std::vector<SavedEntry>& entries, GenTLModuleType type, GenApi::INodeMap* map,
                   const HeldMap& before, std::string applying, const std::set<ValueKey>& notTaken);

    // The refusal of the device's settings applied now, or nothing when it applies them.
    std::optional<std::string> Apply();
    // Applies the settings; when refused, names every value behind the refusal. Empty when the device
    // applies its settings with the file's values. applied: the outcome of the load's own last write,
    // when that applied the settings with every value already (empty: applied; else the refusal), so
    // that they are not applied again for nothing.
    std::vector<CEntryWriter::Refusal> Judge(const std::string* applied = nullptr);
    // Applies the settings once more (after writes that left them unapplied): the refusal, if any, as
    // one of the settings as a whole.
    std::optional<CEntryWriter::Refusal> Reapply();

private:
    // A value of the file that differs from the one the device held before the load.
    struct Change {
        ValueKey key;
        std::string feature;
        std::string saved;
        std::string baseline; // the value the check falls back to: the one held before, or a replacement
    };

    bool Write(const std::string& feature, const std::string& value);
    // Finds the kept values behind the refusal of the settings held before, replacing each by a value the
    // device applies; the refusal left when none can be found.
    std::optional<std::string> ReplaceKept(std::string reason, std::vector<CEntryWriter::Refusal>& refusals,
                                           std::map<std::string, std::string>& replaced);
    // Of the file's values accepted so far, the one the change is refused together with; none when it is
    // refused on its own. Leaves the device with the accepted values and without the change.
    const Change* RefusedWith(const Change& change, const std::vector<const Change*>& accepted);
    CEntryWriter::Refusal Named(const Change& change, const std::string& reason, const Change* with) const;
    // heldBefore: the device refuses also the values it held before the load.
    CEntryWriter::Refusal Unpinned(const std::string& reason, bool heldBefore) const;
    // The file's line of the feature, if it has one.
    std::optional<ValueKey> LineOf(const std::string& feature) const;

    const std::vector<SavedEntry>& m_entries;
    GenTLModuleType m_type;
    GenApi::INodeMap* m_map;
    const HeldMap& m_before;
    std::string m_applying;
    std::vector<Change> m_changes;
};

} // namespace configload
