// Console reporter that keeps each benchmark's time per iteration, so that a benchmark program can print
// its ratio to the outside anchor once all runs are done; with repetitions, the median of them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vhbench {

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // A failed run's time means nothing. Repetitions give a median of their own, which is all the
        // display sees when it shows aggregates only.
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perIteration_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Time per iteration in the benchmark's unit, the median of its repetitions (a loaded machine
    // slows some of them down a lot); 0 when it did not run or failed.
    double time(const std::string& name) const
    {
        auto median = median_.find(name);
        if (median != median_.end())
            return median->second;
        auto it = perIteration_.find(name);
        if (it == perIteration_.end())
            return 0.0;
        std::vector<double> times = it->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> perIteration_;
    std::map<std::string, double> median_;
};

} // namespace vhbench
