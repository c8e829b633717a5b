// The producer factory's record, shared by its producer-list and device-list halves.
#pragma once

#include "SharedModules.h"
#include "TL.h"
#include "TLFactory.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <vector>

class CTLFactory::CImpl {
public:
    // Guards every container below. The order of locks: this one first, then a system module's,
    // then an interface's.
    mutable std::recursive_mutex m_mutex;
    std::list<std::wstring> m_extraProducerPaths;
    std::vector<TLInfo> m_tlInfos;
    // Its own lock comes after this one; a system module closes under it.
    std::shared_ptr<SharedModules<TLInfo, CTL>> m_openedTls = std::make_shared<SharedModules<TLInfo, CTL>>();
    // The process's loaded producers, shared by every factory.
    std::shared_ptr<SharedModules<std::wstring, CGenTLLibrary>> m_loadedProducers;
    std::list<DeviceLocation> m_devices;
    ModuleNameTable m_moduleNames;
    // Read by each walk as it starts.
    std::atomic<int64_t> m_answerDeadlineMs{30000};
    // Each producer's walk under way (by path), shared with its thread, which takes it out once it has
    // let the producer go; a walk given up stays until then, and later refreshes leave its producer out.
    struct ProducerWalks {
        std::mutex mutex;
        std::map<std::wstring, std::shared_ptr<ProducerWalk>> byPath;
    };
    std::shared_ptr<ProducerWalks> m_walks = std::make_shared<ProducerWalks>();
};
