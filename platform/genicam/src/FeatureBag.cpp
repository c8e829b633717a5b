// The feature bag: storing a node map's streamable values (walking every selector that reaches
// a feature), loading them back, and the bag's text form.
#include <GenApi/GenApi.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GenApi {

const char* const FeatureBagMagicGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";

namespace {

// Work limits of one store: the values of one integer selector that are walked, the selectors
// walked one inside the other, the entries of the bag, the selector writes and feature reads
// (steps), and the losses told one by one. What lies beyond is reported as lost.
constexpr int64_t kMaxSelectorValues = 65536;
constexpr size_t kMaxSelectorDepth = 8;
constexpr size_t kMaxEntries = size_t(1) << 18;
constexpr size_t kMaxSteps = size_t(1) << 19;
constexpr size_t kMaxLosses = 256;

// How a loss is written among the bag's comment lines, and recognised when read.
const std::string kLossPrefix = "# Not stored: ";

bool persistable(INode* node, gcstring_vector* filter)
{
    if (!node->IsStreamable())
        return false;
    EInterfaceType type = node->GetPrincipalInterfaceType();
    if (type == intfICommand || type == intfICategory || type == intfIPort || type == intfIEnumEntry ||
        type == intfIBase)
        return false;
    return !filter || filter->empty() ||
           std::find(filter->begin(), filter->end(), node->GetName()) != filter->end();
}

bool readableAndWritable(INode* node)
{
    try {
        return IsReadable(node) && IsWritable(node);
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

// Whether a name can begin a line of the bag's text: one that begins as a comment or holds the
// separator (a tab) or a line break would not read back as the same name.
bool nameFitsText(const std::string& name)
{
    if (name.empty() || name[0] == '#')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
}

// Values and the information text are written with the characters that would end or split a
// line escaped (and the backslash itself), so that no value can make up lines of its own.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The reverse of escaped; a backslash before any other character stays as it is, so that text
// written before values were escaped (a Windows path) reads as it did.
std::string unescaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '\\' || (next != '\\' && next != 'n' && next != 'r' && next != 't')) {
            out += text[i];
            continue;
        }
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
        ++i;
    }
    return out;
}

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// The selectors of a node map that a store walks (the streamable ones, whatever their access
// now: a selector unavailable under the current values of the selectors outside it may be
// available under others) and, for each stored feature, the walked selectors that reach it,
// directly or through other selectors.
// Selection that runs in a circle is cut where it returns to a selector already on the way (in
// declaration order), so that the selectors of every feature have an order, outer ones first.
class SelectionOrder {
public:
    SelectionOrder(const NodeList_t& nodes, gcstring_vector* filter)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i]->IsSelector() && persistable(nodes[i], filter) &&
                nameFitsText(nodes[i]->GetName().str())) {
                index_[nodes[i]] = walked_.size();
                walked_.push_back(nodes[i]);
            }
        children_.resize(walked_.size());
        for (size_t s = 0; s < walked_.size(); ++s) {
            FeatureList_t selected;
            walked_[s]->GetSelectedFeatures(selected);
            for (IValue* v : selected) {
                INode* target = v->GetNode();
                auto it = index_.find(target);
                if (it != index_.end() && it->second != s)
                    children_[s].push_back(it->second);
                else if (it == index_.end())
                    selectorsOf_[target].push_back(s);
            }
        }
        order();
        // The selectors reaching each walked selector, outer ones first: its parents come before it.
        // Each list is cut after one more than a store walks, so that the work stays linear in the
        // selections however long a chain is.
        reaching_.resize(walked_.size());
        for (size_t s : byRank_)
            for (size_t child : children_[s])
                if (rank_[s] < rank_[child])
                    merge(reaching_[child], reaching_[s], s);
    }

    // A feature that more selectors reach than a store walks is stored for their current values only.
    static bool TooMany(const std::vector<INode*>& selectors) { return selectors.size() > kMaxSelectorDepth; }

    bool IsWalked(INode* node) const { return index_.count(node) != 0; }

    // The selections cut to end a circle: (selecting, selected).
    std::vector<std::pair<INode*, INode*>> Cut() const
    {
        std::vector<std::pair<INode*, INode*>> cut;
        for (size_t s = 0; s < walked_.size(); ++s)
            for (size_t child : children_[s])
                if (rank_[s] > rank_[child])
                    cut.push_back({walked_[s], walked_[child]});
        return cut;
    }

    // The walked selectors reaching a node, outer ones first (a walked selector: those outside it).
    std::vector<INode*> SelectorsOf(INode* node) const
    {
        std::vector<size_t> s;
        if (auto it = index_.find(node); it != index_.end())
            s = reaching_[it->second];
        else if (auto direct = selectorsOf_.find(node); direct != selectorsOf_.end())
            for (size_t d : direct->second)
                merge(s, reaching_[d], d);
        std::vector<INode*> nodes;
        for (size_t i : s)
            nodes.push_back(walked_[i]);
        return nodes;
    }

