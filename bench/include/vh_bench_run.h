// Runs a benchmark program's benchmarks and turns a failed measurement into the program's failure: a
// benchmark that gave up (SkipWithError) measured nothing, and scripts/bench must not report success for
// it, nor print a ratio that lacks one side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace vhbench {

// Passes every report on to the reporter that shows it and counts the runs that failed.
class FailureWatch final : public benchmark::BenchmarkReporter {
public:
    explicit FailureWatch(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

    bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_occurred) {
                ++failed_;
                std::fprintf(stderr, "benchmark %s failed: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
            }
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }
    size_t failed() const { return failed_; }

private:
    benchmark::BenchmarkReporter& shown_;
    size_t failed_ = 0;
};

// Runs the benchmarks the command line selects, shown through `shown` (the console when null).
// True when every one of them measured; false when any failed or none ran.
inline bool RunBenchmarks(benchmark::BenchmarkReporter* shown = nullptr)
{
    FailureWatch watch(shown ? *shown : *benchmark::CreateDefaultDisplayReporter());
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&watch);
    if (watch.failed() > 0)
        std::fprintf(stderr, "%zu benchmark run(s) failed: this program's figures are incomplete\n",
                     watch.failed());
    else if (ran == 0)
        std::fprintf(stderr, "no benchmark ran\n");
    return ran > 0 && watch.failed() == 0;
}

} // namespace vhbench
