// Writing a configuration file's values one by one, and naming the value behind each refusal.
#include "EntryWriter.h"

#include "ConfigurationFile.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace configload {

namespace {

// A bag of one value, through the bag's own text form: the bag offers no other way to build one.
GenApi::CFeatureBag OneValue(const std::string& feature, const std::string& value)
{
    std::istringstream text(std::string("# ") + GenApi::FeatureBagMagicGuid + '\n' + feature + '\t' + value +
                            '\n');
    GenApi::CFeatureBag bag;
    text >> bag;
    return bag;
}

// Inside a catch block: the text of what was thrown.
std::string CaughtReason()
{
    const CQualifiedError error = QualifyCurrentException(std::string(), "Unknown error.");
    if (error.GetMessage().empty())
        return error.GetDetails();
    if (error.GetDetails().empty())
        return error.GetMessage();
    return error.GetMessage() + ": " + error.GetDetails();
}

} // namespace

bool InSelection(GenApi::INodeMap* map, const std::string& feature)
{
    try {
        GenApi::INode* node = map ? map->GetNode(feature.c_str()) : nullptr;
        if (!node)
            return false;
        GenApi::FeatureList_t selecting;
        GenApi::FeatureList_t selected;
        node->GetSelectingFeatures(selecting);
        node->GetSelectedFeatures(selected);
        return !selecting.empty() || !selected.empty();
    } catch (...) {
        // A node the run time cannot describe selects nothing here.
        return false;
    }
}

std::string ModuleName(GenTLModuleType type)
{
    const char* words = "the module";
    switch (type) {
    case GenTLModuleType_System:
        words = "the system";
        break;
    case GenTLModuleType_Interface:
        words = "the interface";
        break;
    case GenTLModuleType_Device:
        words = "the frame grabber";
        break;
    case GenTLModuleType_Stream:
        words = "the data stream";
        break;
    case GenTLModuleType_RemoteDevice:
        words = "the camera";
        break;
    }
    return std::string(words) + " (" + CConfigurationFile::ModuleTypetoString(type).toStdString() + ")";
}

std::string NotSetMessage(GenTLModuleType type, const std::string& feature, const std::string& value,
                          const std::string& selection)
{
    return "Feature '" + feature + "' of " + ModuleName(type) + " could not be set to '" + value + "'" +
           (selection.empty() ? "" : " for " + selection);
}

// The value a feature holds, in the form a save stores; none where it cannot be read.
std::optional<std::string> ReadValue(GenApi::INode* node)
{
    try {
        if (!GenApi::IsReadable(node))
            return std::nullopt;
        GenApi::CValuePtr value = node;
        return std::string(value->ToString(false, true).c_str());
    } catch (...) {
        return std::nullopt;
    }
}

WriteOutcome WriteValue(GenApi::INodeMap* map, const std::string& feature, const std::string& value)
{
    WriteOutcome outcome;
    try {
        // A load writes each value more than once, and tries others: a command, which a save never
        // stores, would run each time.
        if (GenApi::INode* node = map->GetNode(feature.c_str());
            node && node->GetPrincipalInterfaceType() == GenApi::intfICommand) {
            outcome.held = false;
            outcome.byNodeMap = true;
            outcome.reason =
                "Feature '" + feature + "' is a command, which a configuration file does not run";
            return outcome;
        }
        GenICam::gcstring_vector errors;
        GenApi::CFeatureBag bag = OneValue(feature, value);
        if (bag.LoadFromBag(map, false, &errors))
            return outcome;
        outcome.held = false;
        outcome.byNodeMap = true;
        for (const GenICam::gcstring& error : errors)
            outcome.reason += (outcome.reason.empty() ? "" : "\n") + std::string(error.c_str());
    } catch (...) {
        // The run time passes its port's own exceptions through: the device's refusal.
        outcome.held = false;
        outcome.reason = CaughtReason();
    }
    return outcome;
}

GenApi::CFeatureBag LatestLines(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map)
{
    const auto& lines = bag.GetEntries();
    std::map<std::string, bool> selection; // by feature, asked once each
    std::string text = std::string("# ") + GenApi::FeatureBagMagicGuid + '\n';
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string feature = lines[i].first.c_str();
        auto known = selection.find(feature);
        if (known == selection.end())
            known = selection.emplace(feature, InSelection(map, feature)).first;
        // A selector's lines and those of the features it selects stay, every one: each line of a
        // selected feature addresses the selector value of the selector line before it.
        bool replaced = false;
        for (size_t j = i + 1; j < lines.size() && !replaced && !known->second; ++j)
            replaced = lines[j].first.c_str() == feature;
        if (!replaced)
            text += feature + '\t' + lines[i].second.c_str() + '\n';
    }
    std::istringstream stream(text);
    GenApi::CFeatureBag latest;
    stream >> latest;
    return latest;
}

