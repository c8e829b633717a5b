// The library's entry points and its process-wide factory.
#include <KivoApi/KivoDeviceFactory.h>

#include "Reporter.h"

#include <memory>

using Varnholt::KivoApi::CKivoDeviceFactory;
using Varnholt::KivoApi::IKivoDeviceFactory;

namespace {

// Made on first use and kept until unload. The producer factory, made later on first use, goes
// before it at unload (statics go in reverse order of creation).
std::shared_ptr<IKivoDeviceFactory> g_factory;

std::shared_ptr<IKivoDeviceFactory> Factory()
{
    if (!g_factory)
        g_factory = std::make_shared<CKivoDeviceFactory>();
    return g_factory;
}

} // namespace

extern "C" {

void KivoDeviceFactory_Get(IKivoDeviceFactory** factory)
{
    if (factory)
        *factory = Factory().get();
}

void KivoDeviceFactory_Reset()
{
    // The process-wide reference stays, so that pointers handed out stay valid.
    Factory();
}

void KivoDeviceFactory_SetErrorHandler(KivoErrorHandler handler)
{
    Varnholt::KivoApi::SetErrorHandler(handler);
}
}
