// The node map and the base of every node: properties, access modes, caching, dependencies, callbacks.
#pragma once

#include <GenApi/GenApi.h>

#include "Formula.h"

#include <pugixml.hpp>

#include <condition_variable>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace GenApi::impl {

class Node;
class NodeMapImpl;
class PortNode;

#define GENAPI_THROW(Kind, msg) throw GenICam::Kind(std::string(msg).c_str(), __FILE__, __LINE__)

// A link to another node by name, resolved once the whole description is read.
struct Ref {
    std::string name;
    Node* node = nullptr;
    explicit operator bool() const { return !name.empty(); }
};

// A value a node gave to the nodes that read it, kept for the rest of one evaluation: it holds
// while the map's generation is the one it was computed in (every public operation, change and
// callback starts a new generation), so a node that many paths of a description reach is
// computed once per evaluation, not once per path.
struct EvaluationMemo {
    uint64_t generation = 0; // 0: nothing kept
    bool fresh = false;      // read past every cache
    FValue value;
};

// Keeps deep chains and cyclic descriptions from exhausting the stack.
class RecursionGuard {
public:
    explicit RecursionGuard(const Node& node);
    ~RecursionGuard();
};

// Owns a callback and ends it through Destroy when the last user lets go. Every call goes
// through Invoke, so Retire can wait until no call of the callback runs on another thread.
struct CallbackHolder {
    CNodeCallback* callback;
    // The map's generation when it was registered: it hears only of changes made after that, also
    // when a held lock tells of them later (NodeMapImpl::FireInsideLock).
    uint64_t registeredAt;
    CallbackHolder(CNodeCallback* cb, uint64_t generation) : callback(cb), registeredAt(generation) {}
    ~CallbackHolder()
    {
        if (callback)
            callback->Destroy();
    }
    CallbackHolder(const CallbackHolder&) = delete;
    CallbackHolder& operator=(const CallbackHolder&) = delete;

    // Calls the callback unless it was retired; its failures are swallowed (the change that
    // fired it has been made already).
    void Invoke(ECallbackType type);
    // From now on no call starts; returns once no call runs on another thread (calls on the
    // retiring thread itself, such as a callback deregistering itself, are not waited for).
    void Retire();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    bool retired_ = false;
    std::vector<std::thread::id> running_;
};

// The node map's say in its lock (CLock): what runs when a thread lets go of it for the last time.
struct LockRelease {
    // Runs on the releasing thread with the lock still held (its count at one); returns what to
    // run on that thread once the lock is released (empty: nothing).
    using Hook = std::function<std::function<void()>()>;
    static void SetHook(CLock& lock, Hook hook);
    // A hold the map's own operation takes and gives back (Scope); a caller's Unlock never lets
    // go of it.
    static void Take(CLock& lock);
    static void Give(CLock& lock);
};

// Every public node operation runs inside one: it holds the map's lock while the operation runs.
// The callbacks of the nodes that changed fire when the thread's last hold of the lock ends:
// at the end of the operation, or later when the caller holds the lock itself (CLock).
class Scope {
public:
    explicit Scope(NodeMapImpl& map);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    NodeMapImpl& map_;
};

EAccessMode CombineAccess(EAccessMode a, EAccessMode b);
// Called by reads that bypass every cache, so that access modes built on them are not cached.
void MarkVolatile();
int64_t ParseInt64(const std::string& text, const std::string& context);
// An access-mode element's text; RO for anything it does not name.
EAccessMode ParseAccessMode(const std::string& text);
// The text inside a description element.
inline std::string ElementText(const pugi::xml_node& e)
{
    return e.child_value();
}
double ParseDouble(const std::string& text, const std::string& context);
// A caller's text as an error message quotes it: a long one cut, so that a message stays readable
// (and small, however long the text).
std::string Quoted(const std::string& text);
std::string FormatDouble(double v, int precision = 17);

class Node : public virtual INode, public virtual IValue {
public:
    Node(NodeMapImpl& map, std::string kind, std::string name);
    ~Node() override;