namespace {

// The selectors that choose the feature, by name; none for a feature outside any selection.
std::vector<std::string> SelectorsOf(GenApi::INodeMap* map, const std::string& feature)
{
    std::vector<std::string> names;
    try {
        GenApi::INode* node = map ? map->GetNode(feature.c_str()) : nullptr;
        if (!node)
            return names;
        GenApi::FeatureList_t selecting;
        node->GetSelectingFeatures(selecting);
        for (GenApi::IValue* selector : selecting)
            names.emplace_back(selector->GetNode()->GetName().c_str());
    } catch (...) {
        // A node the run time cannot describe is chosen by no selector here.
    }
    return names;
}

// The features the feature selects, directly or through the selectors it selects.
std::set<std::string> SelectedFrom(GenApi::INodeMap* map, const std::string& feature)
{
    std::set<std::string> reached;
    std::vector<GenApi::INode*> todo;
    try {
        if (GenApi::INode* node = map ? map->GetNode(feature.c_str()) : nullptr)
            todo.push_back(node);
        while (!todo.empty()) {
            GenApi::INode* node = todo.back();
            todo.pop_back();
            GenApi::FeatureList_t selected;
            node->GetSelectedFeatures(selected);
            for (GenApi::IValue* value : selected)
                if (reached.insert(value->GetNode()->GetName().c_str()).second)
                    todo.push_back(value->GetNode());
        }
    } catch (...) {
        // A node the run time cannot describe selects nothing here.
    }
    return reached;
}

// The selectors under whose values a save stores the feature's lines: those that choose it, but not one
// the feature chooses in turn. Of two selectors that select each other a save stores one outside the
// other's values, so its lines stand before any of the other's.
std::vector<std::string> WalkedSelectorsOf(GenApi::INodeMap* map, const std::string& feature)
{
    std::vector<std::string> selectors = SelectorsOf(map, feature);
    if (selectors.empty())
        return selectors;
    const std::set<std::string> selected = SelectedFrom(map, feature);
    selectors.erase(std::remove_if(selectors.begin(), selectors.end(),
                                   [&](const std::string& s) { return selected.count(s) != 0; }),
                    selectors.end());
    return selectors;
}

} // namespace

std::vector<Address> Addresses(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map)
{
    const auto& lines = bag.GetEntries();
    std::map<std::string, std::string> last; // each feature's last line
    for (const auto& line : lines)
        last[line.first.c_str()] = line.second.c_str();
    std::map<std::string, std::vector<std::string>> selectorsOf; // asked once per feature
    std::map<std::string, std::string> standing;                 // each selector, as the lines move it
    const auto standingOf = [&](const std::string& selector) -> const std::string& {
        auto found = standing.find(selector);
        if (found != standing.end())
            return found->second;
        std::string value;
        if (const auto named = last.find(selector); named != last.end()) {
            value = named->second;
        } else {
            try {
                GenApi::CValuePtr node = map ? map->GetNode(selector.c_str()) : nullptr;
                if (node && GenApi::IsReadable(node))
                    value = node->ToString(false, true).c_str();
            } catch (...) {
                // Where an unreadable selector stands is not known: its lines address the empty value.
            }
        }
        return standing.emplace(selector, value).first->second;
    };

    std::vector<Address> addresses;
    addresses.reserve(lines.size());
    for (const auto& line : lines) {
        const std::string feature = line.first.c_str();
        auto selectors = selectorsOf.find(feature);
        if (selectors == selectorsOf.end())
            selectors = selectorsOf.emplace(feature, SelectorsOf(map, feature)).first;
        std::string selection;
        for (const std::string& selector : selectors->second)
            selection += (selection.empty() ? "" : ", ") + selector + " '" + standingOf(selector) + "'";
        addresses.emplace_back(feature, std::move(selection));
        // A selector's line moves it for the lines after it (kept for every feature: any may select).
        standing[feature] = line.second.c_str();
    }
    return addresses;
}

