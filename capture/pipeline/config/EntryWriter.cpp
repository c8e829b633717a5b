// Writing a configuration file's values one by one, and naming the value behind each refusal.
#include "EntryWriter.h"

#include "ConfigurationFile.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <algorithm>
#include <cctype>
#include <sstream>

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

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether the text holds the word (a feature's name, a value) as a word of its own.
bool Names(const std::string& text, const std::string& word)
{
    if (word.empty())
        return false;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
            (end == text.size() || !IsWordCharacter(text[end])))
            return true;
    }
    return false;
}

// The features of the writes, quoted, in order.
template <class Writes> std::string Listed(const Writes& writes)
{
    std::string list;
    for (const auto* write : writes)
        list += (list.empty() ? "'" : ", '") + write->feature + "'";
    return list;
}

std::string NotSet(GenTLModuleType type, const std::string& feature, const std::string& value)
{
    return "Feature '" + feature + "' of module '" +
           CConfigurationFile::ModuleTypetoString(type).toStdString() + "' could not be set to '" + value +
           "'";
}

} // namespace

std::vector<int> Occurrences(const GenApi::CFeatureBag& bag)
{
    std::map<std::string, int> seen;
    std::vector<int> occurrences;
    for (const auto& value : bag.GetEntries())
        occurrences.push_back(seen[value.first.c_str()]++);
    return occurrences;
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
    HeldMap values;
    const std::vector<int> occurrences = Occurrences(now);
    const auto& entries = now.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        values[{entries[i].first.c_str(), occurrences[i]}] = entries[i].second.c_str();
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
    Pass pass;
    for (size_t e = 0; e < m_entries.size(); ++e) {
        const SavedEntry& entry = m_entries[e];
        GenApi::INodeMap* map = m_mapOf(entry.type);
        if (!map)
            continue;
        const std::vector<int> occurrences = Occurrences(entry.bag);
        const auto& saved = entry.bag.GetEntries();
        for (size_t i = 0; i < saved.size(); ++i) {
            const ValueKey key{e, i};
            const std::string feature = saved[i].first.c_str();
            const auto replacement = replaced.find(key);
            const std::string value =
                replacement != replaced.end() ? replacement->second : std::string(saved[i].second.c_str());

            // A change: another value than this place wrote last, or, the first time, than the device held.
            bool changed = true;
            if (const auto last = m_lastWritten.find(key); last != m_lastWritten.end()) {
                changed = last->second != value;
            } else {
                const auto& before = m_before[entry.type];
                const auto held = before.find({feature, occurrences[i]});
                changed = held == before.end() || held->second != value;
            }
            m_lastWritten[key] = value;

            GenApi::INode* node = map->GetNode(feature.c_str());
            const bool writable = node && dynamic_cast<GenApi::IValue*>(node) && GenApi::IsWritable(node);
            const Outcome outcome = WriteOne(map, feature, value);
            Write write{key, feature, value, changed, outcome.held, outcome.held};
            if (!outcome.held && writable) {
                // A device that applies its settings later holds a value it refused only then; one it
                // refused on its own holds what it held before (a feature that is not writable is refused
                // by the run time alone, whatever value it holds).
                try {
                    GenApi::CValuePtr now = node;
                    write.taken = GenApi::IsReadable(node) && value == now->ToString(false, true).c_str();
                } catch (...) {
                    write.taken = false;
                }
            }
            m_journal[entry.type].push_back(write);
            if (outcome.held)
                continue;
            pass.refused.insert({key, outcome.reason});
            // The same refusal again (the device still keeps what it refused) is no news.
            if (!m_met.insert({key, outcome.reason}).second)
                continue;
            if (std::optional<Refusal> refusal = Refused(entry.type, write, outcome))
                pass.fresh.push_back(std::move(*refusal));
        }
    }
    return pass;
}

