// A program that compiles the consumer library itself and loads the device factory from the path
// given: it prints every report its own reporter and the factory's handler receive, one a line.
//   factory_child <factory> handler|silent [threads]
// "handler" sets the factory's handler, "silent" leaves it unset. The program then asks the factory
// twice for a device from a core handle and reports one record of its own; with "threads", four
// threads ask at once instead, the factory's first use on each.
#include <KivoApi/KivoDeviceFactory.h>

#include "ReportError.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

void ProgramReporter(const CQualifiedError& error)
{
    std::printf("program: %s\n", error.ToString().c_str());
}

void FactoryHandler(const char* text)
{
    std::printf("factory: %s\n", text);
}

} // namespace

int main(int argc, char** argv)
{
    const bool threads = argc == 4 && std::strcmp(argv[3], "threads") == 0;
    if (argc != 3 && !threads)
        return 2;
    g_reportError = &ProgramReporter;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("dlopen: %s\n", dlerror());
        return 3;
    }
    auto get = reinterpret_cast<decltype(&KivoDeviceFactory_Get)>(dlsym(library, "KivoDeviceFactory_Get"));
    auto setHandler = reinterpret_cast<decltype(&KivoDeviceFactory_SetErrorHandler)>(
        dlsym(library, "KivoDeviceFactory_SetErrorHandler"));
    if (!get || !setHandler)
        return 4;
    if (std::strcmp(argv[2], "handler") == 0)
        setHandler(&FactoryHandler);
    Varnholt::KivoApi::IKivoDeviceFactory* factory = nullptr;
    get(&factory);
    const auto adopt = [factory] {
        if (factory->CreateDeviceFromHandle(1) != nullptr)
            std::printf("a device\n");
    };
    if (threads) {
        std::atomic<int> waiting{4};
        std::vector<std::thread> adopters;
        for (int i = 0; i < 4; ++i)
            adopters.emplace_back([&] {
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                adopt();
            });
        for (std::thread& adopter : adopters)
            adopter.join();
    } else {
        for (int i = 0; i < 2; ++i)
            adopt();
    }
    ReportQualifiedError(CQualifiedError("Program report", "its details", ErrorSeverity::Warning, "child"));
    std::fflush(stdout);
    return 0;
}
