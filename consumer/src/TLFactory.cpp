// The producer factory: the process's one instance, the producer list and the opening of producers.
#include "TLFactory.h"

#include "CheckGenTLCall.h"
#include "GenTLLibrary.h"
#include "TL.h"
#include "TLFactoryImpl.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"
#include "WideText.h"

#include <algorithm>
#include <cstdlib>

std::atomic<bool> g_producerVendorFilter{true};
std::atomic<ModuleNameTable*> g_moduleNameTable{nullptr};

namespace {

// The producers loaded in this process, by path. A producer is initialised once per process: an image
// may hold its library after every module of it is closed, and the next open must use that library
// rather than load and initialise the producer again. Every factory holds it: a walk's producer thread
// (which holds its factory) may still be inside a producer while the program ends, and must find it
// whole when that call returns after this function's own reference has gone with the program's statics.
std::shared_ptr<SharedModules<std::wstring, CGenTLLibrary>> LoadedProducers()
{
    static const std::shared_ptr<SharedModules<std::wstring, CGenTLLibrary>> loaded =
        std::make_shared<SharedModules<std::wstring, CGenTLLibrary>>();
    return loaded;
}

} // namespace

std::shared_ptr<CTLFactory> CTLFactory::GetInstance()
{
    static const std::shared_ptr<CTLFactory> instance = std::make_shared<CTLFactory>(ConstructionTag{});
    return instance;
}

CTLFactory::CTLFactory(ConstructionTag) : m_d(std::make_unique<CImpl>())
{
    m_d->m_loadedProducers = LoadedProducers();
    g_moduleNameTable = &m_d->m_moduleNames;
}

CTLFactory::~CTLFactory()
{
    g_moduleNameTable = nullptr;
}

std::wstring CTLFactory::GetGenTLPath()
{
    const char* value = std::getenv("GENICAM_GENTL64_PATH");
    return value ? WideText(value) : std::wstring();
}

void CTLFactory::UpdateProducerList()
{
    std::list<std::wstring> files;
    FindProducerFiles(files);
    const std::list<std::wstring> extra = GetExtraProducerPaths();
    files.insert(files.end(), extra.begin(), extra.end());

    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    auto& infos = m_d->m_tlInfos;
    for (auto it = infos.begin(); it != infos.end();) {
        if (std::find(files.begin(), files.end(), it->GetWideId()) == files.end()) {
            m_d->m_openedTls->Abandon(*it); // an open producer's CTL keeps working for its holders
            it = infos.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::wstring& path : files) {
        if (FindInfo(infos, path) != infos.end())
            continue;
        std::wstring lowered = path;
        for (wchar_t& c : lowered)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        if (!g_producerVendorFilter || lowered.find(L"varnholt") != std::wstring::npos)
            infos.emplace_back(path);
    }
}

std::list<std::wstring> CTLFactory::GetExtraProducerPaths() const
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return m_d->m_extraProducerPaths;
}

void CTLFactory::AddExtraProducerPath(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    m_d->m_extraProducerPaths.push_back(path);
}

void CTLFactory::ClearExtraProducerPaths()
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    m_d->m_extraProducerPaths.clear();
}

uint32_t CTLFactory::GetNumTLs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return static_cast<uint32_t>(m_d->m_tlInfos.size());
}

TLInfo CTLFactory::GetTLInfo(uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    if (index >= m_d->m_tlInfos.size())
        VHL_THROW_AT(OutOfRangeException, "CTLFactory::GetTLInfo", "Requested TLInfo does not exist.");
    return m_d->m_tlInfos[index];
}

std::shared_ptr<CTL> CTLFactory::OpenTL(const TLInfo& info)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
        if (FindInfo(m_d->m_tlInfos, info.GetWideId()) == m_d->m_tlInfos.end())
            VHL_THROW_AT(InvalidParameterException, "CTLFactory::OpenTL", "Requested TL is not known.");
    }
    // Loading and opening run under the registry's lock alone: a producer that takes its time to
    // initialise must not hold the factory's lock, which every caller of the factory takes. A producer
    // removed from the list meanwhile is opened all the same; its holder keeps it, as after an Abandon.
    return m_d->m_openedTls->Acquire(info, [&] {
        std::shared_ptr<CGenTLLibrary> library = m_d->m_loadedProducers->Acquire(
            info.GetWideId(), [&] { return std::make_shared<CGenTLLibrary>(info.GetWideId()); });
        GenTL::TL_HANDLE hTl = nullptr;
        GenTL::GC_ERROR status = library->TLOpen(&hTl);
        CheckGenTLCall(status, *library, "Failed opening GenTL Transport Layer: " + library->GetName(),
                       "library->TLOpen(&hTl)", "CTLFactory::OpenTL");
        return BuildOrClose([&] { return std::make_shared<CTL>(info, weak_from_this(), library, hTl); },
                            [&] {
                                GenTL::GC_ERROR closeStatus = library->TLClose(hTl);
                                CheckGenTLCall(closeStatus, *library,
                                               "Failed closing GenTL Transport Layer: " + library->GetName(),
                                               "library->TLClose(hTl)", "CTLFactory::OpenTL");
                            },
                            __FILE__, __LINE__);
    });
}

void CTLFactory::SetProducerAnswerDeadline(std::chrono::milliseconds deadline)
{
    m_d->m_answerDeadlineMs = deadline.count();
}

size_t CTLFactory::TLClosed(const TLInfo& info)
{
    // Not under the factory's lock: a closing system module calls this under its registry's lock,
    // which an opening thread may wait for while it holds the factory's.
    switch (m_d->m_openedTls->Forget(info)) {
    case SharedModules<TLInfo, CTL>::Forgotten::Unknown:
        VHL_THROW_AT(InvalidHandleException, "CTLFactory::TLClosed", "Unknown TLInfo.");
    case SharedModules<TLInfo, CTL>::Forgotten::Held:
        return 0;
    case SharedModules<TLInfo, CTL>::Forgotten::Forgotten:
        break;
    }
    return 1;
}
