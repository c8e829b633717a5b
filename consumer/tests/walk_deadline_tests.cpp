// The walk's deadlines as the walk's contract gives them: the answer deadline bounds each call into a
// producer, the refresh's end bounds the whole wait, producers are waited for side by side, each
// producer has one walk's thread at a time however many threads refresh, and the program ends cleanly
// while a walk's thread is still inside a producer.
#include "tree_test_support.h"
#include "walk_test_support.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace consumer_test;
using namespace GenTL;

namespace {

using std::chrono::milliseconds;

constexpr const char* kLeftOutMessage = "Error opening GenTL Producer and enumerating its Interfaces.";

// The threads of this process now.
size_t ThreadCount()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

std::vector<fixture::TreeInterface> Interfaces(const std::string& prefix, int count)
{
    std::vector<fixture::TreeInterface> interfaces;
    for (int i = 0; i < count; ++i)
        interfaces.push_back(MakeInterface("IF" + std::to_string(i), {MakeDevice(prefix + std::to_string(i))}));
    return interfaces;
}

std::vector<std::string> Ids(const std::string& prefix, int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(prefix + std::to_string(i));
    return ids;
}

// Whether the producer's walk has let everything of it go (its thread then ends at once).
bool AllLetGo(FixtureCopy& copy)
{
    std::lock_guard<std::mutex> lock(copy.tree->mutex);
    return copy.tree->live.empty();
}

} // namespace

// The answer deadline bounds each call: a producer answering every call in a twelfth of the deadline is
// listed, however many calls one step of the walk makes (five interfaces: one list update makes more
// than ten calls), as a single caller or several at once see it; one whose single call stays unanswered
// is reported and left out. The good producer is listed in every row.
TEST_F(WalkBounds, TheAnswerDeadlineBoundsEachCallForEveryCaller)
{
    enum class Speed { AtOnce, SlowInEachCall, HungInOneCall };
    struct Case {
        const char* name;
        Speed speed;
        int callers;
    };
    const Case cases[] = {
        {"at once, one caller", Speed::AtOnce, 1},
        {"at once, three callers", Speed::AtOnce, 3},
        {"slow in each call, one caller", Speed::SlowInEachCall, 1},
        {"slow in each call, three callers", Speed::SlowInEachCall, 3},
        {"hung in one call, one caller", Speed::HungInOneCall, 1},
        {"hung in one call, three callers", Speed::HungInOneCall, 3},
    };
    const milliseconds deadline(600);
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(deadline);
    FixtureCopy& varying = AddProducer("varying");
    AddGoodProducer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerGate gate;
        varying.tree->Reset();
        varying.Script([&](fixture::Tree& t) {
            t.interfaces = Interfaces("V", 5);
            if (c.speed == Speed::SlowInEachCall)
                t.onEveryCall = [deadline] { std::this_thread::sleep_for(deadline / 12); };
            if (c.speed == Speed::HungInOneCall)
                t.onUpdateDeviceList = gate.Hook();
        });
        std::vector<std::thread> others;
        for (int caller = 1; caller < c.callers; ++caller)
            others.emplace_back([] { CTLFactory::GetInstance()->UpdateDeviceList(); });
        EXPECT_TRUE(WalkReturns([&] { gate.Open(); }));
        for (std::thread& other : others)
            other.join();

        const auto reports = Reports::Instance().Take();
        std::vector<std::string> expected = Ids("V", 5);
        expected.push_back("Good0");
        if (c.speed == Speed::HungInOneCall) {
            expected = {"Good0"};
            // One report for each refresh: the first to judge the walk, or one that found it given up.
            ASSERT_EQ(reports.size(), size_t(c.callers));
            for (const CQualifiedError& report : reports) {
                EXPECT_EQ(report.GetMessage(), kLeftOutMessage);
                EXPECT_EQ(report.GetSource(), varying.Path().string());
                const std::string details = report.GetDetails();
                EXPECT_TRUE(details ==
                                "The producer has not answered within 600 ms (updating the device list of "
                                "Board IF0); it is left out until it answers." ||
                            details == "The producer has not yet answered a call of an earlier refresh; it "
                                       "is left out until it answers.")
                    << details;
            }
        } else {
            for (const CQualifiedError& report : reports)
                ADD_FAILURE() << report.GetDetails();
        }
        EXPECT_EQ(ListedIds(), expected);
        gate.Open();
        EXPECT_TRUE(PollUntil([&] { return AllLetGo(varying); }, 60));
        varying.ExpectAllClosedOnce(c.name);
    }
}

