// The device factory as the program sees it.
#pragma once

#include <KivoApi/IKivoDevice.h>
#include <KivoApi/KivoExport.h>

#include <cstdint>

namespace Varnholt::KivoApi {

// No virtual destructor: the factory belongs to the library, never to the program.
class KIVO_API IKivoDeviceFactory {
public:
    // Lists the devices of every producer found; failures of the producer factory pass to the caller.
    virtual void UpdateDeviceList() = 0;
    // An opened device (no stream) for a board channel the program opened with the core library, or
    // null; the caller owns it.
    virtual IKivoDevice* CreateDeviceFromHandle(uint32_t coreHandle) = 0;
    // Closes and deletes a device of this factory; null and other objects are ignored.
    virtual void DestroyDevice(IKivoDevice* device) = 0;
    virtual uint64_t GetNumDevices() = 0;
    // A device of the list, not opened, or null; the caller owns it.
    virtual IKivoDevice* CreateDevice(int64_t index) = 0;

protected:
    ~IKivoDeviceFactory() = default;
};

} // namespace Varnholt::KivoApi