    // Description reading: one call per child element; false when the element is not known here.
    virtual bool ParseProperty(const pugi::xml_node& e);
    // Links whose values this node reads (its dependencies).
    virtual void CollectRefs(std::vector<Ref*>& refs);
    // After all links are resolved.
    virtual void Finish() {}

    // INode
    gcstring GetName(bool fullQualified = false) const override;
    ENameSpace GetNameSpace() const override { return nameSpace_; }
    EVisibility GetVisibility() const override { return visibility_; }
    void InvalidateNode() override;
    bool IsCachable() const override { return cachingMode_ != NoCache; }
    ECachingMode GetCachingMode() const override { return cachingMode_; }
    int64_t GetPollingTime() const override { return pollingTime_; }
    gcstring GetToolTip() const override { return toolTip_; }
    gcstring GetDescription() const override { return description_; }
    gcstring GetDisplayName() const override { return displayName_.empty() ? name_ : displayName_; }
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const override;
    void GetParents(NodeList_t& parents) const override;
    CallbackHandleType RegisterCallback(CNodeCallback* callback) override;
    bool DeregisterCallback(CallbackHandleType handle) override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override { return eventId_; }
    bool IsStreamable() const override { return streamable_; }
    bool IsFeature() const override;
    bool IsDeprecated() const override { return deprecated_; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
    bool IsSelector() const override { return !selected_.empty(); }
    void GetSelectedFeatures(FeatureList_t& features) const override;
    void GetSelectingFeatures(FeatureList_t& features) const override;
    void ImposeAccessMode(EAccessMode mode) override;
    void ImposeVisibility(EVisibility visibility) override { visibility_ = visibility; }

    // IBase
    EAccessMode GetAccessMode() const override;

    // IValue
    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override;

    // Value access between nodes (no access check: the public entry points make it).
    virtual int64_t GetInt(bool verify, bool ignoreCache);
    virtual void SetInt(int64_t value, bool verify);
    virtual double GetFloat(bool verify, bool ignoreCache)
    {
        return static_cast<double>(GetInt(verify, ignoreCache));
    }
    virtual void SetFloat(double value, bool verify);
    virtual int64_t IntMin() { return std::numeric_limits<int64_t>::min(); }
    virtual int64_t IntMax() { return std::numeric_limits<int64_t>::max(); }
    virtual int64_t IntInc() { return 1; }
    virtual double FloatMin() { return static_cast<double>(IntMin()); }
    virtual double FloatMax() { return static_cast<double>(IntMax()); }
    virtual bool IsFloatKind() const { return false; }
    virtual std::string ValueToString(bool verify, bool ignoreCache);
    virtual void ValueFromString(const std::string& value, bool verify);
    virtual bool OwnCacheValid() const { return false; }
    virtual void DropCache() {}
    // Whether DropCache would drop something (a register's bytes).
    virtual bool HoldsCache() const { return false; }
    // Access mode before availability, locking and imposing are applied.
    virtual EAccessMode BaseAccessMode() const { return RO; }

    // Shared helpers.
    void CheckReadable(const char* operation) const;
    void CheckWritable(const char* operation) const;
    static int64_t RefInt(const Ref& r, const Node& owner, bool ignoreCache = false);
    static double RefFloat(const Ref& r, const Node& owner, bool ignoreCache = false);
    static Node& Need(const Ref& r, const Node& owner);
    FValue VariableValue(Node& node) const;
    // The node's value as other nodes read it: computed at most once per evaluation.
    int64_t ReadInt(bool ignoreCache);
    double ReadFloat(bool ignoreCache);
    // Whether a memo holds a value of the current evaluation that a read may use.
    bool Remembered(const EvaluationMemo& memo, bool ignoreCache) const;
    // Starts a memo for the current evaluation; the caller fills in its value once computed.
    uint64_t EvaluationGeneration() const;

    NodeMapImpl& map_;
    std::string kind_;
    std::string name_;
    ENameSpace nameSpace_ = Custom;
    std::string displayName_, toolTip_, description_, eventId_;
    EVisibility visibility_ = Beginner;
    bool streamable_ = false;
    bool deprecated_ = false;
    int64_t pollingTime_ = -1;
    int64_t pollElapsed_ = 0;
    ECachingMode cachingMode_ = WriteThrough;
    EAccessMode imposed_ = RW;
    Ref isImplemented_, isAvailable_, isLocked_;
    std::vector<Ref> selected_, invalidators_;
    std::vector<Node*> dependents_; // nodes that must be invalidated when this one changes
    std::vector<Node*> readingChildren_;
    std::vector<Node*> parents_;
    std::vector<Node*> selecting_;
    // In registration order (the order of the calls); each also found by its handle, so that
    // registering and deregistering cost the same with one callback or a hundred thousand.
    std::list<std::shared_ptr<CallbackHolder>> callbacks_;
    std::unordered_multimap<CallbackHandleType, std::list<std::shared_ptr<CallbackHolder>>::iterator>
        callbackIndex_;
    uint64_t mark_ = 0;
    uint64_t pendingMark_ = 0; // queued in this round of NodeMapImpl::pending_
    uint64_t changedAt_ = 0; // the map's generation of this node's last change
    uint64_t belowMark_ = 0; // walked downwards in this generation (NodeMapImpl::QueueBelow)
    // What lets a change stop early. A change (NodeMapImpl::Changed) reaching a node drops its
    // caches, queues its callbacks and goes on to the nodes its change reaches in turn: its
    // dependents_, and all that its selected_ features read down to the ports (QueueBelow).
    //   quiet_: the node holds no cache (register bytes, access mode) and no callback that the
    //     current hold's release would not tell anyway (NodeMapImpl::ToldAtRelease), and every
    //     node a change reaching it goes on to is quiet as well: reaching it has no effect.
    //   quietBelow_: quiet_, and every node it reads (not through a port) is quietBelow_: a walk
    //     down from it has no effect.
    // Both are set only by a change's walk for the nodes it went through, once the walk is whole
    // (NodeMapImpl::Settle); anything that makes a node worth reaching again (a cache filled, an
    // access mode kept, a callback registered) clears them on it and on every node whose change
    // reaches it (NodeMapImpl::Disturbed), stopping where they are clear already. So each write
    // walks only what was read, cached or watched since the last walk, however long the chains
    // behind it; evaluation memos need no walk, a new generation ends them.
    bool quiet_ = false;
    bool quietBelow_ = false;
    // The links above backwards, set at load: the nodes whose dependents_, and whose
    // readingChildren_, hold this one.
    std::vector<Node*> changedBy_, readBy_;
    bool isPort_ = false; // set at load: walks down stop at ports
    size_t order_ = 0;    // position in the description (NodeMapImpl::nodes_)
    EvaluationMemo intMemo_, floatMemo_;
    bool inCategory_ = false;
    mutable EAccessMode modeCache_ = _UndefinedAccesMode;
};

class PortNode;
class RegisterBase;

class NodeMapImpl : public INodeMap, public std::enable_shared_from_this<NodeMapImpl> {
public:
    explicit NodeMapImpl(std::string deviceName);
    ~NodeMapImpl() override;

