// The base of every node, the node map's lock and callback dispatch, and shared parsing helpers.
#include "NodeMapImpl.h"

#include "CNumbers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace GenApi::impl {

namespace {
thread_local int t_depth = 0;
thread_local bool t_volatile = false;
} // namespace

void MarkVolatile()
{
    t_volatile = true;
}

RecursionGuard::RecursionGuard(const Node& node)
{
    if (++t_depth > 256) {
        --t_depth;
        GENAPI_THROW(RuntimeException,
                     "Node '" + node.name_ + "' depends on itself or on too deep a chain of nodes");
    }
}
RecursionGuard::~RecursionGuard()
{
    --t_depth;
}

EAccessMode CombineAccess(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    if (a == NA || b == NA)
        return NA;
    if (a == RW)
        return b;
    if (b == RW)
        return a;
    return a == b ? a : NA;
}

namespace {

enum class WholeText { No, Yes, TooLarge };

// Decimal text in float notation ("3.0", "9.21e18") names an integer only when every digit the
// exponent leaves after the point is zero: the test is made on the digits, not on a double, so a
// fraction too small for a double ("1e-400"), a hexadecimal float ("0x1p3"), an infinity or a
// fraction lost in rounding is no whole number. On Yes, digits holds the integer's decimal digits
// (no sign, no leading zeros, at most 20 of them).
WholeText WholeDecimal(const std::string& t, bool& negative, std::string& digits)
{
    size_t i = 0;
    negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string mantissa;
    size_t point = std::string::npos;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            mantissa += t[i];
        else if (t[i] == '.' && point == std::string::npos)
            point = mantissa.size();
        else
            break;
    }
    if (mantissa.empty())
        return WholeText::No;
    if (point == std::string::npos)
        point = mantissa.size();
    // The exponent saturates beyond what the text's own digits could balance, plus any 64-bit
    // value's twenty: a larger one decides the same, and the reading stays exact for any length.
    const long long kExponentLimit = static_cast<long long>(t.size()) + 64;
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            negativeExponent = t[i++] == '-';
        const size_t start = i;
        for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
            exponent = std::min(kExponentLimit, exponent * 10 + (t[i] - '0'));
        if (i == start)
            return WholeText::No;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != t.size())
        return WholeText::No;
    const size_t lead = mantissa.find_first_not_of('0');
    if (lead == std::string::npos) {
        digits = "0";
        return WholeText::Yes;
    }
    mantissa.erase(0, lead);
    const long long integerDigits = static_cast<long long>(point) - static_cast<long long>(lead) + exponent;
    if (static_cast<long long>(mantissa.find_last_not_of('0')) >= integerDigits)
        return WholeText::No;
    if (integerDigits > 20)
        return WholeText::TooLarge;
    digits = mantissa.substr(0, static_cast<size_t>(integerDigits));
    digits.append(static_cast<size_t>(integerDigits) - digits.size(), '0');
    return WholeText::Yes;
}

} // namespace

std::string Quoted(const std::string& text)
{
    constexpr size_t kQuoted = 64;
    return "'" + (text.size() > kQuoted ? text.substr(0, kQuoted) + "..." : text) + "'";
}