std::vector<bool> Unselected(const GenApi::CFeatureBag& bag, GenApi::INodeMap* map)
{
    const auto& lines = bag.GetEntries();
    std::map<std::string, size_t> lastLine; // each feature's latest line so far
    std::set<std::string> inBag;
    for (const auto& line : lines)
        inBag.insert(line.first.c_str());
    std::map<std::string, std::vector<std::string>> selectorsOf; // those with lines in the bag
    std::vector<bool> unselected(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string feature = lines[i].first.c_str();
        auto selectors = selectorsOf.find(feature);
        if (selectors == selectorsOf.end()) {
            std::vector<std::string> named = WalkedSelectorsOf(map, feature);
            named.erase(std::remove_if(named.begin(), named.end(),
                                       [&](const std::string& s) { return inBag.count(s) == 0; }),
                        named.end());
            selectors = selectorsOf.emplace(feature, std::move(named)).first;
        }
        if (!selectors->second.empty()) {
            std::optional<size_t> latestSelector;
            for (const std::string& selector : selectors->second)
                if (const auto at = lastLine.find(selector); at != lastLine.end())
                    latestSelector = std::max(latestSelector.value_or(0), at->second);
            const auto previous = lastLine.find(feature);
            unselected[i] =
                !latestSelector || (previous != lastLine.end() && previous->second > *latestSelector);
        }
        lastLine[feature] = i;
    }
    return unselected;
}

std::optional<HeldMap> HeldValues(GenApi::INodeMap* map)
{
    // The run time leaves out a feature whose read throws one of its own exceptions, but a port's own
    // exception ends its walk: such features are left out before it starts, so that one unreadable
    // feature does not hide the module's other values.
    GenApi::NodeList_t nodes;
    map->GetNodes(nodes);
    GenICam::gcstring_vector readable;
    bool leftOut = false;
    for (GenApi::INode* node : nodes) {
        try {
            // Only what a save may store is read: another register may change when it is read.
            if (auto* value = dynamic_cast<GenApi::IValue*>(node);
                value && node->IsStreamable() && GenApi::IsReadable(node))
                value->ToString();
        } catch (const GenICam::GenericException&) {
            // Left out by the run time itself.
        } catch (...) {
            leftOut = true;
            continue;
        }
        readable.push_back(node->GetName());
    }
    if (leftOut && readable.empty())
        return std::nullopt;

    GenApi::CFeatureBag now;
    try {
        now.StoreToBag(map, -1, leftOut ? &readable : nullptr);
    } catch (...) {
        // A feature the port refuses to read under another selector value only.
        return std::nullopt;
    }
    // A save ends a selector's walk with the value it held: the last line of each address stands.
    HeldMap values;
    const std::vector<Address> addresses = Addresses(now, map);
    const auto& entries = now.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        values[addresses[i]] = entries[i].second.c_str();
    return values;
}

CEntryWriter::CEntryWriter(const std::vector<SavedEntry>& entries, MapOf mapOf)
    : m_entries(entries), m_mapOf(std::move(mapOf))
{
    for (const SavedEntry& entry : m_entries)
        if (GenApi::INodeMap* map = m_mapOf(entry.type); map && m_before.count(entry.type) == 0)
            m_before[entry.type] = HeldValues(map).value_or(HeldMap());
}

CEntryWriter::Pass CEntryWriter::WriteAll(const std::map<ValueKey, std::string>& replaced)
{
    return Write(replaced, nullptr);
}

CEntryWriter::Pass CEntryWriter::WriteRefused(const Pass& earlier)
{
    std::set<ValueKey> again;
    for (const auto& [key, reason] : earlier.refused)
        if (earlier.appliedRefused.count(key) == 0)
            again.insert(key);
    // A module whose applying feature is not named may apply its settings at any write: every value of
    // it is written again, so that the settings are applied with all of them.
    for (size_t e = 0; e < m_entries.size(); ++e)
        if (m_applying.count(m_entries[e].type) == 0)
            for (size_t i = 0; i < m_entries[e].bag.GetEntries().size(); ++i)
                again.insert({e, i});
    if (again.empty())
        return Pass();
    return Write({}, &again);
}

CEntryWriter::Pass CEntryWriter::WriteUndone()
{
    std::set<ValueKey> undone;
    for (const auto& [key, held] : m_written) {
        GenApi::INodeMap* map = m_mapOf(m_entries[key.first].type);
        GenApi::INode* node =
            map ? map->GetNode(m_entries[key.first].bag.GetEntries()[key.second].first) : nullptr;
        if (const std::optional<std::string> now = node ? ReadValue(node) : std::nullopt; now && *now != held)
            undone.insert(key);
    }
    if (undone.empty())
        return Pass();
    return Write({}, &undone);
}

