// Reading the whole device description (the way a consumer's node map loads it) through GCReadPort
// from a device module opened over the virtual board, beside memcpy of the same bytes in the same
// run; prints both bandwidths and their ratio (goal: at least a twentieth of memcpy's).
#include "vh_bench_reporter.h"

#include <benchmark/benchmark.h>

#include "Device.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"
#include "vh_bench_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void* g_device = nullptr;
uint64_t g_address = 0;
size_t g_length = 0;

void BM_DescriptionThroughGCReadPort(benchmark::State& state)
{
    std::vector<uint8_t> buffer(g_length);
    for (auto _ : state) {
        size_t size = g_length;
        if (GenTL::GCReadPort(g_device, g_address, buffer.data(), &size) != GenTL::GC_ERR_SUCCESS)
            state.SkipWithError("GCReadPort failed");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_length));
}

void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(g_length), buffer(g_length);
    size_t size = g_length;
    GenTL::GCReadPort(g_device, g_address, source.data(), &size);
    for (auto _ : state) {
        std::memcpy(buffer.data(), source.data(), g_length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_length));
}

BENCHMARK(BM_DescriptionThroughGCReadPort);
BENCHMARK(BM_MemcpyOfTheSameBytes);

} // namespace

int main(int argc, char** argv)
{
    using namespace GenICam_GenTL::Client;
    // A registry of its own: the default virtual board, one Camera Link camera.
    char dir[] = "/tmp/vh-bench-registry.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    setenv("VARNHOLT_REGISTRY_DIR", dir, 1);
    SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
    GenTL::TL_HANDLE tl = nullptr;
    GenTL::IF_HANDLE iface = nullptr;
    char id[256];
    size_t idSize = sizeof id;
    if (GenTL::GCInitLib() != 0 || GenTL::TLOpen(&tl) != 0 ||
        GenTL::TLGetInterfaceID(tl, 0, id, &idSize) != 0 || GenTL::TLOpenInterface(tl, id, &iface) != 0) {
        std::fprintf(stderr, "the producer did not open over the virtual board\n");
        return 1;
    }
    auto record = std::make_shared<CDeviceInfo>("Cam0", "Virtual camera", "Varnholt", "VCam", "CL", 1,
                                                0xC0010001u, 0xC0010010u, "port0", "", true);
    g_device = HandleOf(TypeCast<CInterface>(iface)->OpenDevice(record, GenTL::DEVICE_ACCESS_READONLY));
    char url[512];
    size_t urlSize = sizeof url;
    GenTL::GCGetPortURL(g_device, url, &urlSize);
    const std::string u = url;
    const size_t a = u.find(';'), b = u.find(';', a + 1);
    g_address = std::strtoull(u.substr(a + 1, b - a - 1).c_str(), nullptr, 16);
    g_length = std::strtoul(u.substr(b + 1).c_str(), nullptr, 16);

    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double ours = reporter.time("BM_DescriptionThroughGCReadPort");
    const double anchor = reporter.time("BM_MemcpyOfTheSameBytes");
    if (ours > 0 && anchor > 0) {
        // Times are per read of the whole description, in the benchmarks' unit (ns).
        const double oursGBs = g_length / ours, anchorGBs = g_length / anchor;
        std::printf("\nDevice description (%zu bytes): GCReadPort %.2f GB/s, memcpy %.2f GB/s, ratio %.3f "
                    "(1/%.1f; goal >= 1/20)\n",
                    g_length, oursGBs, anchorGBs, oursGBs / anchorGBs, anchorGBs / oursGBs);
    }
    GenTL::GCCloseLib();
    return measured ? 0 : 1;
}
