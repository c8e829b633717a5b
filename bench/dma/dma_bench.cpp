// The virtual board's DMA engine writing a 16 MiB frame through a DMA program of 4 KiB
// transfers into locked memory, beside memcpy of the same bytes, with their bandwidth ratio.
#include <benchmark/benchmark.h>

#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_kdriver.h"
#include "vh_virtual_board.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kFrame = 16u << 20;
constexpr size_t kPage = 4096;

// Memory from aligned_alloc has to go back through free, not through the default delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// size must be a multiple of kPage, as aligned_alloc expects; the frame and the rounded program
// size both are.
Block pageAligned(size_t size)
{
    Block block(static_cast<uint8_t*>(std::aligned_alloc(kPage, size)));
    std::memset(block.get(), 0, size); // touch every page before timing
    return block;
}

// A locked frame and the DMA program that fills it, as the board library builds them.
class Setup {
public:
    // Each early return leaves start_ at 0, which ready() reports as a failed setup.
    Setup() : source_(pageAligned(kFrame)), frame_(pageAligned(kFrame))
    {
        for (size_t i = 0; i < kFrame; ++i)
            source_.get()[i] = static_cast<uint8_t>(i * 7);
        if (vhkd::DriverPort::open("vhldma0_0", port_) != vhkd::status::Success)
            return;
        std::vector<vhkd::SgEntry> data = lock(frame_.get(), kFrame, vhkd::ioctl::MemoryLockImage);
        // One transfer per page, an upper word where it changes, page links between program pages.
        const size_t instructions = 2 * data.size() + 2;
        // Room for 8-byte instructions with spare pages for the links. 4096 data pages give 8194
        // instructions or 65552 bytes, so 16 whole pages plus 2, 73728 bytes in all.
        programSize_ = (instructions * 8 / kPage + 2) * kPage;
        program_ = pageAligned(programSize_);
        std::vector<vhkd::SgEntry> pages = lock(program_.get(), programSize_, vhkd::ioctl::MemoryLockRisc);
        if (data.empty() || pages.empty())
            return;
        size_t at = 0;
        auto put = [&](uint32_t w0, uint32_t w1) {
            // The last 8 bytes of each program page are kept for a link, since neighbouring pages
            // need not be neighbours in physical memory. At offset 4088 the link takes its address
            // from pages[1], and the instruction itself goes to offset 4096. This relies on one
            // table entry per page, in order.
            if (at % kPage == kPage - 8) {
                const uint64_t next = pages[at / kPage + 1].physical;
                write(at, vhkd::dmaop::PageLink | static_cast<uint32_t>(next >> 32),
                      static_cast<uint32_t>(next));
                at += 8;
            }
            write(at, w0, w1);
            at += 8;
        };
        uint32_t upper = 0;
        bool first = true;
        for (const auto& e : data) {
            const uint32_t hi = static_cast<uint32_t>(e.physical >> 32);
            // A transfer carries only the low 32 address bits, so the high word is sent ahead
            // whenever it changes. The first one is sent even when it is 0, the starting value of
            // upper: pages at 0x1000 and 0x100000000 give FirstUpper 0, a transfer, Upper 1, a
            // transfer.
            if (first || hi != upper) {
                put(first ? vhkd::dmaop::FirstUpper : vhkd::dmaop::Upper, hi);
                upper = hi;
                first = false;
            }
            // The length shares a word with the opcode, by addition.
            put(vhkd::dmaop::Transfer + static_cast<uint32_t>(e.length), static_cast<uint32_t>(e.physical));
        }
        put(vhkd::dmaop::End, 0);
        // Set last, so a nonzero value means the program is complete. It is a physical address,
        // not a pointer.
        start_ = pages[0].physical;
    }

    bool ready() const { return start_ != 0; }
    uint64_t start() const { return start_; }
    const uint8_t* source() const { return source_.get(); }
    uint8_t* frame() const { return frame_.get(); }

private:
    // Returns one entry per page, or an empty table when the driver call fails. size must be a
    // whole number of pages: 16 MiB gives 4096 entries and a table size of 65584. The factor 16
    // has to match the size of SgEntry.
    std::vector<vhkd::SgEntry> lock(uint8_t* address, size_t size, uint32_t code)
    {
        vhkd::SgHeader h{};
        h.address = reinterpret_cast<uint64_t>(address);
        h.length = size;
        h.chunkLength = size;
        h.entryCount = size / kPage;
        h.tableSize = h.entryCount * 16 + 48;
        std::vector<vhkd::SgEntry> entries(h.entryCount);
        if (port_->call(code, &h, sizeof h, entries.data(), static_cast<uint32_t>(entries.size() * 16)) !=
            vhkd::status::Success)
            entries.clear();
        return entries;
    }
    void write(size_t at, uint32_t w0, uint32_t w1)
    {
        std::memcpy(program_.get() + at, &w0, 4);
        std::memcpy(program_.get() + at + 4, &w1, 4);
    }

    Block source_;
    Block frame_;
    Block program_;
    size_t programSize_ = 0;
    // Declared after the blocks and so destroyed before them: the memory is still allocated when
    // the port goes.
    std::unique_ptr<vhkd::DriverPort> port_;
    uint64_t start_ = 0;
};

Setup& setup()
{
    // Built on first use inside a benchmark, by which time main has pointed the registry at the
    // scratch store. A namespace-scope object would be built too early for that.
    static Setup s;
    return s;
}

void BM_Memcpy16MiB(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        std::memcpy(s.frame(), s.source(), kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
}
BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond);

void BM_DmaEngine16MiB(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ready()) {
        state.SkipWithError("the virtual board could not lock the frame");
        return;
    }
    for (auto _ : state) {
        // Starts again at the first byte for each frame; the callback holds it by reference, so it
        // advances from one transfer to the next.
        const uint8_t* camera = s.source();
        vhkd::vboard::DmaResult r = vhkd::vboard::runDmaProgram(s.start(), [&camera](uint8_t* dst, size_t n) {
            std::memcpy(dst, camera, n);
            camera += n;
        });
        if (r.bytes != kFrame) {
            state.SkipWithError(r.fault.c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    // Compared once after the loop, outside the measured time.
    if (std::memcmp(s.frame(), s.source(), kFrame) != 0)
        state.SkipWithError("the frame differs from the camera's bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
}
BENCHMARK(BM_DmaEngine16MiB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The virtual board reads its configuration from the registry stand-in: give it a
    // scratch store, so the benchmark never touches the user's settings.
    std::string store = (std::filesystem::temp_directory_path() / "vhbench-dma.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so store holds the real folder name from here on.
    if (::mkdtemp(store.data()) == nullptr)
        return 1;
    ::setenv("VARNHOLT_REGISTRY_DIR", store.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double anchor = reporter.time("BM_Memcpy16MiB");
    const double ours = reporter.time("BM_DmaEngine16MiB");
    // Both move the same bytes, so the bandwidth ratio is the inverse of the time ratio: 1.8 ms
    // for memcpy against 2.0 ms prints 0.90.
    if (anchor > 0 && ours > 0)
        std::printf("ratio DMA engine / memcpy bandwidth: %.2f (goal >= 0.9)\n", anchor / ours);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(store, ignored);
    return measured ? 0 : 1;
}