int64_t ParseInt64(const std::string& text, const std::string& context)
{
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    auto outside = [&] {
        GENAPI_THROW(OutOfRangeException,
                     Quoted(text) + " lies outside the 64-bit integer range (" + context + ")");
    };
    // An unsigned hexadecimal number is a 64-bit pattern (masks, two's complement); a decimal or
    // signed number is a value and must lie in the 64-bit range.
    auto fromDigits = [&](const char* digits, bool hex, bool sign, bool neg, bool& parsed) -> int64_t {
        // strtoull would take a second sign or blanks itself, and wrap a negative number.
        parsed = false;
        if (!std::isxdigit(static_cast<unsigned char>(digits[0])))
            return 0;
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
        if (!end || *end != '\0' || end == digits)
            return 0;
        parsed = true;
        const uint64_t u = static_cast<uint64_t>(v);
        const uint64_t limit = uint64_t(1) << 63; // the magnitude of the smallest value
        const bool inRange = errno == 0 && (hex && !sign ? true : neg ? u <= limit : u < limit);
        if (!inRange)
            outside();
        return static_cast<int64_t>(neg ? (0 - u) : u);
    };
    if (!t.empty()) {
        const bool neg = t[0] == '-';
        const bool sign = neg || t[0] == '+';
        const char* p = t.c_str() + (sign ? 1 : 0);
        const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
        bool parsed = false;
        const int64_t v = fromDigits(hex ? p + 2 : p, hex, sign, neg, parsed);
        if (parsed)
            return v;
        // A whole number written as a decimal float ("1.0", "5e3") is taken as its integer value,
        // with the same range as a decimal one.
        bool negative = false;
        std::string digits;
        switch (WholeDecimal(t, negative, digits)) {
        case WholeText::TooLarge:
            outside();
            break;
        case WholeText::Yes: {
            const int64_t whole = fromDigits(digits.c_str(), false, true, negative, parsed);
            if (parsed)
                return whole;
            break;
        }
        case WholeText::No:
            break;
        }
    }
    GENAPI_THROW(InvalidArgumentException, Quoted(text) + " is not an integer (" + context + ")");
}

double ParseDouble(const std::string& text, const std::string& context)
{
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    double d = 0;
    switch (ReadDoubleC(t, d)) {
    case NumberText::Read:
        return d;
    case NumberText::OutOfRange:
        GENAPI_THROW(OutOfRangeException, Quoted(text) + " lies outside the range of a double (" + context + ")");
    case NumberText::NotANumber:
        break;
    }
    GENAPI_THROW(InvalidArgumentException, Quoted(text) + " is not a number (" + context + ")");
}

std::string FormatDouble(double v, int precision)
{
    // Whole numbers print without exponent; others as the shortest text that reads back the same.
    // A double holds no more than 17 significant digits: a longer precision would print noise.
    precision = std::clamp(precision, 1, 17);
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return FormatWholeC(v);
    std::string text;
    for (int p = 1; p <= precision; ++p) {
        text = FormatGeneralC(v, p);
        if (StrtodC(text.c_str(), nullptr) == v)
            return text;
    }
    return text; // the last try: the full precision
}

Scope::Scope(NodeMapImpl& map) : map_(map)
{
    LockRelease::Take(map_.lock_);
    // Every public operation is a new evaluation: the device may have changed since the last,
    // also between two calls a callback or a port makes while an operation of ours runs.
    ++map_.depth_;
    ++map_.generation_;
}

Scope::~Scope()
{
    --map_.depth_;
    LockRelease::Give(map_.lock_); // fires what changed when this was the thread's last hold
}

std::function<void()> NodeMapImpl::FireInsideLock()
{
    // depth_ is 0 at a last release; anything else is a caller that let go inside our own
    // operation (a callback's stray Unlock): nothing fires from within an operation.
    if (pending_.empty() || depth_ != 0)
        return {};
    std::vector<std::shared_ptr<CallbackHolder>> fired;
    // Keeps the map, and with it the lock its release runs in, until that release is done.
    std::shared_ptr<NodeMapImpl> keep = weak_from_this().lock();
    auto letGo = [&] { return keep && keep.use_count() == 1; }; // only this dispatch holds it now
    ++depth_;
    while (!pending_.empty() && !letGo()) {
        std::vector<Node*> nodes;
        nodes.swap(pending_);
        ++pendingRound_;
        // Their callbacks are told now: a later change must reach them again (ToldAtRelease).
        for (Node* n : nodes)
            if (!n->callbacks_.empty())
                Disturbed(n);
        ++generation_;
        std::vector<std::shared_ptr<CallbackHolder>> now;
        for (Node* n : nodes) {
            if (n->mark_ == generation_)
                continue;
            n->mark_ = generation_;
            for (const auto& h : n->callbacks_)
                if (h->registeredAt < n->changedAt_)
                    now.push_back(h);
        }
        for (const auto& h : now) {
            if (letGo())
                break;
            ++generation_; // each callback reads the device afresh
            h->Invoke(cbPostInsideLock);
            fired.push_back(h);
        }
    }
    --depth_;
    if (fired.empty() && !letGo())
        return {};
    // Holds the callbacks; the map only until its lock is let go: a callback that ended the map
    // (its last reference) ends it here, retiring the rest (~NodeMapImpl), which are then not called.
    return [fired = std::move(fired), keep = std::move(keep)]() mutable {
        keep.reset();
        for (const auto& h : fired)
            h->Invoke(cbPostOutsideLock);
    };
}

