// Small saves of a user's file, each beside its outside anchor in the same run: a registry value set
// (the hive of a few keys saved whole) and a 64 x 64 grey BMP of the imaging library, beside the same
// bytes written under a temporary name, synced, renamed over the file and the folder synced. Prints the
// ratios.
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <krt_files.h>
#include <krt_image.h>
#include <vh_registry.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A scratch folder for the whole run, the registry's store inside it.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench_filesaves.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        ::setenv("VARNHOLT_REGISTRY_DIR", (pattern + "/registry").c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void RegistrySet(benchmark::State& state)
{
    Folder();
    auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, "SOFTWARE\\Varnholt\\Bench");
    if (!key) {
        state.SkipWithError("no registry key");
        return;
    }
    for (int i = 0; i < 20; ++i)
        key->setString("Other" + std::to_string(i), "a value of the hive that is not changed");
    uint32_t value = 0;
    for (auto _ : state)
        if (key->setDword("Counter", ++value) != vhreg::Status::Ok)
            state.SkipWithError("the value was not set");
}
BENCHMARK(RegistrySet)->Unit(benchmark::kMicrosecond)->MinTime(1);

void BmpSave(benchmark::State& state)
{
    KRT_Init();
    const uint32_t image = KRT_image_create();
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(image, KRT_PARAM_WIDTH, 64);
    KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 64);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 64);
    if (KRT_image_malloc_a_strip(image) != 0) {
        state.SkipWithError("no image");
        return;
    }
    const std::string path = (Folder() / "small.bmp").string();
    KRT_image_set_outfilename(image, path.c_str());
    for (auto _ : state)
        if (KRT_write_BMP_file(image, KRT_STRIP_PROCESS) != 0)
            state.SkipWithError("the BMP was not saved");
    KRT_image_destroy(image);
}
BENCHMARK(BmpSave)->Unit(benchmark::kMicrosecond)->MinTime(1);

// The anchor: a 5 KB file replaced durably by hand.
void DurableReplace(benchmark::State& state)
{
    const std::string path = (Folder() / "anchor.bin").string();
    const std::string temporary = path + ".tmp";
    const std::vector<char> bytes(5 * 1024, 'x');
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written =
            fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        const int folder = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!written || ::rename(temporary.c_str(), path.c_str()) != 0 || folder < 0 || ::fsync(folder) != 0)
            state.SkipWithError("the anchor failed");
        if (folder >= 0)
            ::close(folder);
    }
}
BENCHMARK(DurableReplace)->Unit(benchmark::kMicrosecond)->MinTime(1);

void Ratio(const vhbench::TimeReporter& reporter, const char* ours, const char* text)
{
    const std::string suffix = "/min_time:1.000";
    const double a = reporter.time(ours + suffix), b = reporter.time("DurableReplace" + suffix);
    if (a > 0 && b > 0)
        std::printf("%s: %.1f us, %.2fx the time of a durable replacement by hand\n", text, a, a / b);
}

} // namespace

// Run as the other save benchmarks are, five times in a random order:
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true (the ratios take the medians).
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    Ratio(reporter, "RegistrySet", "registry value set (hive of 21 values)");
    Ratio(reporter, "BmpSave", "BMP save 64x64 grey");
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
