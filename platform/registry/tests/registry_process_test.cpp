// Several processes on one store: concurrent writers, and a writer killed mid-write.
#include "vh_registry.h"
#include "vh_rounds.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vhreg;

namespace {

// A forked child that is killed and reaped however the test ends.
class Child {
public:
    template <typename F> explicit Child(F&& body)
    {
        pid_ = ::fork();
        if (pid_ == 0)
            ::_exit(body()); // never returns into the test framework
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
    // The child's exit code, or -signal when it was killed.
    int wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    int kill()
    {
        ::kill(pid_, SIGKILL);
        return wait();
    }

private:
    pid_t pid_ = -1;
};

// Children block on the pipe until the test closes it, so that they start together.
class StartGate {
public:
    StartGate() { ok_ = ::pipe(fds_) == 0; }
    ~StartGate()
    {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return ok_; }
    void waitInChild()
    {
        ::close(fds_[1]);
        char c;
        while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    void open()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

const char* const kRaceKey = "SOFTWARE\\Varnholt\\Race";

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing)
{
    vhtest::ScopedRegistry registry;
    // Every write rewrites the hive, so a writer's time grows with the square of its count.
    const int kPerWriter = vhtest::confidenceRounds(1000, 250);
    StartGate gate;
    ASSERT_TRUE(gate.ok());

    auto writer = [&](int id) {
        gate.waitInChild();
        // Each writer creates the key itself, so the two also race on that.
        auto key = Key::create(Hive::CurrentUser, kRaceKey);
        int failures = key ? 0 : 1;
        for (int i = 0; i < kPerWriter && key; ++i) {
            if (key->setDword("w" + std::to_string(id) + "_" + std::to_string(i),
                              static_cast<uint32_t>(id * 100000 + i)) != Status::Ok)
                ++failures;
        }
        return failures == 0 ? 0 : 1;
    };
    // A reader beside them must never see a damaged or half-written hive.
    auto reader = [&] {
        gate.waitInChild();
        int failures = 0;
        for (int i = 0; i < 300; ++i) {
            auto root = Key::open(Hive::CurrentUser, "");
            if (!root || root->valueNames().size() != 0)
                ++failures;
            if (auto key = Key::open(Hive::CurrentUser, kRaceKey)) {
                Value v;
                Status s = key->getValue("w1_0", v);
                if (s != Status::Ok && s != Status::NotFound)
                    ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    };
    Child a([&] { return writer(1); });
    Child b([&] { return writer(2); });
    Child c(reader);
    ASSERT_TRUE(a.started() && b.started() && c.started());
    gate.open();
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(c.wait(), 0);

    auto key = Key::open(Hive::CurrentUser, kRaceKey);
    ASSERT_TRUE(key);
    const auto names = key->valueNames();
    EXPECT_EQ(names.size(), 2u * static_cast<unsigned>(kPerWriter));
    for (int id = 1; id <= 2; ++id) {
        for (int i = 0; i < kPerWriter; ++i) {
            uint32_t dw = 0;
            ASSERT_EQ(key->getDword("w" + std::to_string(id) + "_" + std::to_string(i), dw), Status::Ok)
                << id << " " << i;
            EXPECT_EQ(dw, static_cast<uint32_t>(id * 100000 + i));
        }
    }
    EXPECT_EQ(Key::open(Hive::CurrentUser, "SOFTWARE\\Varnholt")->subKeys(),
              std::vector<std::string>{"Race"});
}

// Threads of one process exclude each other too (a lock per open file, not per
// process as fcntl locks would be).
TEST(RegistryProcesses, ThreadsOfOneProcessLoseNothing)
{
    vhtest::ScopedRegistry registry;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kPerThread; ++i) {
                auto key = Key::create(Hive::CurrentUser, kRaceKey);
                if (!key || key->setDword("t" + std::to_string(t) + "_" + std::to_string(i), 1) != Status::Ok)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    auto key = Key::open(Hive::CurrentUser, kRaceKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->valueNames().size(), size_t{kThreads * kPerThread});
}

std::vector<uint8_t> blobOf(uint32_t word, size_t words)
{
    std::vector<uint8_t> out(words * 4);
    for (size_t i = 0; i < words; ++i)
        for (size_t b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    return out;
}

// Returns the word a blob was filled with, or 0 when it is not one whole blob.
uint32_t wordOf(const std::vector<uint8_t>& blob, size_t words)
{
    if (blob.size() != words * 4)
        return 0;
    const auto first = std::vector<uint8_t>(blob.begin(), blob.begin() + 4);
    for (size_t i = 4; i < blob.size(); i += 4)
        if (!std::equal(first.begin(), first.end(), blob.begin() + static_cast<long>(i)))
            return 0;
    return static_cast<uint32_t>(first[0] | first[1] << 8 | first[2] << 16 |
                                 static_cast<uint32_t>(first[3]) << 24);
}

// A child rewrites a large value in a loop and is killed at a random moment. Each time
// the store must open with the keys it had before and one whole version of the value,
// the one before or a later one, and once the next writer has saved, nothing but the
// hive and its lock is left in the folder: whatever the kill interrupted.
TEST(RegistryProcesses, WriterKilledMidWriteLeavesAWholeHive)
{
    vhtest::ScopedRegistry registry;
    constexpr size_t kWords = 64 * 1024; // a 256 KiB value makes each write take a while
    {
        auto old = Key::create(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force64);
        ASSERT_TRUE(old);
        ASSERT_EQ(old->setDword("TimeOut", 800), Status::Ok);
        ASSERT_EQ(old->setString("CLProtocolMap", "/etc/varnholt/CLProtocolMap.txt"), Status::Ok);
        ASSERT_TRUE(Key::create(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\vhlenum"));
    }
    const std::set<std::string> storeFiles = {"HKEY_LOCAL_MACHINE.hive", "HKEY_LOCAL_MACHINE.hive.lock"};
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(registry.path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    std::mt19937 random(std::random_device{}());
    uint32_t lastSeen = 0;

    for (int round = 0; round < 30; ++round) {
        const uint32_t base = static_cast<uint32_t>(round + 1) * 1000000u;
        Child child([&] {
            auto key = Key::create(Hive::LocalMachine, "SOFTWARE\\Varnholt\\Blob", View::Force64);
            for (uint32_t i = base;; ++i)
                if (!key || key->setBinary("data", blobOf(i, kWords)) != Status::Ok)
                    return 1;
        });
        ASSERT_TRUE(child.started());
        // Let the child finish its first write, then kill it somewhere in a later one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            std::vector<uint8_t> blob;
            auto key = Key::open(Hive::LocalMachine, "SOFTWARE\\Varnholt\\Blob", View::Force64);
            if (key && key->getBinary("data", blob) == Status::Ok && wordOf(blob, kWords) >= base)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer made no progress";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        ASSERT_EQ(child.kill(), -SIGKILL);

        auto blobKey = Key::open(Hive::LocalMachine, "SOFTWARE\\Varnholt\\Blob", View::Force64);
        ASSERT_TRUE(blobKey) << lastErrorText();
        std::vector<uint8_t> blob;
        ASSERT_EQ(blobKey->getBinary("data", blob), Status::Ok) << lastErrorText();
        ASSERT_EQ(blob.size(), kWords * 4) << "round " << round;
        const uint32_t word = wordOf(blob, kWords);
        EXPECT_GE(word, base) << "round " << round;
        EXPECT_GT(word, lastSeen);
        lastSeen = word;
        auto old = Key::open(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force64);
        ASSERT_TRUE(old);
        uint32_t dw = 0;
        EXPECT_EQ(old->getDword("TimeOut", dw), Status::Ok);
        EXPECT_EQ(dw, 800u);
        EXPECT_TRUE(Key::exists(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\vhlenum"));
        // The dead writer's lock went with it; its next version, if it had named one, goes with this save.
        ASSERT_EQ(old->setDword("Round", static_cast<uint32_t>(round)), Status::Ok);
        EXPECT_EQ(listing(), storeFiles) << "round " << round;
    }
}

} // namespace