void CallbackHolder::Invoke(ECallbackType type)
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (retired_)
            return;
        running_.push_back(self);
    }
    try {
        (*callback)(type);
    } catch (...) {
        // A callback's failure must not undo the change that was already made.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), self));
    idle_.notify_all();
}

void CallbackHolder::Retire()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    retired_ = true;
    idle_.wait(lock, [&] {
        return std::all_of(running_.begin(), running_.end(), [&](std::thread::id id) { return id == self; });
    });
}

Node::Node(NodeMapImpl& map, std::string kind, std::string name)
    : map_(map), kind_(std::move(kind)), name_(std::move(name))
{
}

Node::~Node() = default;

static EVisibility parseVisibility(const std::string& v)
{
    if (v == "Beginner")
        return Beginner;
    if (v == "Expert")
        return Expert;
    if (v == "Guru")
        return Guru;
    if (v == "Invisible")
        return Invisible;
    return Beginner;
}

EAccessMode ParseAccessMode(const std::string& v)
{
    if (v == "RO")
        return RO;
    if (v == "WO")
        return WO;
    if (v == "RW")
        return RW;
    if (v == "NA")
        return NA;
    if (v == "NI")
        return NI;
    return RO;
}

bool Node::ParseProperty(const pugi::xml_node& e)
{
    std::string tag = e.name();
    std::string text = e.child_value();
    if (tag == "ToolTip")
        toolTip_ = text;
    else if (tag == "Description")
        description_ = text;
    else if (tag == "DisplayName")
        displayName_ = text;
    else if (tag == "Visibility")
        visibility_ = parseVisibility(text);
    else if (tag == "EventID")
        eventId_ = text;
    else if (tag == "pIsImplemented")
        isImplemented_.name = text;
    else if (tag == "pIsAvailable")
        isAvailable_.name = text;
    else if (tag == "pIsLocked")
        isLocked_.name = text;
    else if (tag == "ImposedAccessMode")
        imposed_ = ParseAccessMode(text);
    else if (tag == "pSelected")
        selected_.push_back(Ref{text});
    else if (tag == "pInvalidator")
        invalidators_.push_back(Ref{text});
    else if (tag == "Streamable")
        streamable_ = text == "Yes";
    else if (tag == "IsDeprecated")
        deprecated_ = text == "Yes";
    else if (tag == "PollingTime")
        pollingTime_ = ParseInt64(text, name_ + ".PollingTime");
    else if (tag == "Cachable")
        cachingMode_ = text == "NoCache" ? NoCache : (text == "WriteAround" ? WriteAround : WriteThrough);
    else if (tag == "Extension" || tag == "pAlias" || tag == "pCastAlias" || tag == "DocuURL" ||
             tag == "pError" || tag == "pBlockPolling" || tag == "AccessModeCacheable")
        ; // known, not used
    else
        return false;
    return true;
}

void Node::CollectRefs(std::vector<Ref*>& refs)
{
    refs.push_back(&isImplemented_);
    refs.push_back(&isAvailable_);
    refs.push_back(&isLocked_);
}

