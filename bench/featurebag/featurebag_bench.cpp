// Storing a node map to a feature bag over chains of 2,000, 16,000 and 200,000 selectors (each
// selecting the next, a feature at the end), beside loading that bag back and reading every
// feature of the map once: the store's work is to grow with the chain as theirs does.
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include "selector_maze.h"

#include <GenApi/GenApi.h>
#include <GenApi/Persistence.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

struct Chain {
    genicam_test::MazePort port{1};
    GenApi::CNodeMapRef map;

    explicit Chain(int length)
    {
        std::vector<genicam_test::MazeSelector> selectors;
        for (int i = 0; i < length; ++i)
            selectors.push_back(
                {false, 2, i ? std::vector<int>{i - 1} : std::vector<int>{}, false, false, false, false});
        const std::string xml = genicam_test::MazeDescription(selectors, {{{length - 1}, true}, {{3}, true}});
        map._LoadXMLFromString(xml.c_str());
        map._Connect(&port, "Port");
    }
};

// One chain per length for the whole program: building the description is not what is measured.
Chain& ChainOf(int length)
{
    static std::map<int, std::unique_ptr<Chain>> chains;
    auto& chain = chains[length];
    if (!chain)
        chain = std::make_unique<Chain>(length);
    return *chain;
}

void Store(benchmark::State& state)
{
    Chain& chain = ChainOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GenApi::CFeatureBag bag;
        bag.StoreToBag(chain.map._Ptr);
        benchmark::DoNotOptimize(bag.GetEntries().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void Load(benchmark::State& state)
{
    Chain& chain = ChainOf(static_cast<int>(state.range(0)));
    GenApi::CFeatureBag bag;
    bag.StoreToBag(chain.map._Ptr);
    for (auto _ : state) {
        GenICam::gcstring_vector errors;
        benchmark::DoNotOptimize(bag.LoadFromBag(chain.map._Ptr, false, &errors));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same load into a map with a callback on every node, as the feature browser registers them:
// each selector write reaches every node below it that a callback watches.
void LoadWatched(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    Chain chain(length);
    GenApi::NodeList_t nodes;
    chain.map._Ptr->GetNodes(nodes);
    int64_t heard = 0;
    for (GenApi::INode* node : nodes)
        GenApi::Register(node, [&heard](GenApi::INode*) { ++heard; });
    GenApi::CFeatureBag bag;
    bag.StoreToBag(chain.map._Ptr);
    for (auto _ : state) {
        GenICam::gcstring_vector errors;
        benchmark::DoNotOptimize(bag.LoadFromBag(chain.map._Ptr, false, &errors));
    }
    benchmark::DoNotOptimize(heard);
    state.SetItemsProcessed(int64_t(state.iterations()) * length);
}

void ReadEveryFeature(benchmark::State& state)
{
    Chain& chain = ChainOf(static_cast<int>(state.range(0)));
    GenApi::NodeList_t nodes;
    chain.map._Ptr->GetNodes(nodes);
    for (auto _ : state) {
        size_t length = 0;
        // A port is the map's way to the device, no feature: it has no value to read.
        for (GenApi::INode* node : nodes)
            if (GenApi::CValuePtr value = node;
                value && node->GetPrincipalInterfaceType() != GenApi::intfIPort && GenApi::IsReadable(node))
                length += value->ToString(true).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(Store)->Arg(2000)->Arg(16000)->Arg(200000)->Unit(benchmark::kMillisecond);
// Loading writes every selector of the chain, and each write makes every selector below it change
// with it: only what was read since the last write is walked again, so the load grows with the chain.
BENCHMARK(Load)->Arg(2000)->Arg(16000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadWatched)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEveryFeature)->Arg(2000)->Arg(16000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    for (const char* length : {"2000", "16000", "200000"}) {
        const double store = reporter.time(std::string("Store/") + length);
        const double load = reporter.time(std::string("Load/") + length);
        if (store > 0 && load > 0)
            std::printf("Chain of %s selectors: store/load time ratio %.2f\n", length, store / load);
    }
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