// Producers are waited for side by side: while the first hangs in its device-list update, the second is
// walked too (it reaches its own hang) before the first has answered, with a deadline no row reaches.
TEST_F(WalkBounds, ProducersAreWaitedForSideBySide)
{
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(std::chrono::seconds(600));
    FixtureCopy& first = AddProducer("a");
    FixtureCopy& second = AddProducer("b");
    AnswerGate firstGate, secondGate;
    first.Script([&](fixture::Tree& t) {
        t.interfaces = Interfaces("A", 1);
        t.onUpdateDeviceList = firstGate.Hook();
    });
    second.Script([&](fixture::Tree& t) {
        t.interfaces = Interfaces("B", 1);
        t.onUpdateDeviceList = secondGate.Hook();
    });
    std::atomic<bool> returned{false};
    std::thread refresh([&] {
        CTLFactory::GetInstance()->UpdateDeviceList();
        returned = true;
    });
    EXPECT_TRUE(PollUntil([&] { return firstGate.Calls() == 1 && secondGate.Calls() == 1; }, 30))
        << "the second producer waited for the first";
    EXPECT_FALSE(returned.load());
    secondGate.Open();
    firstGate.Open();
    refresh.join();
    EXPECT_EQ(ListedIds(), (std::vector<std::string>{"A0", "B0"}));
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

// The refresh's own end bounds the whole wait: a producer answering every call within the deadline but
// making more calls than the refresh has time for is reported and left out, the good one listed; its
// thread stops at its next step and lets the producer go.
TEST_F(WalkBounds, ARefreshEndsWithinItsOwnBoundWhateverItsProducersCalls)
{
    const milliseconds deadline(250);
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(deadline);
    FixtureCopy& endless = AddProducer("endless");
    AddGoodProducer();
    endless.Script([&](fixture::Tree& t) {
        t.interfaces = Interfaces("E", 40); // more than five hundred calls
        t.onEveryCall = [deadline] { std::this_thread::sleep_for(deadline / 5); };
    });
    ASSERT_TRUE(WalkReturns());
    EXPECT_EQ(ListedIds(), std::vector<std::string>{"Good0"});
    const auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), kLeftOutMessage);
    EXPECT_EQ(reports[0].GetDetails().rfind("The producer's walk has not ended within 5 s (", 0), 0u)
        << reports[0].GetDetails();
    endless.Script([](fixture::Tree& t) { t.onEveryCall = nullptr; });
    EXPECT_TRUE(PollUntil([&] { return AllLetGo(endless); }, 60));
    endless.ExpectAllClosedOnce("after its walk was given up");
}

