// The error-event and module-event listeners of one module: started once, stopped in order.
#include "GenTLEventManager.h"

#include "GenTLEventHandlerErrorEvent.h"
#include "GenTLEventHandlerModuleEvent.h"
#include "GenTLEventListener.h"
#include "VHLExceptions.h"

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

class CGenTLEventManager::CImpl {
public:
    ~CImpl()
    {
        m_errorListener.reset();
        m_moduleListener.reset();
    }

    std::shared_ptr<CGenTLLibrary> m_library;
    EVENTSRC_HANDLE m_hEventSrc = nullptr;
    std::string m_moduleName;
    uint32_t m_timeoutMs = 1000;
    std::shared_ptr<CGenTLEventListener> m_moduleListener;
    std::shared_ptr<CGenTLEventListener> m_errorListener;
};

CGenTLEventManager::CGenTLEventManager(std::shared_ptr<CGenTLLibrary> library, EVENTSRC_HANDLE hEventSrc,
                                       std::string moduleName, uint32_t timeoutMs)
    : m_d(std::make_shared<CImpl>())
{
    m_d->m_library = std::move(library);
    m_d->m_hEventSrc = hEventSrc;
    m_d->m_moduleName = std::move(moduleName);
    m_d->m_timeoutMs = timeoutMs;
}

CGenTLEventManager::~CGenTLEventManager() = default;

void CGenTLEventManager::StartErrorEvents()
{
    if (m_d->m_errorListener)
        return;
    try {
        auto handler = std::make_unique<CGenTLEventHandlerErrorEvent>(m_d->m_library, m_d->m_hEventSrc,
                                                                      m_d->m_moduleName);
        m_d->m_errorListener =
            std::make_shared<CGenTLEventListener>(std::move(handler), m_d->m_moduleName, m_d->m_timeoutMs);
    } catch (const Varnholt::NotImplementedException&) {
        // The producer offers no error events on this module.
    }
}

void CGenTLEventManager::StartModuleEvents(GenApi::CNodeMapRef nodeMap)
{
    if (m_d->m_moduleListener)
        return;
    try {
        auto holder = std::make_shared<AdapterOnMap>(nodeMap);
        std::shared_ptr<GenApi::CEventAdapterGeneric> adapter(holder, &holder->adapter);
        auto handler = std::make_unique<CGenTLEventHandlerModuleEvent>(m_d->m_library, m_d->m_hEventSrc,
                                                                       std::move(adapter));
        m_d->m_moduleListener =
            std::make_shared<CGenTLEventListener>(std::move(handler), m_d->m_moduleName, m_d->m_timeoutMs);
    } catch (const Varnholt::NotImplementedException&) {
        // The producer offers no module events on this module.
    }
}

void CGenTLEventManager::StopErrorEvents()
{
    if (!m_d->m_errorListener)
        return;
    m_d->m_errorListener->Stop();
    m_d->m_errorListener.reset();
}

void CGenTLEventManager::StopModuleEvents()
{
    if (!m_d->m_moduleListener)
        return;
    m_d->m_moduleListener->Stop();
    m_d->m_moduleListener.reset();
}