private:
    // Ranks the selectors so that every kept selection goes from a lower to a higher rank: a
    // depth-first walk in declaration order, ranked by reverse finishing order; a selection that
    // leads back to a selector still being walked closes a circle and is not kept.
    void order()
    {
        enum Mark { Unseen, Open, Done };
        std::vector<Mark> mark(walked_.size(), Unseen);
        std::vector<size_t> finished;
        for (size_t root = 0; root < walked_.size(); ++root) {
            if (mark[root] != Unseen)
                continue;
            std::vector<std::pair<size_t, size_t>> stack{{root, 0}}; // selector, next child
            mark[root] = Open;
            while (!stack.empty()) {
                auto& [s, next] = stack.back();
                if (next < children_[s].size()) {
                    const size_t child = children_[s][next++];
                    if (mark[child] == Unseen) {
                        mark[child] = Open;
                        stack.push_back({child, 0});
                    }
                } else {
                    mark[s] = Done;
                    finished.push_back(s);
                    stack.pop_back();
                }
            }
        }
        byRank_.assign(finished.rbegin(), finished.rend());
        rank_.resize(walked_.size());
        for (size_t r = 0; r < byRank_.size(); ++r)
            rank_[byRank_[r]] = r;
    }
    // into = into, from and one more, outer ones first; cut after kKept, which is enough to tell
    // that too many reach (a list that long stays that long whatever is merged into it).
    void merge(std::vector<size_t>& into, const std::vector<size_t>& from, size_t one) const
    {
        if (into.size() >= kKept)
            return;
        into.insert(into.end(), from.begin(), from.end());
        into.push_back(one);
        std::sort(into.begin(), into.end(), [this](size_t a, size_t b) { return rank_[a] < rank_[b]; });
        into.erase(std::unique(into.begin(), into.end()), into.end());
        if (into.size() > kKept)
            into.resize(kKept);
    }
    static constexpr size_t kKept = kMaxSelectorDepth + 1;

    std::vector<INode*> walked_;
    std::unordered_map<INode*, size_t> index_;
    std::vector<std::vector<size_t>> children_;                   // kept or not, by declaration
    std::unordered_map<INode*, std::vector<size_t>> selectorsOf_; // of the features not walked
    std::vector<size_t> byRank_, rank_;
    std::vector<std::vector<size_t>> reaching_;
};

// What a store walks: under each selector (the root has none), the features stored for each of
// its values and the selectors walked inside it, in declaration order.
struct Walk {
    INode* selector = nullptr;
    struct Item {
        size_t order; // declaration position
        INode* feature = nullptr;
        Walk* inner = nullptr;
    };
    std::vector<Item> items;
    std::vector<std::unique_ptr<Walk>> owned;
    std::unordered_map<INode*, Walk*> inner;

    Walk& Inner(INode* s, size_t order)
    {
        Walk*& w = inner[s];
        if (!w) {
            owned.push_back(std::make_unique<Walk>());
            w = owned.back().get();
            w->selector = s;
            items.push_back({order, nullptr, w});
        }
        return *w;
    }
};

// One store: walks the plan, writing the selectors and reading the features, and puts every
// selector back as it was.
class Store {
public:
    Store(std::vector<std::pair<gcstring, gcstring>>& entries, gcstring_vector& losses, int maxSkipped)
        : entries_(entries), losses_(losses), maxSkipped_(maxSkipped)
    {
    }
    ~Store()
    {
        if (untold_)
            losses_.push_back(
                ("and " + std::to_string(untold_) + " further losses like those above").c_str());
    }

    // A selection cut from a circle is stored only for the selecting one's current value: where
    // the selected one reads differently for another value, what it holds there is lost.
    void Cut(INode* selecting, INode* selected)
    {
        if (Stopped() || !readableAndWritable(selecting) || !readableAndWritable(selected))
            return;
        CValuePtr selector = selecting, value = selected;
        const std::string text = "'" + selected->GetName().str() + "' is stored for the current value of '" +
                                 selecting->GetName().str() + "' only (they select each other)";
        gcstring own;
        try {
            own = selector->ToString();
        } catch (const GenICam::GenericException& e) {
            Lose(text + ": " + e.GetDescription());
            return;
        }
        try {
            const gcstring current = value->ToString();
            for (const gcstring& v : Values(selecting, own)) {
                if (Stopped())
                    break;
                ++steps_;
                selector->FromString(v);
                const gcstring now = value->ToString();
                if (now != current) {
                    Lose(text + ": for '" + v.str() + "' it reads '" + now.str() + "'");
                    break;
                }
            }
        } catch (const GenICam::GenericException& e) {
            Lose(text + ": " + e.GetDescription());
        }
        PutBack(selecting, own);
    }

