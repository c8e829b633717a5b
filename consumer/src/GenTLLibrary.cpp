// GenTL producer loading: dlopen, binding by name, GCInitLib and GCCloseLib.
#include "GenTLLibrary.h"

#include "CheckGenTLCall.h"
#include "ReportError.h"
#include "WideText.h"

#include <Base/GCBase.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

std::atomic<uint64_t> g_loadsSoFar{0};

// Stand-in for a function the producer does not export: the standard answer, never a call through
// an empty pointer.
template <class... Args> GenTL::GC_ERROR NotImplemented(Args...)
{
    return GenTL::GC_ERR_NOT_IMPLEMENTED;
}

template <class... Args> void SetNotImplemented(GenTL::GC_ERROR (*&function)(Args...))
{
    function = &NotImplemented<Args...>;
}

} // namespace

CGenTLLibrary::CImpl::CImpl(const std::wstring& path) : path(path), name(NarrowText(path))
{
    std::lock_guard<std::recursive_mutex> lock(CGenTLLibrary::ModuleLoadLock());
    // RTLD_LOCAL: two producers' same-named exports never bind to each other. The load runs the
    // producer's initialisers: a call into it.
    {
        const WatchedProducerCall watched;
        module.reset(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
    }
    ++g_loadsSoFar;
    if (!module) {
        if (const char* error = ::dlerror())
            throw std::runtime_error("Error loading " + name + ".\n" + error);
    }
    Bind();
}

CGenTLLibrary::CImpl::~CImpl()
{
    functions = GenTLFunctionTable();
}

void CGenTLLibrary::CImpl::ModuleCloser::operator()(void* module) const
{
    std::lock_guard<std::recursive_mutex> lock(CGenTLLibrary::ModuleLoadLock());
    const WatchedProducerCall watched; // the producer's finalisers run
    ::dlclose(module);
}

void CGenTLLibrary::CImpl::Bind()
{
    if (!module)
        throw std::runtime_error("Failed to get function pointers: DLL not loaded.");
#define GENTL_BIND(fn)                                                                                       \
    if (void* symbol = ::dlsym(module.get(), #fn))                                                           \
        functions.fn = reinterpret_cast<GenTL::P##fn>(symbol);                                               \
    else                                                                                                     \
        SetNotImplemented(functions.fn);
    GENTL_FUNCTIONS(GENTL_BIND)
#undef GENTL_BIND
    // The one function a producer must have; the module is unloaded as the exception leaves.
    if (!::dlsym(module.get(), "GCCloseLib"))
        throw std::runtime_error("Failed to retrieve function pointers for " + name + " Producer.");
}

void CGenTLLibrary::CImpl::ThrowAsOwnException() const
{
    std::string text;
    try {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (const GenICam::GenericException& e) {
        text = e.GetDescription();
    } catch (...) {
        text = "Unknown exception.";
    }
    throw std::runtime_error(text + " [" + name + "]");
}

uint64_t CGenTLLibrary::LoadsSoFar()
{
    return g_loadsSoFar.load();
}

std::recursive_mutex& CGenTLLibrary::ModuleLoadLock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

CGenTLLibrary::CGenTLLibrary(const std::wstring& path) : m_d(std::make_shared<CImpl>(path))
{
    GenTL::GC_ERROR status = GCInitLib();
    // On failure the exception leaves the constructor and m_d's release unloads the module
    // without GCCloseLib.
    CheckGenTLCall(status, *this, "Failed initialising GenTL Transport Layer: " + GetName(), "GCInitLib()",
                   "CGenTLLibrary::CGenTLLibrary");
}

CGenTLLibrary::~CGenTLLibrary()
{
    try {
        GCCloseLib();
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Failed closing GenTL Producer.", "Unknown error.", GetName()));
    }
}

const std::string& CGenTLLibrary::GetName() const
{
    return m_d->name;
}

const std::wstring& CGenTLLibrary::GetPath() const
{
    return m_d->path;
}