// Several threads refreshing beside a producer late in its open start no more walks' threads than there
// are producers: a later refresh waits for the walk under way, or leaves a given-up one out.
TEST_F(WalkBounds, RefreshesOnSeveralThreadsStartOneWalkPerProducer)
{
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(milliseconds(100));
    FixtureCopy& late = AddProducer("late");
    AddGoodProducer();
    late.Script([](fixture::Tree& t) {
        t.interfaces = Interfaces("L", 1);
        t.onOpenSystem = [] { std::this_thread::sleep_for(milliseconds(700)); };
    });
    constexpr int kCallers = 4;
    constexpr int kRefreshes = 8;
    const size_t before = ThreadCount();
    std::atomic<int> running{kCallers};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            for (int r = 0; r < kRefreshes; ++r)
                CTLFactory::GetInstance()->UpdateDeviceList();
            --running;
        });
    size_t most = 0;
    while (running.load() > 0) {
        most = std::max(most, ThreadCount());
        std::this_thread::sleep_for(milliseconds(1));
    }
    for (std::thread& caller : callers)
        caller.join();
    // The callers, and for each of the two producers its walk's thread and one that has just left the
    // walks under way and is ending.
    EXPECT_LE(most, before + kCallers + 2 * 2);
    late.Script([](fixture::Tree& t) { t.onOpenSystem = nullptr; });
    EXPECT_TRUE(PollUntil([&] { return AllLetGo(late); }, 60));
    Reports::Instance().Take();
}