    // INodeMap
    void GetNodes(NodeList_t& nodes) const override;
    INode* GetNode(const gcstring& name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* port, const gcstring& portName) const override;
    bool Connect(IPort* port) const override;
    gcstring GetDeviceName() override { return deviceName_; }
    void Poll(int64_t elapsedTime) override;
    CLock& GetLock() const override { return lock_; }
    uint64_t GetNumNodes() const override { return nodes_.size(); }

    // Loading.
    void Load(const char* xml, size_t size);
    Node* Find(const std::string& name) const;
    Node* AddNode(std::unique_ptr<Node> node);

    // Marks a node as changed: drops the caches of everything that depends on it and queues the
    // callbacks of all of them. The node's own cache survives when keepOwnCache is set (after a write).
    void Changed(Node* node, bool keepOwnCache);
    void DeliverEvent(const std::string& eventId, const uint8_t* data, size_t size);
    // After a register write: other registers of the port whose cached bytes overlap are stale.
    void RegisterWritten(Node* writer, Node* port, int64_t address, int64_t length);
    // Drops the caches of the node and of everything it reads, down to the registers.
    void DropCachesBelow(Node* node);
    // Adds to a change's queue (Changed) every node `top` reads, down to the ports.
    void QueueBelow(Node* top, std::vector<Node*>& queue);
    // The node now holds something a change must reach (a cache, an access mode, a callback):
    // it and every node whose change reaches it are no longer quiet (Node::quiet_).
    void Disturbed(Node* node);
    // A register's cache was filled: it is disturbed, and found again by RegisterWritten.
    void CacheFilled(RegisterBase* reg);

