// Benchmarks of the GenICam stand-in beside Aravis's GenICam engine, on Aravis's fake-camera
// description: loading the description, and 10 000 cached integer reads. Prints ours/Aravis ratios.
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <GenApi/GenApi.h>

#include <arv.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds what both engines share, so that they work on the same description, the same memory
// content and the same list of features.
struct Fixture {
    ArvFakeCamera* camera = nullptr;
    ArvDevice* device = nullptr;
    std::string xml;
    std::vector<uint8_t> image;
    // Names, not node pointers: the map they are taken from ends with the constructor, and each
    // engine looks the names up in a map of its own.
    std::vector<std::string> integers;

    Fixture()
    {
        camera = arv_fake_camera_new("BENCH0");
        size_t size = 0;
        const char* text = arv_fake_camera_get_genicam_xml(camera, &size);
        // The length is passed along, so the copy does not depend on a terminating zero.
        xml.assign(text, size);
        // Copies the first 0x10000 = 65536 bytes of the camera's memory, which our engine later
        // reads through MemoryPort, while Aravis reads through its fake device.
        image.resize(0x10000);
        arv_fake_camera_read_memory(camera, 0, static_cast<guint32>(image.size()), image.data());
        device = arv_fake_device_new("BENCH0", nullptr);
        // The integer features both engines read: every Integer node of the description.
        GenApi::CNodeMapRef map;
        map._LoadXMLFromString(xml.c_str());
        GenApi::NodeList_t nodes;
        map._GetNodes(nodes);
        for (GenApi::INode* n : nodes) {
            // Serves only as a flag: the text is empty for every node whose main interface is not
            // an integer, and the next test skips those.
            std::string kind = n->GetPrincipalInterfaceType() == GenApi::intfIInteger ? "int" : "";
            if (!kind.empty() && GenApi::IsReadable(n))
                integers.push_back(n->GetName().c_str());
        }
    }
    ~Fixture()
    {
        g_object_unref(device);
        g_object_unref(camera);
    }
};

Fixture& fixture()
{
    // Built on the first call and kept until the program exits. The benchmarks call it ahead of
    // their timed loops, so its cost is not measured.
    static Fixture f;
    return f;
}

// Works on its own copy of the bytes, so a write leaves the fixture's image as it was. An address
// is an offset into that copy and must stay inside it.
class MemoryPort : public GenApi::IPort {
public:
    explicit MemoryPort(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        std::memcpy(buffer, bytes_.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        std::memcpy(bytes_.data() + address, buffer, static_cast<size_t>(length));
    }

private:
    std::vector<uint8_t> bytes_;
};

constexpr int kReads = 10000;

void LoadDescription_Ours(benchmark::State& state)
{
    const std::string& xml = fixture().xml;
    for (auto _ : state) {
        // Created inside the loop, so each iteration pays for building and destroying the map, as
        // the Aravis loop does with its new and unref.
        GenApi::CNodeMapRef map;
        map._LoadXMLFromString(xml.c_str());
        benchmark::DoNotOptimize(map._Ptr);
    }
}

void LoadDescription_Aravis(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        ArvGc* gc = arv_gc_new(f.device, f.xml.data(), f.xml.size());
        benchmark::DoNotOptimize(gc);
        g_object_unref(gc);
    }
}

void CachedIntegerReads_Ours(benchmark::State& state)
{
    Fixture& f = fixture();
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(f.xml.c_str());
    MemoryPort port(f.image);
    map._Connect(&port);
    // The lookups by name are done once here, which leaves only GetValue in the timed loop.
    std::vector<GenApi::CIntegerPtr> features;
    for (const auto& name : f.integers)
        features.emplace_back(map._GetNode(name.c_str()));
    for (auto _ : state) {
        int64_t sum = 0;
        // Goes round the list until 10000 reads are made; with 4 features, read 5 takes feature 1.
        // The list must not be empty, since its size is the divisor. Nothing invalidates the nodes
        // between rounds.
        for (int i = 0; i < kReads; ++i)
            sum += features[i % features.size()]->GetValue();
        benchmark::DoNotOptimize(sum);
    }
    // The count is per iteration, and the library scales it by the iterations and divides by the
    // time: 10000 reads in 50 us show as 200 million per second.
    state.counters["reads/s"] =
        benchmark::Counter(double(kReads), benchmark::Counter::kIsIterationInvariantRate);
}

void CachedIntegerReads_Aravis(benchmark::State& state)
{
    Fixture& f = fixture();
    ArvGc* gc = arv_gc_new(f.device, f.xml.data(), f.xml.size());
    // Turns on Aravis's register cache, so that both sides are measured on cached reads.
    arv_gc_set_register_cache_policy(gc, ARV_REGISTER_CACHE_POLICY_ENABLE);
    std::vector<ArvGcInteger*> features;
    // These pointers are borrowed from gc, which therefore is released only after the loop.
    for (const auto& name : f.integers)
        features.push_back(ARV_GC_INTEGER(arv_gc_get_node(gc, name.c_str())));
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kReads; ++i)
            sum += arv_gc_integer_get_value(features[i % features.size()], nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["reads/s"] =
        benchmark::Counter(double(kReads), benchmark::Counter::kIsIterationInvariantRate);
    g_object_unref(gc);
}

// The part before the underscore pairs two benchmarks; main adds _Ours and _Aravis to it to find
// their times.
BENCHMARK(LoadDescription_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadDescription_Aravis)->Unit(benchmark::kMicrosecond);
BENCHMARK(CachedIntegerReads_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(CachedIntegerReads_Aravis)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    for (const char* name : {"LoadDescription", "CachedIntegerReads"}) {
        const double ours = reporter.time(std::string(name) + "_Ours");
        const double theirs = reporter.time(std::string(name) + "_Aravis");
        // Skips a pair unless both times are positive. For example, 300 us for ours and 400 us for
        // Aravis print 0.75.
        if (ours > 0 && theirs > 0)
            std::printf("%s: ours/Aravis time ratio %.2f (below 1 means faster than Aravis)\n", name,
                        ours / theirs);
    }
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
