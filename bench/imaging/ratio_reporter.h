// Console reporter that keeps each benchmark's best time so that ratios to the anchors can be printed at the
// end. The machines that run the benchmarks are shared: the best of several repetitions is the steadiest
// figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Repetitions unless the command line asks for something else.
inline std::vector<char*> withRepetitions(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given)
        args.insert(args.begin() + 1, repetitions);
    return args;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                const std::string name =
                    run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
                auto it = perIteration_.find(name);
                const double t = run.GetAdjustedRealTime();
                if (it == perIteration_.end() || t < it->second)
                    perIteration_[name] = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const
    {
        auto it = perIteration_.find(name);
        return it == perIteration_.end() ? 0.0 : it->second;
    }
    void ratio(const std::string& ours, const std::string& anchor) const
    {
        const double a = time(anchor), o = time(ours);
        if (a > 0 && o > 0)
            std::printf("ratio %s / %s: %.2f\n", ours.c_str(), anchor.c_str(), o / a);
    }

private:
    std::map<std::string, double> perIteration_;
};