// Refreshes from several threads against producers of random speeds (at once, slow in each of the calls
// of one step of the walk, hung in one call until the row ends), each checked against the model: every producer that answers
// each call within the deadline is listed with all its devices, every hung one is reported once by each
// refresh and left out, and no walk's threads pile up.
TEST_F(WalkBounds, RandomRefreshesAgreeWithTheModel)
{
    // Long enough that a call of a quarter of it answers in time on a loaded machine under a sanitizer.
    const milliseconds deadline(2000);
    CTLFactory::GetInstance()->SetProducerAnswerDeadline(deadline);
    constexpr int kProducers = 3;
    std::vector<FixtureCopy*> copies;
    for (int p = 0; p < kProducers; ++p)
        copies.push_back(&AddProducer("p" + std::to_string(p)));
    // A sanitizer's runtime starts a thread of its own at the first thread a program starts: it is there
    // before the seeds count theirs.
    std::thread([] {}).join();
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<std::string> expected;
        std::set<std::string> hung;
        std::vector<std::unique_ptr<AnswerGate>> gates;
        for (int p = 0; p < kProducers; ++p) {
            FixtureCopy& copy = *copies[p];
            copy.tree->Reset();
            const int devices = 1 + int(random() % 3);
            const int speed = int(random() % 3);
            const std::string prefix = "P" + std::to_string(p) + "D";
            gates.push_back(std::make_unique<AnswerGate>());
            AnswerGate& gate = *gates.back();
            copy.Script([&](fixture::Tree& t) {
                t.interfaces = Interfaces(prefix, devices);
                if (speed == 1) {
                    // Each call of the interface list's update and the reads after it well within the
                    // deadline, together longer than it.
                    auto burst = std::make_shared<std::atomic<int>>(0);
                    t.onUpdateInterfaceList = [burst] { *burst = 6; };
                    t.onEveryCall = [burst, deadline] {
                        if (burst->fetch_sub(1) > 0)
                            std::this_thread::sleep_for(deadline / 4);
                    };
                }
                if (speed == 2)
                    t.onUpdateInterfaceList = gate.Hook();
            });
            if (speed == 2) {
                hung.insert(copy.Path().string());
            } else {
                const std::vector<std::string> ids = Ids(prefix, devices);
                expected.insert(expected.end(), ids.begin(), ids.end());
            }
        }
        const int callers = 1 + int(random() % 3);
        const int refreshes = 1 + int(random() % 3);
        const size_t before = ThreadCount();
        std::atomic<bool> wrong{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i)
            threads.emplace_back([&] {
                for (int r = 0; r < refreshes; ++r) {
                    CTLFactory::GetInstance()->UpdateDeviceList();
                    // Every refresh stores the same list: the model's.
                    if (ListedIds() != expected)
                        wrong = true;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_FALSE(wrong.load());
        EXPECT_LE(ThreadCount(), before + kProducers * 2);
        std::map<std::string, int> reportsBySource;
        for (const CQualifiedError& report : Reports::Instance().Take()) {
            EXPECT_EQ(report.GetMessage(), kLeftOutMessage);
            ++reportsBySource[report.GetSource()];
        }
        for (const auto& [source, count] : reportsBySource) {
            EXPECT_EQ(hung.count(source), 1u) << source;
            EXPECT_EQ(count, callers * refreshes) << source;
        }
        EXPECT_EQ(reportsBySource.size(), hung.size());
        for (auto& gate : gates)
            gate->Open();
        for (FixtureCopy* copy : copies)
            EXPECT_TRUE(PollUntil([&] { return AllLetGo(*copy); }, 60));
        // A walk given up in this seed leaves the factory's table of walks under way only just before its
        // thread ends: the next seed's refreshes would otherwise still find it and leave its producer out.
        EXPECT_TRUE(PollUntil([&] { return ThreadCount() <= before; }, 60));
    }
}

// Something of the program's own that its end destroys, touched by a producer's calls: a call under way
// as it is destroyed meets it so (its destructor waits for such a call, a little) and ends the child
// with 3 at once, as a producer's call touching the program's statics after they went would crash it.
namespace {

struct TouchedAtExit {
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
    ~TouchedAtExit()
    {
        destroyed = true;
        PollUntil([this] { return calls.load() == 0; }, 5);
    }
    void Touch(const std::function<void()>& call)
    {
        ++calls;
        call();
        if (destroyed)
            _exit(3);
        --calls;
    }
};

} // namespace

// The program ends while a walk's thread is inside a producer: one given up whose call returns while
// the program's end waits for it (it then lets the producer go), one whose call never returns (it is left
// there), or a refresh of the program's own thread under way. Each child ends with its own exit code,
// over repeats; the calls that return touch what the program's end destroys.
TEST_F(WalkBounds, TheProgramEndsCleanlyWhileAWalkIsInsideAProducer)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    enum class End { AnswersDuringExit, NeverAnswers, RefreshUnderWay };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"given up, answers while the program ends", End::AnswersDuringExit},
        {"given up, never answers", End::NeverAnswers},
        {"the program's own thread in a refresh", End::RefreshUnderWay},
    };
    constexpr int kRepeats = 4;
    // The program's end waits up to one deadline: a call given up after one returns within two.
    const milliseconds deadline(400);
    for (const Case& c : cases)
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            SCOPED_TRACE(std::string(c.name) + ", repeat " + std::to_string(repeat));
            EXPECT_EXIT(
                {
                    CTLFactory::GetInstance()->SetProducerAnswerDeadline(deadline);
                    FixtureCopy& slow = AddProducer("slow");
                    const std::string good = AddGoodProducer().Path().string();
                    static AnswerGate& gate = *std::make_unique<AnswerGate>().release(); // never destroyed
                    // Made before any producer is loaded: destroyed after what the producer makes.
                    static TouchedAtExit touched;
                    slow.Script([&](fixture::Tree& t) {
                        t.interfaces = Interfaces("S", 2);
                        if (c.end == End::AnswersDuringExit)
                            t.onUpdateDeviceList = [deadline] {
                                touched.Touch([deadline] { std::this_thread::sleep_for(deadline * 5 / 4); });
                            };
                        if (c.end == End::NeverAnswers)
                            t.onUpdateDeviceList = gate.Hook();
                        if (c.end == End::RefreshUnderWay)
                            t.onEveryCall = [] {
                                touched.Touch([] { std::this_thread::sleep_for(milliseconds(2)); });
                            };
                    });
                    if (c.end == End::RefreshUnderWay) {
                        std::thread([] { CTLFactory::GetInstance()->UpdateDeviceList(); }).detach();
                        PollUntil([&] { return slow.tree->Live(fixture::kTreeInterface) > 0; }, 60);
                        std::exit(7);
                    }
                    CTLFactory::GetInstance()->UpdateDeviceList();
                    // The good producer is listed, or, on a machine too loaded to walk it within the
                    // deadline, reported as not answering in time: never left out unsaid.
                    bool goodReported = false;
                    for (const CQualifiedError& report : Reports::Instance().Take())
                        goodReported = goodReported || report.GetSource() == good;
                    const std::vector<std::string> listed = ListedIds();
                    std::exit(listed == std::vector<std::string>{"Good0"} || (listed.empty() && goodReported) ? 7 : 4);
                },
                testing::ExitedWithCode(7), "");
        }
}