CEntryWriter::Pass CEntryWriter::Write(const std::map<ValueKey, std::string>& replaced,
                                       const std::set<ValueKey>* only)
{
    Pass pass;
    if (only == nullptr)
        m_written.clear();
    for (size_t e = 0; e < m_entries.size(); ++e) {
        const SavedEntry& entry = m_entries[e];
        GenApi::INodeMap* map = m_mapOf(entry.type);
        if (!map)
            continue;
        const auto& saved = entry.bag.GetEntries();
        const std::vector<Address> addresses = Addresses(entry.bag, map);
        const std::vector<bool> unselected = Unselected(entry.bag, map);
        std::map<std::string, std::string> unmoved; // selectors whose latest line was not written: its text
        std::map<std::string, std::vector<std::string>> selectorsOf;
        // The lines in the order they are written: the applying feature's last.
        std::vector<size_t> order;
        std::vector<size_t> applyingLines;
        const auto applying = m_applying.find(entry.type);
        const bool deferred = applying != m_applying.end() && !InSelection(map, applying->second);
        for (size_t i = 0; i < saved.size(); ++i)
            (deferred && applying->second == saved[i].first.c_str() ? applyingLines : order).push_back(i);
        order.insert(order.end(), applyingLines.begin(), applyingLines.end());
        // A retry writes the selector lines a retried line stands under, up to it.
        std::set<std::string> retriedSelectors;
        if (only != nullptr)
            for (const ValueKey& key : *only)
                if (key.first == e)
                    for (const std::string& selector :
                         WalkedSelectorsOf(map, saved[key.second].first.c_str()))
                        retriedSelectors.insert(selector);
        for (size_t i : order) {
            const ValueKey key{e, i};
            const std::string feature = saved[i].first.c_str();
            if (only != nullptr && only->count(key) == 0 && retriedSelectors.count(feature) == 0)
                continue;
            pass.appliedLast.erase(entry.type);
            ++pass.writes;
            const auto replacement = replaced.find(key);
            const std::string value =
                replacement != replaced.end() ? replacement->second : std::string(saved[i].second.c_str());

            // A value that addresses no selector value is not written: it would land where the selector
            // stands, on a selector value whose own line set it already.
            std::string orphan;
            if (unselected[i]) {
                orphan = "No line of its selector stands before it since its previous line: the line of its "
                         "selector value is missing, and the value is not written";
            } else {
                auto selectors = selectorsOf.find(feature);
                if (selectors == selectorsOf.end())
                    selectors = selectorsOf.emplace(feature, WalkedSelectorsOf(map, feature)).first;
                for (const std::string& selector : selectors->second)
                    if (const auto refused = unmoved.find(selector);
                        refused != unmoved.end() && orphan.empty())
                        orphan = "The line of its selector before it (" + refused->second +
                                 ") was refused: the value is not written";
            }
            if (!orphan.empty()) {
                // A selector's own line that is not written leaves the lines it selects without a value.
                unmoved[feature] = feature + " '" + value + "'";
                pass.refused.insert({key, orphan});
                if (m_met.insert({key, orphan}).second)
                    pass.fresh.push_back(
                        {key, entry.type, feature, NotSetMessage(entry.type, feature, value), orphan});
                continue;
            }

            GenApi::INode* node = map->GetNode(feature.c_str());
            const bool writable = node && dynamic_cast<GenApi::IValue*>(node) && GenApi::IsWritable(node);
            const std::optional<std::string> prior = writable ? ReadValue(node) : std::nullopt;
            const WriteOutcome outcome = WriteValue(map, feature, value);
            const bool applyingLine = deferred && feature == applying->second;
            if (outcome.held) {
                unmoved.erase(feature);
                if (applyingLine)
                    pass.appliedLast[entry.type] = std::string();
                else if (only == nullptr && deferred && !InSelection(map, feature))
                    if (const std::optional<std::string> now = writable ? ReadValue(node) : std::nullopt)
                        m_written[key] = *now;
                continue;
            }
            // A device that applies its settings at this write may hold the value it took and refuse
            // only their application, or refuse the whole call and hold what it held before; one that
            // refused the value itself holds what it held before too. A device that refuses to apply its
            // settings refuses every write that applies them, the value it held included: such a
            // refusal is the settings', not this value's (a feature that is not writable is refused by
            // the run time alone, whatever value it holds).
            bool taken = false;
            if (writable && !outcome.byNodeMap) {
                const std::optional<std::string> now = ReadValue(node);
                taken = now && *now == value;
                if (!taken && prior && now && *now == *prior && *prior != value) {
                    const WriteOutcome again = WriteValue(map, feature, *prior);
                    taken = !again.held && !again.byNodeMap;
                }
            }
            pass.refused.insert({key, outcome.reason});
            if (taken) {
                unmoved.erase(feature);
                pass.appliedRefused.insert(key);
                if (applyingLine)
                    pass.appliedLast[entry.type] = outcome.reason;
                continue;
            }
            unmoved[feature] = feature + " '" + value + "'";
            // The same refusal again is no news.
            if (!m_met.insert({key, outcome.reason}).second)
                continue;
            pass.fresh.push_back({key, entry.type, feature,
                                  NotSetMessage(entry.type, feature, value, addresses[i].second),
                                  outcome.reason});
        }
    }
    return pass;
}

} // namespace configload
