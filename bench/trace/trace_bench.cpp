// Cost of one trace line: VH_TraceF into the trace ring beside spdlog into its ring-buffer sink.
//
// Both log the same formatted message from one and from four threads; the summary prints
// the cost per line of each and the ratio (ours / spdlog; below 1 means cheaper).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "vh_bench_run.h"
#include "vh_trace.h"

namespace {

constexpr uint32_t kRingLines = 65536; // the default ring of the trace settings
constexpr uint32_t kLineLength = 256;

std::shared_ptr<spdlog::logger> g_spdlog;

void BM_VhTraceF(benchmark::State& state)
{
    uint32_t i = 0;
    for (auto _ : state) {
        VH_TraceF("Handle %d : %s status 0x%08x after %u bytes", static_cast<int>(state.thread_index()),
                  "SXN_ChanOpen", 0xC0010001u, ++i);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog(benchmark::State& state)
{
    uint32_t i = 0;
    for (auto _ : state) {
        g_spdlog->info("Handle {} : {} status 0x{:08x} after {} bytes",
                       static_cast<int>(state.thread_index()), "SXN_ChanOpen", 0xC0010001u, ++i);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_VhTraceF)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Spdlog)->Threads(1)->Threads(4)->UseRealTime();

// Keeps the lines per second of each run, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // One figure per benchmark: the median of repetitions when there are any.
        for (const auto& run : runs) {
            auto items = run.counters.find("items_per_second");
            if (items == run.counters.end())
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                perSecond_[run.run_name.str()].push_back({median, items->second});
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        for (const char* threads : {"threads:1", "threads:4"}) {
            const double ours = lookUp("BM_VhTraceF", threads);
            const double anchor = lookUp("BM_Spdlog", threads);
            if (ours <= 0 || anchor <= 0)
                continue;
            std::printf("trace line, %s: VH_TraceF %.1f ns, spdlog ring-buffer sink %.1f ns, ratio %.2f\n",
                        threads, 1e9 / ours, 1e9 / anchor, anchor / ours);
        }
    }

private:
    double lookUp(const std::string& name, const std::string& threads) const
    {
        for (const auto& [key, figures] : perSecond_) {
            if (key.rfind(name + "/", 0) != 0 || key.find(threads) == std::string::npos)
                continue;
            for (const auto& [median, value] : figures)
                if (median)
                    return value;
            return figures.back().second;
        }
        return 0;
    }
    std::map<std::string, std::vector<std::pair<bool, double>>> perSecond_;
};

} // namespace

int main(int argc, char** argv)
{
    VH_TraceSettings settings{kLineLength, kRingLines, 1, nullptr};
    if (VH_TraceOpenPriv(&settings) != VH_TraceNoError) {
        std::fprintf(stderr, "cannot open the trace library\n");
        return 1;
    }
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kRingLines);
    g_spdlog = std::make_shared<spdlog::logger>("bench", sink);
    g_spdlog->set_level(spdlog::level::info);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();

    g_spdlog.reset();
    VH_TraceClose();
    return measured ? 0 : 1;
}