    void Items(const Walk& walk)
    {
        for (const Walk::Item& item : walk.items) {
            if (item.feature)
                Feature(item.feature);
            else
                Selector(*item.inner);
        }
    }

    int64_t count = 0;

private:
    bool Stopped()
    {
        if (steps_ >= kMaxSteps && !tired_) {
            tired_ = true;
            Lose("the store ended after " + std::to_string(kMaxSteps) + " selector writes and feature reads" +
                 Context() + "; the values after that are not stored");
        }
        return tired_ || full_ || (maxSkipped_ >= 0 && skipped_ > maxSkipped_);
    }
    void Lose(const std::string& text)
    {
        if (told_ < kMaxLosses) {
            losses_.push_back(oneLine(text).c_str());
            ++told_;
        } else {
            ++untold_;
        }
    }
    // Lines that put a selector back are written even in a full bag, so that loading what it
    // holds leaves every selector as the store found it.
    void Emit(INode* node, const gcstring& value, bool putBack = false)
    {
        if (entries_.size() >= kMaxEntries && !putBack) {
            if (!full_)
                Lose("the bag is full (" + std::to_string(kMaxEntries) + " entries); values after '" +
                     node->GetName().str() + "' are not stored");
            full_ = true;
            return;
        }
        entries_.emplace_back(node->GetName(), value);
        ++count;
    }

    void Feature(INode* node)
    {
        if (Stopped())
            return;
        auto* value = dynamic_cast<IValue*>(node);
        if (!value || !readableAndWritable(node)) {
            ++skipped_; // not available now: nothing to keep
            return;
        }
        ++steps_;
        try {
            Emit(node, value->ToString());
        } catch (const GenICam::GenericException& e) {
            ++skipped_;
            Lose("'" + node->GetName().str() + "'" + Context() + " could not be read: " + e.GetDescription());
        }
    }

    void Selector(const Walk& walk)
    {
        if (Stopped())
            return;
        INode* node = walk.selector;
        if (!readableAndWritable(node)) {
            // Not settable under the values the walk is under: a load finds it the same, so what
            // it selects is kept as it shows now (and what is not available there, skipped).
            ++skipped_;
            Items(walk);
            return;
        }
        CValuePtr selector = node;
        const std::string name = node->GetName().str();
        gcstring own;
        try {
            own = selector->ToString();
        } catch (const GenICam::GenericException& e) {
            ++skipped_;
            Lose("'" + name + "'" + Context() +
                 " and the features it selects could not be read: " + e.GetDescription());
            return;
        }
        Emit(node, own);
        if (walk.items.empty())
            return;
        std::vector<gcstring> values;
        try {
            values = Values(node, own);
        } catch (const GenICam::GenericException& e) {
            Lose("the features selected by '" + name + "'" + Context() + " are stored for its value '" +
                 own.str() + "' only: its values could not be listed: " + e.GetDescription());
            values = {own};
        }
        for (const gcstring& v : values) {
            if (Stopped())
                break;
            ++steps_;
            try {
                selector->FromString(v);
                const gcstring now = selector->ToString();
                const std::string moved = Moved();
                if (!moved.empty()) {
                    Lose("the features selected by '" + name + "'" + Context() + " for its value '" +
                         v.str() + "': " + moved);
                    continue;
                }
                Emit(node, now);
                path_.push_back({selector, now});
                Items(walk);
                path_.pop_back();
            } catch (const GenICam::GenericException& e) {
                Lose("the features selected by '" + name + "'" + Context() + " for its value '" + v.str() +
                     "': " + e.GetDescription());
            }
        }
        PutBack(node, own);
        Emit(node, own, true);
    }

    // Back to where it was, read back to be sure.
    void PutBack(INode* node, const gcstring& own)
    {
        const std::string name = node->GetName().str();
        try {
            CValuePtr selector = node;
            selector->FromString(own);
            const gcstring now = selector->ToString();
            if (now != own)
                Lose("'" + name + "'" + Context() + " could not be put back to '" + own.str() +
                     "': it reads '" + now.str() + "'");
        } catch (const GenICam::GenericException& e) {
            Lose("'" + name + "'" + Context() + " could not be put back to '" + own.str() +
                 "': " + e.GetDescription());
        }
    }

