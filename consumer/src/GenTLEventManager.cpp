// The error-event and module-event listeners of one module: started once, stopped in order.
#include "GenTLEventManager.h"

#include "GenTLEventHandlerErrorEvent.h"
#include "GenTLEventHandlerModuleEvent.h"
#include "GenTLEventListener.h"
#include "ReportError.h"
#include "VHLExceptions.h"

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace GenTL;

namespace {

// The adapter keeps the node map it feeds alive: a module closed from one of the map's callbacks
// must not take the map away under the listener that is delivering to it.
struct AdapterOnMap {
    explicit AdapterOnMap(const GenApi::CNodeMapRef& nodeMap) : map(nodeMap), adapter(map._Ptr) {}
    GenApi::CNodeMapRef map;
    GenApi::CEventAdapterGeneric adapter;
};

} // namespace

class CGenTLEventManager::CImpl : public std::enable_shared_from_this<CGenTLEventManager::CImpl> {
public:
    // One kind of listener, and whether a stop is taking one down (outside the lock) until its thread
    // has ended and its event is unregistered.
    using MakeListener = std::function<std::shared_ptr<CGenTLEventListener>(CImpl&)>;
    struct Slot {
        std::shared_ptr<CGenTLEventListener> listener;
        bool stopping = false;
        // A start made on a listener thread while the stop was under way: it cannot wait there, and
        // is carried out once the stop has ended. A later stop drops it (the last call counts).
        MakeListener startAfterStop;
    };

    // Close has emptied both slots; should a listener remain, it ends here, waiting for no listener
    // thread on one.
    ~CImpl()
    {
        const bool onListenerThread = CGenTLEventListener::OnListenerThread();
        for (Slot* slot : {&m_error, &m_module})
            if (slot->listener)
                slot->listener->Stop(nullptr, !onListenerThread);
    }

    void Start(Slot& slot, MakeListener make);
    // Under the lock: the slot's listener made now, as a start makes it.
    void MakeLocked(Slot& slot, const MakeListener& make);
    void Stop(Slot CImpl::*which);
    // The destruction: both listeners stopped, error first, starts from now on and a pending one
    // dropped, and off a listener thread every stop under way waited for.
    void Close();

    std::shared_ptr<CGenTLLibrary> m_library;
    EVENTSRC_HANDLE m_hEventSrc = nullptr;
    std::string m_moduleName;
    uint32_t m_timeoutMs = 1000;
    // Guards both slots and m_closing. Held while a listener is made (the producer registers the
    // event), never while one stops: a stop waits for the listener's thread, which may be in client
    // code.
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    Slot m_module;
    Slot m_error;
    // Set by the destruction: later starts, and a start left pending when its stop ends, start nothing.
    bool m_closing = false;
};

void CGenTLEventManager::CImpl::Start(Slot& slot, MakeListener make)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A start waits for a stop under way: the producer would take the new registration before the old
    // one goes, and lose it when it goes. On a listener thread (a callback, of any module) it cannot
    // wait, as that end may wait for this very callback: the start is carried out when the stop ends.
    const bool onListenerThread = CGenTLEventListener::OnListenerThread();
    while (slot.stopping && !m_closing) {
        if (onListenerThread) {
            slot.startAfterStop = std::move(make);
            return;
        }
        m_stopped.wait(lock);
    }
    // A callback's start while the manager is being destroyed starts nothing: no listener outlives it.
    if (m_closing)
        return;
    MakeLocked(slot, make);
}

void CGenTLEventManager::CImpl::MakeLocked(Slot& slot, const MakeListener& make)
{
    if (slot.listener)
        return;
    try {
        slot.listener = make(*this);
    } catch (const Varnholt::NotImplementedException&) {
        // The producer offers no such events on this module.
    }
}

