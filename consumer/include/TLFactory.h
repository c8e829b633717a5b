// The consumer library's entry to GenTL producers: the producer files found, producers opened
// once while they are held, the walk over the whole module tree into a device list, and the
// opening of one listed device.
#pragma once

#include "DeviceLocation.h"
#include "DeviceW.h"
#include "ModuleNameTable.h"
#include "TLInfo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CSlowOperation;
class CTL;
class ProducerWalk;

// While set (the default), only producer files whose path holds "varnholt" (any case) are used.
extern std::atomic<bool> g_producerVendorFilter;
// The factory's module-name table while the factory exists, else null.
extern std::atomic<ModuleNameTable*> g_moduleNameTable;

class CTLFactory : public std::enable_shared_from_this<CTLFactory> {
public:
    // The process's factory, created by the first call and released at process exit.
    static std::shared_ptr<CTLFactory> GetInstance();
    ~CTLFactory();
    CTLFactory(const CTLFactory&) = delete;
    CTLFactory& operator=(const CTLFactory&) = delete;

    // GENICAM_GENTL64_PATH, empty when unset.
    static std::wstring GetGenTLPath();
    // Appends the producer files of the running program's folder, then of each absolute folder of
    // GENICAM_GENTL64_PATH (':'-separated); a folder already searched (by its resolved path) is skipped.
    static void FindProducerFiles(std::list<std::wstring>& files);
    // Appends the regular files of one folder whose names end in the pattern's text after its '*'
    // (case counts), in byte order of their names.
    static void ScanDirectory(const std::wstring& directory, const std::wstring& pattern,
                              std::list<std::wstring>& files);

    // Brings the producer list up to date with the files found and the extra paths.
    void UpdateProducerList();
    // Paths appended to the files found at every update (a copy; changes go through the setters).
    std::list<std::wstring> GetExtraProducerPaths() const;
    void AddExtraProducerPath(const std::wstring& path);
    void ClearExtraProducerPaths();
    uint32_t GetNumTLs() const;
    // A copy: another thread's update may change the list meanwhile.
    TLInfo GetTLInfo(uint32_t index) const;
    // The producer's system module, opened once while some caller holds it; an open never overtakes
    // the close of the one its last holder let go (it waits for it).
    std::shared_ptr<CTL> OpenTL(const TLInfo& info);
    // Called by a closing system module: forgets it unless someone holds it; returns the number of
    // entries removed.
    size_t TLClosed(const TLInfo& info);

    // The walk over every producer, interface and device into the device list. Each producer is walked
    // on a thread of its own, all side by side, while the caller waits (see the contract at the
    // definition and at ProducerWalk): a producer that leaves one call unanswered longer than the answer
    // deadline, or whose walk has not ended within twenty answer deadlines of the refresh's start, is
    // reported and left out, and stays left out of later walks until its thread has let it go. Once
    // the program's end has begun, a caller other than the thread ending the program does not return.
    void UpdateDeviceList();
    // How long the walk waits for one call into a producer (30 s unless set); read as each refresh starts.
    void SetProducerAnswerDeadline(std::chrono::milliseconds deadline);
    std::list<DeviceLocation> GetDeviceList() const;
    uint32_t GetNumDevices() const;
    // The device with its system and interface modules and their events started. A list refresh
    // that holds the device for a moment with other flags is waited for (CInterface::OpenDevice).
    std::unique_ptr<CDeviceW> OpenDevice(const DeviceLocation& location, uint32_t accessFlags);

private:
    struct ConstructionTag {};
    std::shared_ptr<ProducerWalk> JoinOrStartWalk(const TLInfo& tlInfo, const std::shared_ptr<CSlowOperation>& slow);

public:
    explicit CTLFactory(ConstructionTag);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