    // The values a selector is walked through: its available entries, or its integer range.
    std::vector<gcstring> Values(INode* node, const gcstring& own)
    {
        std::vector<gcstring> values;
        if (CEnumerationPtr e = node) {
            gcstring_vector symbolics;
            e->GetSymbolics(symbolics);
            values.assign(symbolics.begin(), symbolics.end());
        } else if (CIntegerPtr i = node; i && !i->GetListOfValidValues(true).empty()) {
            const int64_autovector_t valid = i->GetListOfValidValues(true);
            if (valid.size() > static_cast<size_t>(kMaxSelectorValues)) {
                Lose("the features selected by '" + node->GetName().str() + "'" + Context() +
                     " are stored for its value '" + own.str() +
                     "' only: its set of valid values holds more than " + std::to_string(kMaxSelectorValues) +
                     " values");
                return {own};
            }
            for (int64_t v : valid)
                values.push_back(std::to_string(v));
        } else if (CIntegerPtr i = node) {
            const int64_t lo = i->GetMin(), hi = i->GetMax(), inc = std::max<int64_t>(1, i->GetInc());
            // Counted without overflow: hi - lo may exceed the 64-bit range.
            const uint64_t steps = hi >= lo ? (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo)) /
                                                  static_cast<uint64_t>(inc)
                                            : 0;
            if (hi < lo || steps >= static_cast<uint64_t>(kMaxSelectorValues)) {
                Lose("the features selected by '" + node->GetName().str() + "'" + Context() +
                     " are stored for its value '" + own.str() + "' only: its range [" + std::to_string(lo) +
                     ", " + std::to_string(hi) + "] holds more than " + std::to_string(kMaxSelectorValues) +
                     " values");
                return {own};
            }
            for (uint64_t k = 0; k <= steps; ++k)
                values.push_back(std::to_string(
                    static_cast<int64_t>(static_cast<uint64_t>(lo) + k * static_cast<uint64_t>(inc))));
        } else {
            values.push_back(own);
        }
        return values;
    }

    // " (with A = x, B = y)": the selector values the walk is under.
    std::string Context() const
    {
        if (path_.empty())
            return "";
        std::string text = " (with ";
        for (size_t i = 0; i < path_.size(); ++i)
            text +=
                (i ? ", " : "") + path_[i].first->GetNode()->GetName().str() + " = " + path_[i].second.str();
        return text + ")";
    }
    // Empty when the selectors the walk is under still read as set; else which one moved.
    std::string Moved() const
    {
        for (const auto& [selector, value] : path_) {
            const gcstring now = selector->ToString();
            if (now != value)
                return "setting it changes '" + selector->GetNode()->GetName().str() + "' from '" +
                       value.str() + "' to '" + now.str() + "'";
        }
        return "";
    }

    std::vector<std::pair<gcstring, gcstring>>& entries_;
    gcstring_vector& losses_;
    int maxSkipped_;
    int skipped_ = 0;
    size_t steps_ = 0, told_ = 0, untold_ = 0;
    bool full_ = false, tired_ = false;
    std::vector<std::pair<CValuePtr, gcstring>> path_;
};

} // namespace

void CFeatureBag::Clear()
{
    entries_.clear();
    losses_.clear();
    info_.clear();
}

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, int maxSkipped, gcstring_vector* featureFilter)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("No node map to store", __FILE__, __LINE__);
    AutoLock lock(nodeMap->GetLock());
    NodeList_t nodes;
    nodeMap->GetNodes(nodes);
    std::unordered_map<INode*, size_t> order;
    for (size_t i = 0; i < nodes.size(); ++i)
        order[nodes[i]] = i;
    const SelectionOrder selection(nodes, featureFilter);

    // The plan: each feature under the selectors that reach it, each walked selector under those
    // that reach it, so that its own value is stored for each of theirs.
    Walk root;
    auto place = [&](const std::vector<INode*>& selectors) -> Walk& {
        Walk* w = &root;
        for (INode* s : selectors)
            w = &w->Inner(s, order[s]);
        return *w;
    };
    for (INode* node : nodes) {
        if (!persistable(node, featureFilter))
            continue;
        if (!nameFitsText(node->GetName().str())) {
            losses_.push_back(("'" + oneLine(node->GetName().str()) +
                               "' is not stored: a name that begins with '#' or holds a tab, a line break "
                               "or another control character cannot be written in the bag's text")
                                  .c_str());
            continue;
        }
        std::vector<INode*> selectors = selection.SelectorsOf(node);
        if (SelectionOrder::TooMany(selectors)) {
            losses_.push_back(("'" + node->GetName().str() +
                               "' is stored for the current values of its selectors only: more than " +
                               std::to_string(kMaxSelectorDepth) + " selectors reach it")
                                  .c_str());
            selectors.clear();
        }
        if (selection.IsWalked(node))
            place(selectors).Inner(node, order[node]);
        else
            place(selectors).items.push_back({order[node], node, nullptr});
    }
    // Every level in declaration order.
    std::vector<Walk*> todo{&root};
    while (!todo.empty()) {
        Walk* w = todo.back();
        todo.pop_back();
        std::sort(w->items.begin(), w->items.end(),
                  [](const Walk::Item& a, const Walk::Item& b) { return a.order < b.order; });
        for (const auto& inner : w->owned)
            todo.push_back(inner.get());
    }

    Store store(entries_, losses_, maxSkipped);
    for (const auto& [selecting, selected] : selection.Cut())
        store.Cut(selecting, selected);
    store.Items(root);
    return store.count;
}

bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool validate, gcstring_vector* errorList)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("No node map to load into", __FILE__, __LINE__);
    bool ok = true;
    auto report = [&](const std::string& text) {
        ok = false;
        if (errorList)
            errorList->push_back(text);
    };
    // Values the store could not keep are missing from this load too.
    for (const gcstring& loss : losses_)
        report("Not stored: " + loss.str());
    AutoLock lock(nodeMap->GetLock());
    for (const auto& entry : entries_) {
        INode* node = nodeMap->GetNode(entry.first);
        auto* value = dynamic_cast<IValue*>(node);
        if (!value) {
            report("Feature '" + entry.first.str() + "' does not exist in the node map");
            continue;
        }
        try {
            if (!IsWritable(node)) {
                report("Feature '" + entry.first.str() + "' is not writable");
                continue;
            }
            value->FromString(entry.second, validate);
        } catch (const GenICam::GenericException& e) {
            report("Feature '" + entry.first.str() + "' could not be set to '" + entry.second.str() +
                   "': " + e.GetDescription());
            continue;
        }
        // Read back at once: later lines may change a selector and with it what this feature shows.
        if (!validate || !IsReadable(node))
            continue;
        try {
            gcstring now = value->ToString(true, true);
            if (now != entry.second)
                report("Feature '" + entry.first.str() + "' reads back as '" + now.str() + "' instead of '" +
                       entry.second.str() + "'");
        } catch (const GenICam::GenericException& e) {
            report("Feature '" + entry.first.str() + "' could not be read back: " + e.GetDescription());
        }
    }
    return ok;
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag)
{
    os << "# " << FeatureBagMagicGuid << "\n";
    if (!bag.info_.empty()) {
        os << "# GenApi persistence file (version 3.3.0)\n";
        os << "# " << escaped(bag.info_.str()) << "\n";
    }
    for (const auto& [name, value] : bag.entries_)
        os << name.str() << '\t' << escaped(value.str()) << '\n';
    for (const gcstring& loss : bag.losses_)
        os << kLossPrefix << loss.str() << '\n';
    return os;
}

std::istream& operator>>(std::istream& is, CFeatureBag& bag)
{
    std::string line;
    if (!std::getline(is, line) || line.find(FeatureBagMagicGuid) == std::string::npos)
        throw GenICam::RuntimeException(
            "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line",
            __FILE__, __LINE__);
    bag.entries_.clear();
    bag.losses_.clear();
    bag.info_ = gcstring();
    // The information text is the comment line right after the version line, as operator<< writes it.
    bool afterVersion = false;
    while (std::getline(is, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // The line after the version line is the information text whatever it reads like (a
        // loss, another version line): it is the user's text, written only when there is one.
        if (afterVersion && !line.empty() && line[0] == '#') {
            bag.info_ = unescaped(line.substr(line.compare(0, 2, "# ") == 0 ? 2 : 1));
            afterVersion = false;
            continue;
        }
        if (line.compare(0, kLossPrefix.size(), kLossPrefix) == 0) {
            bag.losses_.push_back(line.substr(kLossPrefix.size()).c_str());
            afterVersion = false;
            continue;
        }
        if (!line.empty() && line[0] == '#') {
            afterVersion = line.find("GenApi persistence file") != std::string::npos;
            continue;
        }
        afterVersion = false;
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            tab = line.find(' ');
        std::string name = line.substr(0, tab);
        std::string value = tab == std::string::npos ? std::string() : unescaped(line.substr(tab + 1));
        bag.entries_.emplace_back(name, value);
    }
    is.clear(is.rdstate() & ~std::ios::failbit);
    return is;
}

} // namespace GenApi
