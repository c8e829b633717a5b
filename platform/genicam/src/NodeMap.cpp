// The node map: reading a description into nodes, linking them, connecting ports, invalidation and events.
#include "Kinds.h"

#include <algorithm>
#include <cstring>

namespace GenApi::impl {

std::unique_ptr<Node> CreateNode(NodeMapImpl& map, const std::string& kind, const std::string& name);

NodeMapImpl::NodeMapImpl(std::string deviceName) : deviceName_(std::move(deviceName))
{
    LockRelease::SetHook(lock_, [this] { return FireInsideLock(); });
}

NodeMapImpl::~NodeMapImpl()
{
    // Nothing fires any more: the changes still queued are dropped with the nodes.
    LockRelease::SetHook(lock_, nullptr);
    pending_.clear();
    // Callbacks are ended (Destroy) while every node still exists. A dispatch still under way
    // (the outside-lock calls of a change, on this thread or another) calls none of them again.
    for (auto& n : nodes_) {
        for (const auto& h : n->callbacks_)
            h->Retire();
        n->callbackIndex_.clear();
        n->callbacks_.clear();
    }
}

Node* NodeMapImpl::Find(const std::string& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

Node* NodeMapImpl::AddNode(std::unique_ptr<Node> node)
{
    if (node->name_.empty())
        GENAPI_THROW(RuntimeException, "A " + node->kind_ + " node of the description has no name");
    if (!byName_.emplace(node->name_, node.get()).second)
        GENAPI_THROW(RuntimeException, "The description defines node '" + node->name_ + "' twice");
    node->order_ = nodes_.size();
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void NodeMapImpl::ReadNode(const pugi::xml_node& e, const pugi::xml_node* structReg)
{
    std::string kind = e.name();
    std::string name = e.attribute("Name").value();
    Node* node = AddNode(CreateNode(*this, kind, name));
    if (auto ns = e.attribute("NameSpace"))
        node->nameSpace_ = std::string(ns.value()) == "Standard" ? Standard : Custom;
    if (structReg)
        for (auto c : structReg->children())
            if (c.type() == pugi::node_element && std::string(c.name()) != "StructEntry")
                node->ParseProperty(c);
    for (auto c : e.children())
        if (c.type() == pugi::node_element)
            node->ParseProperty(c);
}

void NodeMapImpl::ReadNodes(const pugi::xml_node& parent, int depth)
{
    if (depth > 32)
        GENAPI_THROW(RuntimeException, "The description nests its groups too deeply");
    for (auto e : parent.children()) {
        if (e.type() != pugi::node_element)
            continue;
        std::string kind = e.name();
        if (kind == "Group")
            ReadNodes(e, depth + 1);
        else if (kind == "StructReg") {
            for (auto entry : e.children("StructEntry"))
                ReadNode(entry, &e);
        } else if (e.attribute("Name"))
            ReadNode(e, nullptr);
    }
}

void NodeMapImpl::Load(const char* xml, size_t size)
{
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer(xml, size, pugi::parse_default, pugi::encoding_auto);
    if (!result)
        GENAPI_THROW(RuntimeException, std::string("The GenICam description is not well-formed XML: ") +
                                           result.description() + " at offset " +
                                           std::to_string(result.offset));
    pugi::xml_node root = doc.document_element();
    std::string rootName = root.name();
    if (rootName.size() < 19 || rootName.compare(rootName.size() - 19, 19, "RegisterDescription") != 0)
        GENAPI_THROW(RuntimeException,
                     "The XML is no GenICam register description (root element '" + rootName + "')");
    ReadNodes(root, 0);

    // Link every reference and record who depends on whom.
    for (auto& n : nodes_) {
        std::vector<Ref*> refs;
        n->CollectRefs(refs);
        for (Ref* r : refs) {
            if (r->name.empty())
                continue;
            r->node = Find(r->name);
            if (!r->node || r->node == n.get())
                continue;
            r->node->dependents_.push_back(n.get());
            n->readingChildren_.push_back(r->node);
            r->node->parents_.push_back(n.get());
        }
        for (Ref& r : n->invalidators_) {
            r.node = Find(r.name);
            if (r.node && r.node != n.get())
                r.node->dependents_.push_back(n.get());
        }
        for (Ref& r : n->selected_) {
            r.node = Find(r.name);
            if (r.node && r.node != n.get()) {
                n->dependents_.push_back(r.node);
                r.node->selecting_.push_back(n.get());
            }
        }
    }
    for (size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i]->Finish();
    for (auto& n : nodes_) {
        if (auto* p = dynamic_cast<PortNode*>(n.get())) {
            p->isPort_ = true;
            if (!p->eventId_.empty())
                eventPorts_.push_back(p);
        }
    }
    for (auto& n : nodes_) {
        auto& d = n->dependents_;
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
    }
    // The walks' links backwards, taken from the lists the walks follow once every node has
    // added its own (an enumeration its entries, a category its features): a node that is
    // disturbed must find every node whose walk reaches it, whichever way the link was made.
    for (auto& n : nodes_) {
        for (Node* d : n->dependents_)
            d->changedBy_.push_back(n.get());
        for (Node* c : n->readingChildren_)
            if (c != n.get())
                c->readBy_.push_back(n.get());
    }
}

void NodeMapImpl::GetNodes(NodeList_t& nodes) const
{
    nodes.clear();
    for (const auto& n : nodes_)
        nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& name) const
{
    return Find(name.str());
}

void NodeMapImpl::InvalidateNodes() const
{
    auto& self = const_cast<NodeMapImpl&>(*this);
    Scope s(self);
    ++self.generation_;
    for (const auto& n : nodes_) {
        n->DropCache();
        n->modeCache_ = _UndefinedAccesMode;
    }
}

bool NodeMapImpl::Connect(IPort* port, const gcstring& portName) const
{
    Scope s(const_cast<NodeMapImpl&>(*this));
    auto* node = dynamic_cast<PortNode*>(Find(portName.str()));
    if (!node || !port)
        return false;
    node->connected_ = port;
    InvalidateNodes();
    return true;
}

bool NodeMapImpl::Connect(IPort* port) const
{
    if (Find("Device") && dynamic_cast<PortNode*>(Find("Device")))
        return Connect(port, "Device");
    PortNode* only = nullptr;
    for (const auto& n : nodes_) {
        if (auto* p = dynamic_cast<PortNode*>(n.get())) {
            if (only)
                return false;
            only = p;
        }
    }
    return only ? Connect(port, only->name_) : false;
}

void NodeMapImpl::Poll(int64_t elapsedTime)
{
    Scope s(*this);
    for (auto& n : nodes_) {
        if (n->pollingTime_ <= 0)
            continue;
        n->pollElapsed_ += elapsedTime;
        if (n->pollElapsed_ >= n->pollingTime_) {
            n->pollElapsed_ = 0;
            Changed(n.get(), false);
        }
    }
}

void NodeMapImpl::Changed(Node* start, bool keepOwnCache)
{
    ++generation_;
    std::vector<Node*> queue{start};
    start->mark_ = generation_;
    for (size_t i = 0; i < queue.size(); ++i) {
        Node* n = queue[i];
        if (n != start || !keepOwnCache)
            n->DropCache();
        n->modeCache_ = _UndefinedAccesMode;
        n->changedAt_ = generation_;
        if (n->pendingMark_ != pendingRound_) {
            n->pendingMark_ = pendingRound_;
            pending_.push_back(n);
        }
        // A selector's new value makes the features it selects show another element of the
        // device: whatever they read (their registers and the nodes between) holds the old one,
        // and so does every other node that reads those: all of them change with it.
        for (const Ref& r : n->selected_)
            if (r.node && r.node != n)
                QueueBelow(r.node, queue);
        // A quiet dependent holds nothing and leads to nothing that does: the walk ends there.
        for (Node* d : n->dependents_) {
            if (d->mark_ != generation_ && !d->quiet_) {
                d->mark_ = generation_;
                queue.push_back(d);
            }
        }
    }
    if (!fullWalks_)
        Settle(queue);
}

void NodeMapImpl::QueueBelow(Node* top, std::vector<Node*>& queue)
{
    // One walk down per generation: what an earlier walk of this change reached is not walked
    // again, so a change costs at most the map's size however many selections lead below; and
    // none below a node that is quiet below (what an earlier change's walk left untouched since).
    if (top->belowMark_ == generation_ || top->quietBelow_)
        return;
    std::vector<Node*> below{top};
    top->belowMark_ = generation_;
    for (size_t i = 0; i < below.size(); ++i) {
        Node* n = below[i];
        if (n->mark_ != generation_) {
            n->mark_ = generation_;
            queue.push_back(n);
        }
        for (Node* c : n->readingChildren_)
            if (c->belowMark_ != generation_ && !c->isPort_ && !c->quietBelow_) {
                c->belowMark_ = generation_;
                below.push_back(c);
            }
    }
}

void NodeMapImpl::Settle(const std::vector<Node*>& walked)
{
    // The walk dropped every cache it reached, and stopped only at quiet nodes (or, going down,
    // at nodes quiet below): taking all it reached as quiet holds except where a node still
    // holds something (the writer's own cache, a callback) or reads a node that is not quiet
    // below and that the walk did not reach. Those, and all whose change reaches them, are not.
    std::vector<std::pair<Node*, bool>> work;
    for (Node* n : walked)
        n->quiet_ = n->quietBelow_ = true;
    for (Node* n : walked) {
        if (!ToldAtRelease(*n) || n->HoldsCache() || n->modeCache_ != _UndefinedAccesMode) {
            work.emplace_back(n, false);
            continue;
        }
        for (Node* c : n->readingChildren_)
            if (!c->isPort_ && c->mark_ != generation_ && !c->quietBelow_) {
                work.emplace_back(n, true);
                break;
            }
    }
    Unsettle(work);
}

bool NodeMapImpl::ToldAtRelease(const Node& n) const
{
    if (n.callbacks_.empty())
        return true;
    if (n.pendingMark_ != pendingRound_)
        return false;
    for (const auto& h : n.callbacks_)
        if (h->registeredAt >= n.changedAt_)
            return false;
    return true;
}

void NodeMapImpl::Disturbed(Node* node)
{
    if (!node->quiet_ && !node->quietBelow_)
        return;
    std::vector<std::pair<Node*, bool>> work{{node, false}};
    Unsettle(work);
}

void NodeMapImpl::Unsettle(std::vector<std::pair<Node*, bool>>& work)
{
    // Each mark is cleared once for each time a walk set it: the work here is paid for by the
    // walks, however often a node is disturbed.
    while (!work.empty()) {
        auto [n, belowOnly] = work.back();
        work.pop_back();
        if (!belowOnly && n->quiet_) {
            n->quiet_ = false;
            // The nodes whose change reaches this one as a dependent; its selectors' walks down
            // reach it too, and follow below, as a node that is not quiet is not quiet below either.
            for (Node* c : n->changedBy_)
                if (c->quiet_)
                    work.emplace_back(c, false);
        }
        if (n->quietBelow_) {
            n->quietBelow_ = false;
            // Those that walk down through this one: its readers (a walk down stops at a port)
            // and the selectors whose change walks down from it.
            if (!n->isPort_)
                for (Node* p : n->readBy_)
                    if (p->quietBelow_)
                        work.emplace_back(p, true);
            for (Node* s : n->selecting_)
                if (s->quiet_)
                    work.emplace_back(s, false);
        }
    }
}

void NodeMapImpl::CacheFilled(RegisterBase* reg)
{
    Disturbed(reg);
    // Before the listing: a register at the same address may read more bytes than it did.
    longestSpan_ = std::max(longestSpan_, static_cast<int64_t>(reg->cache_.size()));
    if (reg->spanListed_ && reg->spanAddress_ == reg->cacheAddress_)
        return;
    const size_t port = reg->port_.node ? reg->port_.node->order_ : std::numeric_limits<size_t>::max();
    if (reg->spanListed_)
        cachedSpans_.erase({port, reg->spanAddress_, reg->order_});
    cachedSpans_.insert({port, reg->cacheAddress_, reg->order_, reg});
    reg->spanListed_ = true;
    reg->spanAddress_ = reg->cacheAddress_;
}

void NodeMapImpl::RegisterWritten(Node* writer, Node* port, int64_t address, int64_t length)
{
    // Every register that filled its cache from the bytes written is changed, whether it holds
    // that cache still or not: what its readers built on it (an access mode, a cache of their own)
    // may outlive it, as when an InvalidateNode of another reader dropped it.
    if (fullWalks_) {
        for (auto& n : nodes_) {
            auto* r = dynamic_cast<RegisterBase*>(n.get());
            if (!r || r == writer || r->port_.node != port || !r->spanListed_)
                continue;
            const int64_t start = r->spanAddress_, end = start + static_cast<int64_t>(r->cache_.size());
            if (start < address + length && address < end)
                Changed(r, false);
        }
        return;
    }
    // Only a cache that starts less than the longest one before the write's end can overlap it.
    const size_t portKey = port ? port->order_ : std::numeric_limits<size_t>::max();
    const int64_t from = address < std::numeric_limits<int64_t>::min() + longestSpan_
                             ? std::numeric_limits<int64_t>::min()
                             : address - longestSpan_;
    std::vector<RegisterBase*> overlapping;
    for (auto it = cachedSpans_.lower_bound({portKey, from, 0});
         it != cachedSpans_.end() && it->port == portKey && it->address < address + length;) {
        RegisterBase* r = it->reg;
        const int64_t start = it->address, end = start + static_cast<int64_t>(r->cache_.size());
        if (r != writer && start < address + length && address < end)
            overlapping.push_back(r);
        ++it;
    }
    // In the description's order, each as its turn comes: an earlier one's change may have
    // dropped a later one's cache already.
    std::sort(overlapping.begin(), overlapping.end(),
              [](const Node* a, const Node* b) { return a->order_ < b->order_; });
    for (RegisterBase* r : overlapping)
        Changed(r, false);
}

void NodeMapImpl::DropCachesBelow(Node* node)
{
    ++generation_;
    std::vector<Node*> queue{node};
    node->mark_ = generation_;
    for (size_t i = 0; i < queue.size(); ++i) {
        queue[i]->DropCache();
        queue[i]->modeCache_ = _UndefinedAccesMode;
        // A node quiet below holds no cache, nor does anything it reads.
        for (Node* c : queue[i]->readingChildren_)
            if (c->mark_ != generation_ && !c->isPort_ && !c->quietBelow_) {
                c->mark_ = generation_;
                queue.push_back(c);
            }
    }
}

namespace {
// Event ids compare as hexadecimal numbers, so "8001", "0x8001" and "08001" are one id.
bool parseHexId(std::string s, uint64_t& out)
{
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    if (s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0))
        s = s.substr(2);
    if (s.empty() || s.size() > 16 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = std::stoull(s, nullptr, 16);
    return true;
}
} // namespace

void NodeMapImpl::DeliverEvent(const std::string& eventId, const uint8_t* data, size_t size)
{
    uint64_t wanted;
    bool numeric = parseHexId(eventId, wanted);
    Scope s(*this);
    for (PortNode* port : eventPorts_) {
        uint64_t id;
        bool match = numeric && parseHexId(port->eventId_, id) ? id == wanted : port->eventId_ == eventId;
        if (!match)
            continue;
        port->eventData_.assign(data, data + size);
        port->hasEventData_ = true;
        Changed(port, false);
    }
}

} // namespace GenApi::impl