gcstring Node::GetName(bool fullQualified) const
{
    if (!fullQualified)
        return name_;
    return (nameSpace_ == Standard ? "Std::" : "Cust::") + name_;
}

gcstring Node::GetDeviceName() const
{
    return map_.deviceName_;
}

void Node::InvalidateNode()
{
    Scope s(map_);
    map_.DropCachesBelow(this);
    map_.Changed(this, false);
}

void Node::GetChildren(NodeList_t& children, ELinkType linkType) const
{
    children.clear();
    if (linkType == ctReadingChildren || linkType == ctWritingChildren || linkType == ctAllDependingNodes)
        children.assign(readingChildren_.begin(), readingChildren_.end());
    else if (linkType == ctInvalidatingChildren)
        for (const Ref& r : invalidators_)
            if (r.node)
                children.push_back(r.node);
}

void Node::GetParents(NodeList_t& parents) const
{
    parents.assign(parents_.begin(), parents_.end());
}

CallbackHandleType Node::RegisterCallback(CNodeCallback* callback)
{
    if (!callback)
        GENAPI_THROW(InvalidArgumentException, "Null callback registered on node '" + name_ + "'");
    Scope s(map_);
    callbacks_.push_back(std::make_shared<CallbackHolder>(callback, map_.generation_));
    callbackIndex_.emplace(callback, std::prev(callbacks_.end()));
    map_.Disturbed(this);
    return callback;
}

bool Node::DeregisterCallback(CallbackHandleType handle)
{
    std::shared_ptr<CallbackHolder> gone;
    {
        Scope s(map_);
        auto it = callbackIndex_.find(handle);
        if (it == callbackIndex_.end())
            return false;
        gone = *it->second;
        callbacks_.erase(it->second);
        callbackIndex_.erase(it);
    }
    // Outside the map's lock: a call running after its dispatch released the lock may finish.
    gone->Retire();
    return true; // Destroy runs when the last holder (perhaps a running dispatch) lets go
}

INodeMap* Node::GetNodeMap() const
{
    return &map_;
}

bool Node::IsFeature() const
{
    return inCategory_;
}

void Node::GetSelectedFeatures(FeatureList_t& features) const
{
    features.clear();
    for (const Ref& r : selected_)
        if (r.node)
            features.push_back(r.node);
}

void Node::GetSelectingFeatures(FeatureList_t& features) const
{
    features.clear();
    for (Node* n : selecting_)
        features.push_back(n);
}

void Node::ImposeAccessMode(EAccessMode mode)
{
    Scope s(map_);
    imposed_ = CombineAccess(imposed_, mode);
    map_.Changed(this, true);
}

EAccessMode Node::GetAccessMode() const
{
    Scope s(map_);
    if (modeCache_ != _UndefinedAccesMode)
        return modeCache_;
    RecursionGuard guard(*this);
    bool outerVolatile = t_volatile;
    t_volatile = false;
    struct Restore {
        bool outer;
        ~Restore() { t_volatile = t_volatile || outer; }
    } restore{outerVolatile};
    EAccessMode mode;
    if (isImplemented_ && !RefInt(isImplemented_, *this))
        mode = NI;
    else if (isAvailable_ && !RefInt(isAvailable_, *this))
        mode = NA;
    else {
        mode = BaseAccessMode();
        if (isLocked_ && (mode == RW || mode == WO) && RefInt(isLocked_, *this))
            mode = mode == RW ? RO : NA;
        mode = CombineAccess(mode, imposed_);
    }
    if (!t_volatile) {
        modeCache_ = mode;
        map_.Disturbed(const_cast<Node*>(this));
    }
    return mode;
}

void Node::CheckReadable(const char* operation) const
{
    EAccessMode m = GetAccessMode();
    if (!IsReadable(m))
        GENAPI_THROW(AccessException, "Node '" + name_ + "' is not readable (access mode " +
                                          std::string(AccessModeToString(m).c_str()) + ") in " + operation);
}