// A long-running program refreshes again and again: what the program's end is to do for the walks
// (its exit handler) takes a bounded place, however many producers each refresh loads, and the
// refreshes leave no thread behind. Counted by the C library's memory in a child of its own (a
// sanitizer's allocator keeps it from that count: there the row checks the listing and the threads).
TEST_F(WalkBounds, RefreshesAddNothingToTheProgramsEndAsTheyRepeat)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    constexpr int kWarmUp = 20;
    constexpr int kRefreshes = 300;
    EXPECT_EXIT(
        {
            mallopt(M_ARENA_MAX, 1); // every thread's memory in one count
            CTLFactory::GetInstance()->SetProducerAnswerDeadline(std::chrono::seconds(30));
            FixtureCopy& good = AddGoodProducer();
            FixtureCopy& second = AddProducer("second");
            second.Script([](fixture::Tree& t) { t.interfaces = Interfaces("S", 1); });
            // A thread sanitizer's run time starts a thread of its own when the program first starts one:
            // started here, so the idle count holds it.
            std::thread([] {}).join();
            const size_t idle = ThreadCount();
            bool walksEnded = true;
            // The fixture records every module it opened and every query: forgotten after each refresh.
            const auto refresh = [&] {
                CTLFactory::GetInstance()->UpdateDeviceList();
                // The next refresh takes the program-end registration back only once no walk's thread is
                // left: on a loaded machine the last one may still be ending.
                if (walksEnded && !PollUntil([&] { return ThreadCount() <= idle; }, 60)) {
                    walksEnded = false;
                    fprintf(stderr, "a walk's thread outlived its refresh: %zu threads, %zu idle\n", ThreadCount(), idle);
                }
                for (FixtureCopy* copy : {&good, &second}) {
                    copy->modules->Reset();
                    std::lock_guard<std::mutex> lock(copy->tree->mutex);
                    copy->tree->openFlags.clear();
                    copy->tree->openFlags.shrink_to_fit();
                    copy->tree->streamIdQueries.clear();
                    copy->tree->streamIdQueries.shrink_to_fit();
                }
            };
            for (int i = 0; i < kWarmUp; ++i)
                refresh();
            const size_t before = mallinfo2().uordblks;
            const size_t threads = ThreadCount();
            bool listed = true;
            for (int i = 0; i < kRefreshes; ++i) {
                refresh();
                if (listed && ListedIds().size() != 2) {
                    listed = false;
                    for (const CQualifiedError& report : Reports::Instance().Take())
                        fprintf(stderr, "refresh %d: %s\n", i, report.ToString().c_str());
                }
            }
            const size_t after = mallinfo2().uordblks;
            // A registration kept for every producer load would add 32 bytes a load: 19 KiB here.
            const bool steady = after < before + 8 * 1024;
            // A walk's thread ends a moment after its refresh has its answer.
            PollUntil([&] { return ThreadCount() <= threads; }, 60);
            const size_t threadsAfter = ThreadCount();
            if (!steady || !listed || threadsAfter > threads)
                fprintf(stderr, "listed %d; in use before %zu, after %zu; threads before %zu, after %zu\n",
                        listed, before, after, threads, threadsAfter);
            std::exit(listed && steady && walksEnded && threadsAfter <= threads ? 7 : 3);
        },
        testing::ExitedWithCode(7), "");
}
