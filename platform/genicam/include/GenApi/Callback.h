// Node callbacks, the node-map lock and the helpers that register functions and members as callbacks.
#pragma once

#include <GenApi/Interfaces.h>

#include <functional>
#include <memory>

namespace GenApi {

namespace impl {
struct LockRelease;
}

// Recursive lock of one node map: hold it while several reads must agree. The callbacks of the
// changes made while a thread holds it are held back until that thread's last Unlock: the
// inside-lock ones run just before the lock is let go, the outside-lock ones just after, on
// that thread. So a caller that holds the lock across several operations (moving a selector
// and putting it back) is the only one that sees the states in between.
class GENAPI_API CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    void Lock();
    // Only the thread that holds the lock may release it; an Unlock from any other is ignored.
    void Unlock();
    bool TryLock();

private:
    friend struct impl::LockRelease;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class AutoLock {
public:
    explicit AutoLock(CLock& lock) : lock_(lock) { lock_.Lock(); }
    ~AutoLock() { lock_.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    CLock& lock_;
};

// Base of every node callback. The node map calls each registered callback twice per change:
// with cbPostInsideLock while it holds its lock, then with cbPostOutsideLock after releasing it,
// on the thread that changed or invalidated the node. A caller that holds the lock itself
// around the change hears both when it lets go (CLock). A callback reacts to its own type only.
class GENAPI_API CNodeCallback {
public:
    CNodeCallback(INode* node, ECallbackType type) : node_(node), type_(type) {}
    virtual ~CNodeCallback();
    virtual void operator()(ECallbackType type) const = 0;
    // Ends the callback's life; the node map calls it once it no longer needs the callback.
    virtual void Destroy() = 0;
    INode* GetNode() const { return node_; }
    ECallbackType GetCallbackType() const { return type_; }

protected:
    INode* node_;
    ECallbackType type_;
};

namespace detail {
class FunctionNodeCallback final : public CNodeCallback {
public:
    FunctionNodeCallback(INode* node, std::function<void(INode*)> function, ECallbackType type)
        : CNodeCallback(node, type), function_(function)
    {
    }
    void operator()(ECallbackType type) const override
    {
        if (function_ && type == type_)
            function_(node_);
    }
    void Destroy() override { delete this; }

private:
    std::function<void(INode*)> function_;
};

template <class Client, class Member> class MemberNodeCallback final : public CNodeCallback {
public:
    MemberNodeCallback(INode* node, Client& client, Member member, ECallbackType type)
        : CNodeCallback(node, type), client_(client), member_(member)
    {
    }
    void operator()(ECallbackType type) const override
    {
        if (member_ && type == type_)
            (client_.*member_)(node_);
    }
    void Destroy() override { delete this; }

private:
    Client& client_;
    Member member_;
};
} // namespace detail

// Registers a free function (or any callable taking INode*) on the node.
template <class Function>
CallbackHandleType Register(INode* node, Function function, ECallbackType type = cbPostInsideLock)
{
    // The node map owns the callback from here on and ends it through Destroy.
    auto* callback = new detail::FunctionNodeCallback(node, function, type);
    return node->RegisterCallback(callback);
}

// Registers a member function of a client object on the node.
template <class Client, class Member>
CallbackHandleType Register(INode* node, Client& client, Member member, ECallbackType type = cbPostInsideLock)
{
    auto* callback = new detail::MemberNodeCallback<Client, Member>(node, client, member, type);
    return node->RegisterCallback(callback);
}

// Deregisters a callback by its handle; the map then destroys it.
inline bool Deregister(CallbackHandleType handle)
{
    return handle && handle->GetNode() ? handle->GetNode()->DeregisterCallback(handle) : false;
}

} // namespace GenApi
