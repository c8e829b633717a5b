// The one anchor of the frame-rate benchmarks: frames copied with memcpy into a ring of as many buffers
// as the path measured beside it fills, so that every such figure is a fraction of the same thing (a
// single cache-warm target would make memcpy look faster than any board could ever be).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vhbench {

// Each iteration copies one frame of `bytes` into the next of `buffers` slots of the ring. Returns the
// frames per second of the timed loop.
inline double MemcpyFramesIntoRing(benchmark::State& state, size_t bytes, size_t buffers)
{
    std::vector<uint8_t> a(bytes, 1), ring(buffers * bytes, 0);
    size_t slot = 0;
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(ring.data() + slot * bytes, a.data(), bytes);
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
        slot = (slot + 1) % buffers;
        a[0] ^= 1;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(state.iterations());
    return seconds > 0 ? frames / seconds : 0;
}

} // namespace vhbench
