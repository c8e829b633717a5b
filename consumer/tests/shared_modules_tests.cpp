// The registry of shared modules on several threads: the last holder's release closes the module,
// and an open of the same key never comes between a release in flight and that close, as a
// producer that refuses to open a module twice would show.
#include "SharedModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A module of a producer that refuses a second open while the first is not closed (exclusive), or
// of one that does not.
class Module;
using Registry = SharedModules<int, Module>;

std::atomic<int> g_open{0};
std::atomic<int> g_refused{0};
std::atomic<int> g_forgetHeld{0};
std::atomic<int> g_unknown{0};

class Module {
public:
    Module(int key, std::weak_ptr<Registry> registry, bool exclusive = true)
        : m_key(key), m_registry(std::move(registry))
    {
        if (g_open.fetch_add(1) != 0 && exclusive) {
            g_open.fetch_sub(1);
            ++g_refused;
            throw std::runtime_error("Device is already open.");
        }
    }
    ~Module()
    {
        // As the module wrappers tell their parents from their destructors.
        if (auto registry = m_registry.lock()) {
            const Registry::Forgotten forgotten = registry->Forget(m_key);
            g_forgetHeld += forgotten == Registry::Forgotten::Held;
            g_unknown += forgotten == Registry::Forgotten::Unknown;
        }
        g_open.fetch_sub(1);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

private:
    int m_key;
    std::weak_ptr<Registry> m_registry;
};

TEST(SharedModules, AnOpenNeverOvertakesAReleaseInFlight)
{
    g_open = 0;
    g_refused = 0;
    g_forgetHeld = 0;
    auto registry = std::make_shared<Registry>();
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> otherModule{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    std::shared_ptr<Module> first =
                        registry->Acquire(7, [&] { return std::make_shared<Module>(7, registry); });
                    // A second holder on the same thread shares the same module.
                    std::shared_ptr<Module> again =
                        registry->Acquire(7, [&] { return std::make_shared<Module>(7, registry); });
                    if (again != first)
                        ++otherModule;
                    if (round % 3 == 0)
                        std::this_thread::yield();
                } catch (const std::runtime_error&) {
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(g_refused.load(), 0) << "opens that found the module neither open nor closed";
    EXPECT_EQ(otherModule.load(), 0);
    EXPECT_EQ(g_forgetHeld.load(), 0) << "a closing module found its entry held";
    EXPECT_EQ(g_open.load(), 0) << "every module closed with its last holder";
    EXPECT_EQ(registry->Forget(7), Registry::Forgotten::Unknown) << "the entry went with the module";
}

// A module abandoned while held keeps working for its holders. An open of its key before it closes
// shares it again, and it is known once more when it closes; one that closes abandoned is unknown.
TEST(SharedModules, AnAbandonedModuleIsSharedAgainUntilItCloses)
{
    g_open = 0;
    g_forgetHeld = 0;
    g_unknown = 0;
    auto registry = std::make_shared<Registry>();
    const auto open = [&] { return std::make_shared<Module>(3, registry); }; // refuses a second open
    std::shared_ptr<Module> old = registry->Acquire(3, open);
    registry->Abandon(3);
    std::shared_ptr<Module> again = registry->Acquire(3, open);
    EXPECT_EQ(again, old) << "the held module is shared, not opened a second time";
    old.reset();
    again.reset();
    EXPECT_EQ(g_open.load(), 0);
    EXPECT_EQ(g_unknown.load(), 0) << "the module shared again is known as it closes";
    EXPECT_EQ(registry->Forget(3), Registry::Forgotten::Unknown) << "the entry went with the module";

    old = registry->Acquire(3, open);
    registry->Abandon(3);
    old.reset();
    EXPECT_EQ(g_open.load(), 0);
    EXPECT_EQ(g_unknown.load(), 1) << "an abandoned module's close is unknown";
    std::shared_ptr<Module> successor = registry->Acquire(3, open);
    EXPECT_EQ(g_open.load(), 1);
    successor.reset();
    EXPECT_EQ(g_unknown.load(), 1);
    EXPECT_EQ(registry->Forget(3), Registry::Forgotten::Unknown);
}

} // namespace