    std::string deviceName_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::unordered_map<std::string, Node*> byName_;
    mutable CLock lock_;
    int depth_ = 0;
    // The nodes changed since the lock was last let go, each once (Node::pendingMark_), in the
    // order of their first change: their callbacks fire at the last release (FireInsideLock).
    std::vector<Node*> pending_;
    uint64_t pendingRound_ = 1; // advances each time pending_ is taken
    std::vector<PortNode*> eventPorts_;
    // Walks that never stop early (no quiet marks are set) and register writes that look
    // through every register: the plain behaviour the shortcuts must agree with, kept so that
    // a map can be checked against one that takes none.
    bool fullWalks_ = false;
    // Advances with every change, every public operation and every callback: values
    // memoised in one generation (EvaluationMemo) are not used in another.
    uint64_t generation_ = 1;

private:
    friend class Scope;
    // Whether every callback of the node is told of its change when the lock is let go, so that
    // reaching it again before then has no effect: it is queued in pending_ and changed after
    // each callback was registered. Taking pending_ ends this (FireInsideLock disturbs the nodes).
    bool ToldAtRelease(const Node& n) const;
    // Sets the quiet marks of the nodes a whole walk went through (all marked with generation_),
    // then clears them again where the invariant does not hold.
    void Settle(const std::vector<Node*>& walked);
    // Clears the marks of each (node, below only) and of everything whose change reaches it.
    void Unsettle(std::vector<std::pair<Node*, bool>>& work);

    // Registers that filled their cache, by port and the address of their last fill, so that a
    // write finds those it overlaps among them alone; a register's entry stays while its cache is
    // dropped (its readers may still hold what they built on it) and moves with its next fill.
    struct CachedSpan {
        size_t port;
        int64_t address;
        size_t order;
        RegisterBase* reg = nullptr;
        bool operator<(const CachedSpan& o) const
        {
            return std::tie(port, address, order) < std::tie(o.port, o.address, o.order);
        }
    };
    std::set<CachedSpan> cachedSpans_;
    int64_t longestSpan_ = 0;

    void ReadNodes(const pugi::xml_node& parent, int depth);
    void ReadNode(const pugi::xml_node& e, const pugi::xml_node* structReg);
    // Callback dispatch. Contract: it runs on the thread whose last Unlock of lock_ ends a hold
    // in which nodes changed (a public operation of ours, or a caller's own Lock/AutoLock around
    // several), never on another thread. The cbPostInsideLock calls run first, with the lock held
    // by that thread (once: count one); the changes they make are queued and their callbacks run
    // in the same release, in further rounds. Then the lock is released and the cbPostOutsideLock
    // calls of every callback that ran inside run on that thread, holding no lock of ours; what
    // they change fires at the end of their own operations. Another thread that wanted the lock
    // meanwhile gets it between the two phases; its changes fire at its own release. Returns the
    // outside-lock phase (empty when nothing changed). A callback may let go of the map's last
    // reference: the map then lives on until the lock is let go, calls no further callback, and
    // ends at the start of the outside-lock phase (which then calls none).
    std::function<void()> FireInsideLock();
};

} // namespace GenApi::impl