CEntryWriter::Outcome CEntryWriter::WriteOne(GenApi::INodeMap* map, const std::string& feature,
                                             const std::string& value) const
{
    Outcome outcome;
    try {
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

std::optional<CEntryWriter::Refusal> CEntryWriter::Refused(GenTLModuleType type, const Write& write,
                                                           const Outcome& outcome)
{
    if (!write.taken) {
        m_named.insert(write.key);
        if (outcome.byNodeMap)
            return Refusal{write.key, type, write.feature, outcome.reason, std::string()};
        return Refusal{write.key, type, write.feature, NotSet(type, write.feature, write.value),
                       outcome.reason};
    }

    // Taken but refused: the device refused its settings as this write applied them, the value just
    // written among them. Until its settings are applied again it keeps what it refused, and every
    // write that applies them meets the same refusal: that is no news.
    m_committing[type].insert(write.feature);
    const std::vector<Write>& journal = m_journal.at(type);
    for (size_t w = SinceApplied(type); w + 1 < journal.size(); ++w)
        if (journal[w].taken && !journal[w].held)
            return std::nullopt;
    // A reason that names the feature of exactly one value written since, other than the write that met
    // it (whose own name a refused write's reason carries), tells, also when that value changed nothing:
    // the device may keep it from an earlier load that it refused.
    std::vector<const Write*> byName = Suspects(type, false);
    byName.erase(std::remove_if(byName.begin(), byName.end(),
                                [&](const Write* w) {
                                    return w->key == write.key || !Names(outcome.reason, w->feature);
                                }),
                 byName.end());
    bool byReason = byName.size() == 1;
    std::vector<const Write*> suspects = byReason ? byName : Suspects(type, true);
    if (suspects.size() > 1) {
        // A reason that names one of them, or its value, tells. A value of one character (a flag, a
        // small count) is too common a word of a reason (a path, a line number) to tell anything.
        std::vector<const Write*> named;
        std::copy_if(suspects.begin(), suspects.end(), std::back_inserter(named), [&](const Write* w) {
            return Names(outcome.reason, w->feature) ||
                   (w->value.size() > 1 && Names(outcome.reason, w->value));
        });
        if (named.size() == 1) {
            suspects = named;
            byReason = true;
        }
    }
    // The only value the load changed is the one refused only if the device applies its settings
    // without it: it may keep a refused value from before the load that the load wrote unchanged.
    const bool heldBefore =
        suspects.size() == 1 && !byReason && !AppliesWithout(type, *suspects.front(), write);
    if (suspects.size() == 1 && !heldBefore) {
        const Write& suspect = *suspects.front();
        m_named.insert(suspect.key);
        const std::string when =
            suspect.key == write.key
                ? "The device refused it when it applied its settings: "
                : "The device refused it when it applied its settings at the write of '" + write.feature +
                      "': ";
        // While it keeps the refused value every later application of its settings fails: another value
        // written since that it would refuse too shows only once this one is replaced.
        std::vector<const Write*> others = Suspects(type, true);
        others.erase(std::remove_if(others.begin(), others.end(),
                                    [&](const Write* w) { return w->key == suspect.key; }),
                     others.end());
        std::string details = when + outcome.reason;
        if (!others.empty())
            details += "\nOther values written since it last applied them, which it checks only when it "
                       "applies them again: " +
                       Listed(others);
        return Refusal{write.key, type, suspect.feature, NotSet(type, suspect.feature, suspect.value),
                       details};
    }
    // Which value it was the load cannot tell: the write that met the refusal stands for them.
    std::string details = "The device refused its settings when it applied them: " + outcome.reason;
    if (!suspects.empty())
        details += "\nValues written since it last applied them: " + Listed(suspects);
    if (heldBefore)
        details += "\nIt refuses them also without this change: a value it held before the load is among "
                   "those refused";
    m_named.insert(write.key);
    return Refusal{write.key, type, write.feature, NotSet(type, write.feature, write.value), details};
}

bool CEntryWriter::AppliesWithout(GenTLModuleType type, const Write& suspect, const Write& applying)
{
    // Not to be told: the write that applies the settings is the suspect itself, a feature that the
    // entry names more than once (a selector's, written under another selector value now), or one
    // that the device did not hold before.
    const auto& saved = m_entries[suspect.key.first].bag.GetEntries();
    const auto sameName = [&](const auto& value) { return suspect.feature == value.first.c_str(); };
    if (suspect.key == applying.key || std::count_if(saved.begin(), saved.end(), sameName) != 1)
        return true;
    const auto& before = m_before[type];
    const auto held = before.find({suspect.feature, 0});
    GenApi::INodeMap* map = m_mapOf(type);
    if (held == before.end() || !map)
        return true;
    // The value held before, applied; then the file's value again, which the device keeps.
    const bool applies = WriteOne(map, suspect.feature, held->second).held &&
                         WriteOne(map, applying.feature, applying.value).held;
    WriteOne(map, suspect.feature, suspect.value);
    return applies;
}

size_t CEntryWriter::SinceApplied(GenTLModuleType type) const
{
    const std::vector<Write>& journal = m_journal.at(type);
    const auto committing = m_committing.find(type);
    if (committing == m_committing.end())
        return 0;
    for (size_t w = journal.size(); w-- > 0;)
        if (journal[w].held && committing->second.count(journal[w].feature) != 0)
            return w + 1;
    return 0;
}

std::vector<const CEntryWriter::Write*> CEntryWriter::Suspects(GenTLModuleType type, bool changedOnly) const
{
    const std::vector<Write>& journal = m_journal.at(type);
    const size_t from = SinceApplied(type);
    // Per place, its latest write that the device took (the value it keeps), once a write since then
    // changed it (or at all, when not only changes count).
    std::map<ValueKey, const Write*> latest;
    std::set<ValueKey> changed;
    for (size_t w = from; w < journal.size(); ++w) {
        const Write& write = journal[w];
        if (!write.taken || m_named.count(write.key) != 0)
            continue;
        latest[write.key] = &write;
        if (write.changed || !changedOnly)
            changed.insert(write.key);
    }
    std::vector<const Write*> suspects;
    for (const ValueKey& key : changed)
        suspects.push_back(latest.at(key));
    return suspects;
}

} // namespace configload
