// Consumer tests over the fixture producer: the loaded producer, its scripted modules, captured reports.
#pragma once

#include "GenTLLibrary.h"
#include "ReportError.h"
#include "fixture_control.h"
#include "fixture_modules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace consumer_test {

// What the library handed to g_reportError, from any thread.
class Reports {
public:
    static Reports& Instance()
    {
        static Reports reports;
        return reports;
    }
    static void Report(const CQualifiedError& error)
    {
        std::lock_guard<std::mutex> lock(Instance().mutex_);
        Instance().errors_.push_back(error);
    }
    std::vector<CQualifiedError> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(errors_);
    }
    size_t Count(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& e : errors_)
            n += e.GetMessage() == message;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<CQualifiedError> errors_;
};

inline std::string ProducerPath()
{
    const char* path = std::getenv("FIXTURE_PRODUCER");
    return path ? path : "";
}

// A test's own hold of a producer module, taken and let go under the consumer's load lock like
// every load and unload of a producer, so that an unload on a thread the test does not wait for
// (an engine ending on its event thread) is ordered before the test's next load.
inline void* OpenProducerModule(const std::string& path, int flags)
{
    std::lock_guard<std::recursive_mutex> lock(CGenTLLibrary::ModuleLoadLock());
    return dlopen(path.c_str(), flags);
}

inline void CloseProducerModule(void* module)
{
    std::lock_guard<std::recursive_mutex> lock(CGenTLLibrary::ModuleLoadLock());
    dlclose(module);
}

// Polls the condition for up to five seconds.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ProducerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = ProducerPath();
        ASSERT_FALSE(path.empty()) << "FIXTURE_PRODUCER names the fixture producer";
        library = std::make_shared<CGenTLLibrary>(std::wstring(path.begin(), path.end()));
        void* module = OpenProducerModule(path, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        auto entry = reinterpret_cast<FixtureModulesFn>(dlsym(module, "FixtureModules"));
        ASSERT_NE(entry, nullptr);
        modules = entry();
        auto control = reinterpret_cast<FixtureControlEntry>(dlsym(module, FIXTURE_CONTROL_ENTRY));
        ASSERT_NE(control, nullptr);
        control()->Reset();
        CloseProducerModule(module);
        modules->Reset();
        g_reportError = &Reports::Report;
        Reports::Instance().Take();
    }
    // The consumer never calls on a handle it closed or an event it unregistered (a producer that
    // hands the handle out again would take the call for the new module's).
    void TearDown() override
    {
        if (!modules)
            return;
        for (const std::string& call : modules->CallsOnClosed())
            ADD_FAILURE() << "A call reached a closed handle: " << call;
        modules->Reset();
    }

    std::shared_ptr<CGenTLLibrary> library;
    fixture::Modules* modules = nullptr;
};

} // namespace consumer_test
