// Framing a message that arrives in 4-byte pieces, each ending in a close that does not end
// the message, beside JsonCpp parsing the whole message once.
//
// A framer that parsed its pending bytes on every such piece would take time growing with
// the square of the message; the summary prints, for each size, the framer's time over one
// parse of the message: a flat ratio across sizes shows the framing is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json_rpc_framer.h"
#include "json_rpc_handler.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

namespace {

const std::vector<int> kPieces = {1000, 4000, 16000, 64000};

std::string Message(int pieces)
{
    std::string text = "{\"a\":[{ }";
    for (int i = 1; i < pieces; ++i)
        text += ",{ }";
    return text + "]}";
}

void BM_FramerPieces(benchmark::State& state)
{
    const int pieces = static_cast<int>(state.range(0));
    const std::string text = Message(pieces);
    for (auto _ : state) {
        Json::Rpc::MessageFramer framer;
        std::vector<Json::Rpc::MessageFramer::Frame> frames;
        framer.Feed(text.data(), 9, frames);
        for (size_t at = 9; at + 2 < text.size(); at += 4)
            framer.Feed(text.data() + at, 4, frames);
        framer.Feed(text.data() + text.size() - 2, 2, frames);
        if (frames.size() != 1)
            state.SkipWithError("the message was not framed once");
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_JsonCppParseOnce(benchmark::State& state)
{
    const std::string text = Message(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json::Value value;
        if (!Json::Rpc::Handler::Parse(text, value))
            state.SkipWithError("the message does not parse");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : kPieces)
        b->Arg(n);
}

BENCHMARK(BM_FramerPieces)->Apply(Sizes);
BENCHMARK(BM_JsonCppParseOnce)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    std::printf("\nframing in 4-byte pieces / one JsonCpp parse of the message:\n");
    for (int n : kPieces) {
        const std::string arg = "/" + std::to_string(n);
        const double ours = reporter.time("BM_FramerPieces" + arg);
        const double anchor = reporter.time("BM_JsonCppParseOnce" + arg);
        if (ours > 0 && anchor > 0)
            std::printf("  %6d pieces (%7zu bytes): ratio %.2f\n", n, Message(n).size(), ours / anchor);
    }
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