void Node::CheckWritable(const char* operation) const
{
    EAccessMode m = GetAccessMode();
    if (!IsWritable(m))
        GENAPI_THROW(AccessException, "Node '" + name_ + "' is not writable (access mode " +
                                          std::string(AccessModeToString(m).c_str()) + ") in " + operation);
}

Node& Node::Need(const Ref& r, const Node& owner)
{
    if (!r.node)
        GENAPI_THROW(LogicalErrorException, "Node '" + owner.name_ + "' refers to node '" + r.name +
                                                "', which the description lacks");
    return *r.node;
}

int64_t Node::RefInt(const Ref& r, const Node& owner, bool ignoreCache)
{
    RecursionGuard guard(owner);
    return Need(r, owner).ReadInt(ignoreCache);
}

double Node::RefFloat(const Ref& r, const Node& owner, bool ignoreCache)
{
    RecursionGuard guard(owner);
    return Need(r, owner).ReadFloat(ignoreCache);
}

FValue Node::VariableValue(Node& node) const
{
    RecursionGuard guard(*this);
    if (node.IsFloatKind())
        return FValue::Float(node.ReadFloat(false));
    return FValue::Int(node.ReadInt(false));
}

uint64_t Node::EvaluationGeneration() const
{
    // Outside every public operation nothing marks where an evaluation ends: nothing is kept.
    return map_.depth_ > 0 ? map_.generation_ : 0;
}

bool Node::Remembered(const EvaluationMemo& memo, bool ignoreCache) const
{
    return memo.generation != 0 && memo.generation == EvaluationGeneration() && (memo.fresh || !ignoreCache);
}

namespace {
// The value the memo keeps for this evaluation, else computed now and kept. The generation is the
// one before the read: a change made while reading leaves the memo unused.
template <class Compute>
FValue readOnce(const Node& node, EvaluationMemo& memo, bool ignoreCache, Compute compute)
{
    if (node.Remembered(memo, ignoreCache))
        return memo.value;
    const uint64_t generation = node.EvaluationGeneration();
    const FValue v = compute();
    memo = {generation, ignoreCache, v};
    return v;
}
} // namespace

int64_t Node::ReadInt(bool ignoreCache)
{
    return readOnce(*this, intMemo_, ignoreCache, [&] { return FValue::Int(GetInt(false, ignoreCache)); }).i;
}

double Node::ReadFloat(bool ignoreCache)
{
    return readOnce(*this, floatMemo_, ignoreCache,
                    [&] { return FValue::Float(GetFloat(false, ignoreCache)); })
        .d;
}

gcstring Node::ToString(bool verify, bool ignoreCache)
{
    Scope s(map_);
    CheckReadable("ToString");
    return ValueToString(verify, ignoreCache);
}

void Node::FromString(const gcstring& value, bool verify)
{
    Scope s(map_);
    CheckWritable("FromString");
    ValueFromString(value.str(), verify);
}

bool Node::IsValueCacheValid() const
{
    Scope s(map_);
    return OwnCacheValid();
}

int64_t Node::GetInt(bool, bool)
{
    GENAPI_THROW(LogicalErrorException, "Node '" + name_ + "' has no integer value");
}

void Node::SetInt(int64_t, bool)
{
    GENAPI_THROW(LogicalErrorException, "Node '" + name_ + "' cannot take an integer value");
}

void Node::SetFloat(double value, bool verify)
{
    if (!std::isfinite(value))
        GENAPI_THROW(InvalidArgumentException, "Node '" + name_ + "' cannot take a value that is not finite");
    SetInt(DoubleToInt64(value), verify);
}

std::string Node::ValueToString(bool, bool)
{
    GENAPI_THROW(LogicalErrorException, "Node '" + name_ + "' has no value");
}

void Node::ValueFromString(const std::string&, bool)
{
    GENAPI_THROW(LogicalErrorException, "Node '" + name_ + "' cannot take a value");
}

} // namespace GenApi::impl
