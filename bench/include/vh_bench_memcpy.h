// The anchor of the image-rate benchmarks: frames copied with memcpy into a ring of four, as a
// board fills its four buffers.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vhbench {

// Each iteration copies one frame of `bytes` into the next slot of the ring.
inline void MemcpyFramesIntoRing(benchmark::State& state, size_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), ring(4 * bytes, 0);
    size_t slot = 0;
    for (auto _ : state) {
        std::memcpy(ring.data() + slot * bytes, a.data(), bytes);
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
        slot = (slot + 1) % 4;
        a[0] ^= 1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(state.iterations());
}

} // namespace vhbench
