// The device factory over the process-wide producer factory.
#pragma once

#include <KivoApi/IKivoDeviceFactory.h>
#include <KivoApi/KivoExport.h>

#include <memory>

namespace Varnholt {
class CZnxDll;
}

namespace Varnholt::KivoApi {

class KIVO_API CKivoDeviceFactory : public IKivoDeviceFactory {
public:
    CKivoDeviceFactory();
    CKivoDeviceFactory(const CKivoDeviceFactory&) = delete;
    CKivoDeviceFactory& operator=(const CKivoDeviceFactory&) = delete;
    // Frees the core library when it was loaded.
    virtual ~CKivoDeviceFactory();

    void UpdateDeviceList() override;
    IKivoDevice* CreateDeviceFromHandle(uint32_t coreHandle) override;
    void DestroyDevice(IKivoDevice* device) override;
    uint64_t GetNumDevices() override;
    IKivoDevice* CreateDevice(int64_t index) override;

private:
    // Loaded by the first CreateDeviceFromHandle and kept, also when loading failed; adoptions on
    // several threads at once load it once (under a lock of the factory's source).
    std::unique_ptr<CZnxDll> m_znx;
};

} // namespace Varnholt::KivoApi
