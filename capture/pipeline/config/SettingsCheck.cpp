// The settings of a module applied at the end of a configuration load, and the values behind a refusal.
#include "SettingsCheck.h"

#include "ProbeValues.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <utility>

namespace configload {

namespace {

constexpr size_t kNoLine = std::numeric_limits<size_t>::max();

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether the text holds the word (a feature's name, a value) as a word of its own.
bool NamesWord(const std::string& text, const std::string& word)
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

// The reason with each number (decimal or hexadecimal) as '#': a device may name an address or a count
// that differs from one refusal of the same value to the next.
std::string Shape(const std::string& reason)
{
    std::string shape;
    for (size_t i = 0; i < reason.size();) {
        if (std::isdigit(static_cast<unsigned char>(reason[i])) == 0) {
            shape += reason[i++];
            continue;
        }
        while (i < reason.size() && (std::isxdigit(static_cast<unsigned char>(reason[i])) != 0 ||
                                     reason[i] == 'x' || reason[i] == 'X'))
            ++i;
        shape += '#';
    }
    return shape;
}

} // namespace

CSettingsCheck::CSettingsCheck(const std::vector<SavedEntry>& entries, GenTLModuleType type,
                               GenApi::INodeMap* map, const HeldMap& before, std::string applying,
                               const std::set<ValueKey>& notTaken)
    : m_entries(entries), m_type(type), m_map(map), m_before(before), m_applying(std::move(applying))
{
    for (size_t e = 0; e < m_entries.size(); ++e) {
        if (m_entries[e].type != m_type)
            continue;
        const auto& saved = m_entries[e].bag.GetEntries();
        const std::vector<Address> addresses = Addresses(m_entries[e].bag, m_map);
        for (size_t i = 0; i < saved.size(); ++i) {
            const std::string feature = saved[i].first.c_str();
            const std::string value = saved[i].second.c_str();
            // A selected feature holds a value per selector value, and a selector decides what the lines
            // after it address: the check moves only features outside any selection (the entry names each
            // of them once, LatestLines), and only values the device took.
            const auto held = m_before.find(addresses[i]);
            if (InSelection(m_map, feature) || notTaken.count({e, i}) != 0 || held == m_before.end() ||
                held->second == value)
                continue;
            m_changes.push_back({{e, i}, feature, value, held->second});
        }
    }
}

bool CSettingsCheck::Write(const std::string& feature, const std::string& value)
{
    return WriteValue(m_map, feature, value).held;
}

std::optional<std::string> CSettingsCheck::Apply()
{
    std::string now;
    try {
        GenApi::CValuePtr applying = m_map->GetNode(m_applying.c_str());
        if (!applying || !GenApi::IsReadable(applying) || !GenApi::IsWritable(applying))
            return std::nullopt;
        now = applying->ToString(false, true).c_str();
    } catch (...) {
        // Not to be applied now: nothing to judge.
        return std::nullopt;
    }
    const WriteOutcome outcome = WriteValue(m_map, m_applying, now);
    if (outcome.held)
        return std::nullopt;
    return outcome.reason;
}

std::optional<CEntryWriter::Refusal> CSettingsCheck::Reapply()
{
    if (const std::optional<std::string> refused = Apply())
        return Unpinned(*refused, false);
    return std::nullopt;
}

std::vector<CEntryWriter::Refusal> CSettingsCheck::Judge(const std::string* applied)
{
    const std::optional<std::string> first = applied == nullptr ? Apply()
                                             : applied->empty() ? std::nullopt
                                                                : std::optional<std::string>(*applied);
    if (!first)
        return {};
    std::vector<CEntryWriter::Refusal> refusals;

    // Back to what the device held before the load, where the file changed it. Twice, as the load writes:
    // a value may be valid only once a later one is written.
    for (int pass = 0; pass < 2; ++pass)
        for (const Change& change : m_changes)
            Write(change.feature, change.baseline);
    std::map<std::string, std::string> replaced; // kept values replaced, by feature
    std::optional<std::string> left = Apply();
    if (left)
        left = ReplaceKept(*left, refusals, replaced);

    if (!left) {
        // From settings the device applies, the file's values one at a time; one that cannot be written
        // yet is tried again after the others.
        std::vector<const Change*> accepted;
        std::vector<const Change*> order;
        for (const Change& change : m_changes)
            order.push_back(&change);
        std::set<const Change*> unwritten;
        for (size_t i = 0; i < order.size(); ++i) {
            const Change& change = *order[i];
            if (!Write(change.feature, change.saved)) {
                Write(change.feature, change.baseline);
                if (unwritten.insert(&change).second)
                    order.push_back(&change);
                continue;
            }
            const std::optional<std::string> refused = Apply();
            if (!refused) {
                accepted.push_back(&change);
                continue;
            }
            Write(change.feature, change.baseline);
            const Change* with = RefusedWith(change, accepted);
            refusals.push_back(Named(change, *refused, with));
        }
    }

    // The file's values, refused ones included, and what the device kept where the file sets nothing.
    for (const auto& [feature, value] : replaced)
        Write(feature, value);
    for (int pass = 0; pass < 2; ++pass)
        for (const Change& change : m_changes)
            Write(change.feature, change.saved);
    if (left) {
        refusals.push_back(Unpinned(*first, true));
    } else if (refusals.empty()) {
        // Every value applied on its own way there: the device may still refuse them all as written.
        if (const std::optional<std::string> still = Apply())
            refusals.push_back(Unpinned(*still, false));
    }
    return refusals;
}

std::optional<std::string> CSettingsCheck::ReplaceKept(std::string reason,
                                                       std::vector<CEntryWriter::Refusal>& refusals,
                                                       std::map<std::string, std::string>& replaced)
{
    // Each round ends one refusal by moving one feature, which no later round moves again: there are no
    // more rounds than features.
    std::set<std::string> moved;
    for (;;) {
        const std::optional<HeldMap> now = HeldValues(m_map);
        if (!now)
            return reason;
        // Features standing once: first those the reason names, by name or by a value of more than one
        // character (one character is too common a word of a reason to tell anything); then the file's
        // numbers that it does not change (values the device may hold from an earlier refusal).
        struct Candidate {
            std::string feature;
            std::string value;
            bool named; // by the reason
        };
        std::vector<Candidate> candidates;
        const auto candidate = [&](const std::string& feature, const std::string& value, bool named) {
            const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                            [&](const Candidate& c) { return c.feature == feature; });
            if (!listed && !InSelection(m_map, feature) && feature != m_applying && moved.count(feature) == 0)
                candidates.push_back({feature, value, named});
        };
        for (const auto& [name, value] : *now)
            if (name.second.empty() &&
                (NamesWord(reason, name.first) || (value.size() > 1 && NamesWord(reason, value))))
                candidate(name.first, value, true);
        for (size_t e = 0; e < m_entries.size(); ++e) {
            if (m_entries[e].type != m_type)
                continue;
            for (const auto& [name, saved] : m_entries[e].bag.GetEntries()) {
                const std::string feature = name.c_str();
                const auto held = now->find({feature, std::string()});
                GenApi::INode* node = m_map->GetNode(name);
                const bool number =
                    dynamic_cast<GenApi::IInteger*>(node) || dynamic_cast<GenApi::IFloat*>(node);
                const bool changed = std::any_of(m_changes.begin(), m_changes.end(),
                                                 [&](const Change& c) { return c.feature == feature; });
                if (number && !changed && held != now->end() && held->second == saved.c_str())
                    candidate(feature, held->second, false);
            }
        }

        // A kept value behind the refusal: named, and its replacement kept while the check runs.
        const auto blame = [&](const std::string& feature, const std::string& value, const std::string& other,
                               const std::string& why) {
            moved.insert(feature);
            const auto change = std::find_if(m_changes.begin(), m_changes.end(),
                                             [&](const Change& c) { return c.feature == feature; });
            if (change != m_changes.end()) {
                // The file replaces the kept value: the check starts from the replacement.
                change->baseline = other;
                return;
            }
            replaced[feature] = value;
            const std::optional<ValueKey> line = LineOf(feature);
            refusals.push_back({line.value_or(ValueKey{kNoLine, kNoLine}), m_type, feature,
                                line ? NotSetMessage(m_type, feature, value)
                                     : "Feature '" + feature + "' of " + ModuleName(m_type) + " holds '" +
                                           value + "', which the device refuses",
                                "The device held it before the load, and refused its settings when it "
                                "applied them: " +
                                    why});
        };

        bool found = false;
        for (const auto& [feature, value, named] : candidates) {
            GenApi::INode* node = m_map->GetNode(feature.c_str());
            // The upper end of a range only for a value the reason names: a size or a count at its end may
            // cost the device much to apply.
            for (const std::string& other : configprobe::AlternativeValues(node, named)) {
                if (!Write(feature, other))
                    continue;
                const std::optional<std::string> after = Apply();
                // For a value the reason named, another refusal that names neither value is another
                // value's: for one named by its value, whatever the refusal's shape (the device refuses the
                // next value it meets for the same reason); for one named by its feature only, when the
                // refusal's shape differs too, as a device may name an address that changes. A value it did
                // not name is behind the refusal only when the device then applies its settings.
                const bool byValue = value.size() > 1 && NamesWord(reason, value);
                const bool ended =
                    !after || (named && (byValue || Shape(*after) != Shape(reason)) &&
                               !NamesWord(*after, other) && !(value.size() > 1 && NamesWord(*after, value)));
                if (!ended)
                    continue;
                blame(feature, value, other, reason);
                if (!after)
                    return std::nullopt;
                reason = *after;
                found = true;
                break;
            }
            if (found)
                break;
            Write(feature, value);
        }
        if (found)
            continue;

        // One value that several features hold, which the reason names: none of them moved alone ends
        // the refusal. They are moved together and, once the refusal no longer names the value, each set
        // back alone: one that brings the refusal of its value back is behind it.
        std::vector<std::pair<const Candidate*, std::string>> group; // with the value each moved to
        for (const Candidate& c : candidates) {
            const bool shared = c.named && c.value.size() > 1 && NamesWord(reason, c.value) &&
                                std::count_if(candidates.begin(), candidates.end(), [&](const Candidate& o) {
                                    return o.named && o.value == c.value;
                                }) > 1;
            if (!shared || (!group.empty() && group.front().first->value != c.value))
                continue;
            for (const std::string& other : configprobe::AlternativeValues(m_map->GetNode(c.feature.c_str())))
                if (Write(c.feature, other)) {
                    group.emplace_back(&c, other);
                    break;
                }
        }
        if (group.size() < 2) {
            for (const auto& [c, other] : group)
                Write(c->feature, c->value);
            return reason;
        }
        const std::optional<std::string> together = Apply();
        const bool separated = !together || !NamesWord(*together, group.front().first->value);
        const size_t blamed = refusals.size() + moved.size();
        for (const auto& [c, other] : group) {
            Write(c->feature, c->value);
            if (!separated)
                continue;
            const std::optional<std::string> back = Apply();
            if (back && NamesWord(*back, c->value)) {
                blame(c->feature, c->value, other, reason);
                Write(c->feature, other);
            }
        }
        if (refusals.size() + moved.size() == blamed)
            return reason;
        const std::optional<std::string> after = Apply();
        if (!after)
            return std::nullopt;
        reason = *after;
    }
}

const CSettingsCheck::Change* CSettingsCheck::RefusedWith(const Change& change,
                                                          const std::vector<const Change*>& accepted)
{
    if (accepted.empty())
        return nullptr;
    for (const Change* earlier : accepted)
        Write(earlier->feature, earlier->baseline);
    Write(change.feature, change.saved);
    const bool alone = Apply().has_value();
    const Change* with = nullptr;
    for (const Change* earlier : accepted) {
        Write(earlier->feature, earlier->saved);
        if (!alone && !with && Apply())
            with = earlier;
    }
    Write(change.feature, change.baseline);
    Apply();
    return with;
}

CEntryWriter::Refusal CSettingsCheck::Named(const Change& change, const std::string& reason,
                                            const Change* with) const
{
    std::string details = "The device refused its settings when it applied them: " + reason;
    if (with)
        details += "\nIt refuses the value together with '" + with->feature + "' set to '" + with->saved +
                   "', though neither on its own";
    return {change.key, m_type, change.feature, NotSetMessage(m_type, change.feature, change.saved), details};
}

CEntryWriter::Refusal CSettingsCheck::Unpinned(const std::string& reason, bool heldBefore) const
{
    std::string details = "The device refused them: " + reason;
    if (heldBefore)
        details += "\nIt refuses also the values it held before the load, and no value the reason names "
                   "could take their place";
    if (!m_changes.empty()) {
        details += heldBefore ? "\nValues the file changes: "
                              : "\nValues the file changes, which it refuses together: ";
        for (size_t i = 0; i < m_changes.size(); ++i)
            details += (i == 0 ? "'" : ", '") + m_changes[i].feature + "'";
    }
    return {{kNoLine, kNoLine},
            m_type,
            m_applying,
            "The settings of " + ModuleName(m_type) + " could not be applied",
            details};
}

std::optional<ValueKey> CSettingsCheck::LineOf(const std::string& feature) const
{
    for (size_t e = 0; e < m_entries.size(); ++e) {
        if (m_entries[e].type != m_type)
            continue;
        const auto& saved = m_entries[e].bag.GetEntries();
        for (size_t i = 0; i < saved.size(); ++i)
            if (feature == saved[i].first.c_str())
                return ValueKey{e, i};
    }
    return std::nullopt;
}

} // namespace configload
