// Fuzz target: a consumer's reads and writes of arbitrary addresses and sizes on the system,
// interface and device ports of the producer, over the virtual board. The bytes are a list of
// operations: a selector byte (bits 0-1 the port, bit 2 write), a 32-bit address, a 16-bit size
// (at most 4096) and, for a write, that many data bytes. Reads reach the register maps and the
// descriptions served from the ports; writes reach the registers a consumer may set.
#include "Device.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"

#include "vh_testing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace GenICam_GenTL::Client;

// The producer opened once for the whole run, in a private registry and working folder, so that
// what a write stores never reaches the user's settings.
struct Producer {
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir home{"fuzzhome"};
    vhtest::ScopedEnv homeEnv{"HOME", home.str()};
    vhtest::ScopedEnv cacheEnv{"XDG_CACHE_HOME", home.str()};
    GenTL::TL_HANDLE tl = nullptr;
    GenTL::IF_HANDLE iface = nullptr;
    bool open = false;

    Producer()
    {
        // Configuration files the device port saves and loads by relative name land here, not in the
        // working folder that every worker of a run shares: one worker's saved file must not become
        // what another's next input loads.
        if (::chdir(home.str().c_str()) != 0)
            std::abort();
        SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
        char id[256];
        size_t size = sizeof id;
        open = GenTL::GCInitLib() == GenTL::GC_ERR_SUCCESS && GenTL::TLOpen(&tl) == GenTL::GC_ERR_SUCCESS &&
               GenTL::TLGetInterfaceID(tl, 0, id, &size) == GenTL::GC_ERR_SUCCESS &&
               GenTL::TLOpenInterface(tl, id, &iface) == GenTL::GC_ERR_SUCCESS;
    }
    ~Producer() { GenTL::GCCloseLib(); }
};

Producer& producer()
{
    static Producer p;
    return p;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool take(void* out, size_t n)
    {
        if (size_ - pos_ < n)
            return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Up to n bytes; fewer at the end of the input.
    size_t takeUpTo(void* out, size_t n)
    {
        const size_t have = std::min(n, size_ - pos_);
        if (have > 0) // an empty buffer's data may be null, which memcpy must not see
            std::memcpy(out, data_ + pos_, have);
        pos_ += have;
        return have;
    }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

// The producer opens before the first input: its start (library, interface, the board's buffers) takes
// seconds on a busy machine, which must not count against the first input's time-out. A process that
// only starts workers or merges runs no input here, and must keep its working folder: its workers'
// logs are written there.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        for (const char* flag : {"-jobs=", "-workers=", "-fork=", "-merge="})
            if (std::strncmp((*argv)[i], flag, std::strlen(flag)) == 0)
                return 0;
    producer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Producer& p = producer();
    if (!p.open)
        std::abort();
    // A device opened afresh for each input, so one input's writes do not carry over to the next.
    auto record = std::make_shared<CDeviceInfo>("Cam0", "Virtual camera", "Varnholt", "VCam", "CL", 1,
                                                0xC0010001u, 0xC0010010u, "port0", "", true);
    std::shared_ptr<CDevice> device;
    try {
        device = TypeCast<CInterface>(p.iface)->OpenDevice(record, GenTL::DEVICE_ACCESS_CONTROL);
    } catch (const std::exception& e) {
        // The virtual board's first channel always opens: a failure is a finding, with its reason.
        std::fprintf(stderr, "fuzz_ports: opening the device failed: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "fuzz_ports: opening the device failed with an unknown exception\n");
        std::abort();
    }
    void* const ports[] = {p.tl, p.iface, HandleOf(device), HandleOf(device)};

    Reader in(data, size);
    std::vector<uint8_t> buffer;
    for (int op = 0; op < 64 && in.left() > 0; ++op) {
        uint8_t selector = 0;
        uint32_t address = 0;
        uint16_t length = 0;
        if (!in.take(&selector, 1) || !in.take(&address, 4) || !in.take(&length, 2))
            break;
        void* port = ports[selector & 3];
        size_t n = length % 4097;
        buffer.assign(n, 0);
        if (selector & 4) {
            in.takeUpTo(buffer.data(), n);
            GenTL::GCWritePort(port, address, buffer.data(), &n);
        } else {
            GenTL::GCReadPort(port, address, buffer.data(), &n);
        }
    }
    GenTL::DevClose(ports[2]);
    return 0;
}
