// Console reporter that keeps each benchmark's time per iteration, so that a benchmark program can print
// its ratio to the outside anchor once all runs are done.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vhbench {

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregates over repetitions carry names of their own, and a failed run's time means nothing.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                perIteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Time per iteration in the benchmark's unit; 0 when it did not run or failed.
    double time(const std::string& name) const
    {
        auto it = perIteration_.find(name);
        return it == perIteration_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> perIteration_;
};

} // namespace vhbench
