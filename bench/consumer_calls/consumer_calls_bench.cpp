// DSGetBufferInfo, the call made for every delivered image, through CGenTLLibrary beside the same
// call through the pointer bound straight from the producer, in the same run.
#include <benchmark/benchmark.h>

#include "GenTLLibrary.h"
#include "WideText.h"
#include "fixture_control.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace {

using namespace GenTL;

// Reaches one producer by two routes: a pointer taken with dlsym, and a CGenTLLibrary built from
// the same path. Both routes are given the same stream and buffer handles, so the timings differ
// by the route alone. If dlopen fails, the other members stay null, and main tests library for
// that.
struct Producer {
    Producer() : handle(::dlopen(BENCH_FIXTURE_PRODUCER, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        control = reinterpret_cast<FixtureControlEntry>(::dlsym(handle, FIXTURE_CONTROL_ENTRY))();
        bound = reinterpret_cast<PDSGetBufferInfo>(::dlsym(handle, "DSGetBufferInfo"));
        library = std::make_unique<CGenTLLibrary>(WideText(BENCH_FIXTURE_PRODUCER));
        library->TLOpen(&stream);
        buffer = control->Buffer();
    }
    ~Producer()
    {
        // The destructor body runs before the members are destroyed, so without this reset the
        // library object would outlive the dlclose below.
        library.reset();
        if (handle)
            ::dlclose(handle);
    }
    void* handle;
    const FixtureControl* control = nullptr;
    PDSGetBufferInfo bound = nullptr;
    std::unique_ptr<CGenTLLibrary> library;
    DS_HANDLE stream = nullptr;
    BUFFER_HANDLE buffer = nullptr;
};

Producer& TheProducer()
{
    // Built on the first call, which main makes before any benchmark runs, so loading stays out of
    // the timings.
    static Producer producer;
    return producer;
}

// The call through a library reference of type Library.
template <class Library> void CallThrough(benchmark::State& state, Library& library)
{
    Producer& p = TheProducer();
    for (auto _ : state) {
        // GenTL takes size as the room in value and writes back the bytes filled, so it is set
        // anew for each call.
        size_t value = 0, size = sizeof value;
        INFO_DATATYPE type;
        benchmark::DoNotOptimize(
            library.DSGetBufferInfo(p.stream, p.buffer, BUFFER_INFO_SIZE, &type, &value, &size));
        benchmark::DoNotOptimize(value);
    }
}

// As every wrapper holds the library: by its own type.
void BM_ThroughLibrary(benchmark::State& state)
{
    CallThrough<CGenTLLibrary>(state, *TheProducer().library);
}
BENCHMARK(BM_ThroughLibrary);

// For information: the same call through the interface level (one virtual call more).
void BM_ThroughInterface(benchmark::State& state)
{
    CGenTLLibraryv1_0Base& library = *TheProducer().library;
    benchmark::DoNotOptimize(&library);
    CallThrough<CGenTLLibraryv1_0Base>(state, library);
}
BENCHMARK(BM_ThroughInterface);

void BM_BoundPointer(benchmark::State& state)
{
    Producer& p = TheProducer();
    PDSGetBufferInfo call = p.bound;
    for (auto _ : state) {
        // The compiler must assume that the pointer may have changed here, so the call below stays
        // an indirect one.
        benchmark::DoNotOptimize(call);
        size_t value = 0, size = sizeof value;
        INFO_DATATYPE type;
        benchmark::DoNotOptimize(call(p.stream, p.buffer, BUFFER_INFO_SIZE, &type, &value, &size));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BoundPointer);

} // namespace

int main(int argc, char** argv)
{
    if (!TheProducer().library) {
        std::fprintf(stderr, "cannot load %s: %s\n", BENCH_FIXTURE_PRODUCER, ::dlerror());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double ours = reporter.time("BM_ThroughLibrary");
    const double anchor = reporter.time("BM_BoundPointer");
    // Needs both times, which also keeps the divisor above zero. 11 ns against 10 ns prints 1.10;
    // a ratio past the goal does not change the exit status.
    if (ours > 0 && anchor > 0)
        std::printf("ratio CGenTLLibrary / bound pointer time: %.2f (at most 1.1 wanted)\n", ours / anchor);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