void CGenTLEventManager::CImpl::Stop(Slot CImpl::*which)
{
    Slot& slot = this->*which;
    std::shared_ptr<CGenTLEventListener> listener;
    const bool onListenerThread = CGenTLEventListener::OnListenerThread();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Two stops at once: the second waits until the first has taken the listener down, except on
        // a listener thread, which waits for none: the stop under way ends once that thread is free.
        slot.startAfterStop = nullptr; // a start that waited for an earlier stop: this stop comes last
        while (slot.stopping) {
            if (onListenerThread)
                return;
            m_stopped.wait(lock);
        }
        if (!slot.listener)
            return;
        listener = std::move(slot.listener);
        slot.stopping = true;
        // The registration ends under the lock, waiting for no callback (only for a producer call under
        // way on the event): a stop that meets this one and returns at once, and the module close
        // after it, find no call of the listener left to reach the module's handle.
        listener->Release();
    }
    // The stop is over once the listener's thread has ended and its event is unregistered: here, when
    // the listener goes after the wait; stopped from a listener's callback (of any module), on the
    // stopped listener's thread once its callback has returned.
    const std::function<void()> stopped = [weak = weak_from_this(), which] {
        if (auto d = weak.lock()) {
            std::lock_guard<std::mutex> lock(d->m_mutex);
            Slot& ended = (*d).*which;
            ended.stopping = false;
            // A start made from a callback meanwhile: now that the old registration is gone. It has no
            // caller to throw to; its failure is reported. A manager being destroyed starts nothing.
            const MakeListener start = std::move(ended.startAfterStop);
            ended.startAfterStop = nullptr;
            if (start && !d->m_closing) {
                try {
                    d->MakeLocked(ended, start);
                } catch (...) {
                    ReportQualifiedError(QualifyCurrentException("Error starting event listener",
                                                                 "Unknown error.", d->m_moduleName));
                }
            }
            d->m_stopped.notify_all();
        }
    };
    struct Ended { // also when the stop throws
        std::shared_ptr<CGenTLEventListener>& listener;
        const std::function<void()>& stopped;
        bool ended = true;
        ~Ended()
        {
            listener.reset();
            if (ended)
                stopped();
        }
    } ended{listener, stopped};
    ended.ended = listener->Stop(stopped, !onListenerThread);
}

void CGenTLEventManager::CImpl::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_error.startAfterStop = nullptr;
        m_module.startAfterStop = nullptr;
    }
    // Off a listener thread each stop also waits for a stop under way, one that a callback handed
    // over included, which ends on the stopped listener's thread once that callback has returned.
    // With no start after this, both slots stay empty.
    Stop(&CImpl::m_error);
    Stop(&CImpl::m_module);
}

CGenTLEventManager::CGenTLEventManager(std::shared_ptr<CGenTLLibrary> library, EVENTSRC_HANDLE hEventSrc,
                                       std::string moduleName, uint32_t timeoutMs)
    : m_d(std::make_shared<CImpl>())
{
    m_d->m_library = std::move(library);
    m_d->m_hEventSrc = hEventSrc;
    m_d->m_moduleName = std::move(moduleName);
    m_d->m_timeoutMs = timeoutMs;
}

CGenTLEventManager::~CGenTLEventManager()
{
    m_d->Close();
}

void CGenTLEventManager::StartErrorEvents()
{
    CImpl& d = *m_d;
    d.Start(d.m_error, [](CImpl& impl) {
        auto handler = std::make_unique<CGenTLEventHandlerErrorEvent>(impl.m_library, impl.m_hEventSrc,
                                                                      impl.m_moduleName);
        return std::make_shared<CGenTLEventListener>(std::move(handler), impl.m_moduleName, impl.m_timeoutMs);
    });
}

void CGenTLEventManager::StartModuleEvents(GenApi::CNodeMapRef nodeMap)
{
    CImpl& d = *m_d;
    d.Start(d.m_module, [nodeMap](CImpl& impl) {
        auto holder = std::make_shared<AdapterOnMap>(nodeMap);
        std::shared_ptr<GenApi::CEventAdapterGeneric> adapter(holder, &holder->adapter);
        auto handler = std::make_unique<CGenTLEventHandlerModuleEvent>(impl.m_library, impl.m_hEventSrc,
                                                                       std::move(adapter));
        return std::make_shared<CGenTLEventListener>(std::move(handler), impl.m_moduleName, impl.m_timeoutMs);
    });
}

void CGenTLEventManager::StopErrorEvents()
{
    m_d->Stop(&CImpl::m_error);
}

void CGenTLEventManager::StopModuleEvents()
{
    m_d->Stop(&CImpl::m_module);
}
