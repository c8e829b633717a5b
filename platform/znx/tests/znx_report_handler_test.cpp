// The client's error handler calling the library back: a table of the acquisition calls (stop,
// abort, start, close, check-and-wait, check-and-return, a committed parameter set, a buffer get and
// release, a check-and-wait on the merged partner, a start and a close of the partner) made from inside the handler of a report that the
// library makes while it holds a lock of its own (a refused get, a refused release, a refused
// commit, a refused get in the channel's callback on its event thread, and one in a merge master's
// callback on its partner's thread). Each call ends with the answer the contract gives from that
// thread, the call that reported returns its own error, and the channels go on. Events keep coming
// on both channels meanwhile, so a call that waits for an event thread held up by a lock of the
// library would never return: every call runs under a watchdog that names it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_call_watch.h"
#include "znx_virtual_channel.h"

namespace report_handler_rows {

constexpr int kCallSeconds = 20; // a call that takes longer has hung

// Where the report comes from.
enum class Source { RefusedGet, RefusedRelease, RefusedCommit, OnTheEventThread, MergePartnersThread };
// What the handler does, on the channel that reported (the partner's check-and-wait aside).
enum class Action {
    Stop,
    Abort,
    Start,
    Close,
    CheckAndWait,
    CheckAndReturn,
    Commit,
    GetRelease,
    WaitOnPartner,
    StartPartner,
    ClosePartner
};

struct Row {
    Source source;
    Action action;
    const char* name;
};

// The state of the row that the handler and the callbacks read: the error handler has no context.
struct Scene {
    ZnxHandle master = 0, partner = 0;
    Source source = Source::RefusedGet;
    Action action = Action::Stop;
    znxtest::CallWatch* watch = nullptr;
    std::atomic<bool> acted{false};              // the handler has taken its action (once per row)
    std::atomic<bool> done{false};               // and returned
    std::atomic<std::thread::id> masterThread{}; // where the master's own events come
    std::atomic<bool> reported{false};           // the callback has made its refused get
    std::atomic<uint32_t> answer{0};             // the action's status
    std::atomic<uint32_t> release{0};            // the release after the get of GetRelease
    std::atomic<std::thread::id> handlerThread{};
};
// Set for the row by the fixture, cleared after it: each row (and each repeat) has its own.
std::atomic<Scene*> g_scene{nullptr};
thread_local bool t_inHandler = false; // the action's own refusals report too

uint32_t act(Scene& s)
{
    znxtest::CallWatch& w = *s.watch;
    const ZnxHandle h = s.master;
    uint32_t bits = 0;
    switch (s.action) {
    case Action::Stop:
        return w("ZNX_STOP in the handler", [&] { return ZNX_StreamRead(h, ZNX_STOP, nullptr); });
    case Action::Abort:
        return w("ZNX_ABORT in the handler", [&] { return ZNX_StreamRead(h, ZNX_ABORT, nullptr); });
    case Action::Start:
        return w("ZNX_START in the handler", [&] { return ZNX_StreamRead(h, ZNX_START, nullptr); });
    case Action::Close: {
        ZnxHandle copy = h;
        return w("ZNX_Close in the handler", [&] { return ZNX_Close(&copy); });
    }
    case Action::CheckAndWait:
        return w("ZNX_CHECK_AND_WAIT in the handler",
                 [&] { return ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits); });
    case Action::CheckAndReturn:
        return w("ZNX_CHECK_AND_RETURN in the handler",
                 [&] { return ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, &bits); });
    case Action::Commit: {
        uint32_t mask = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_TEST;
        return w("committed ZNX_INTRPT_SET in the handler",
                 [&] { return ZNX_ParameterSet(h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &mask); });
    }
    case Action::GetRelease: {
        uint64_t got[2] = {};
        const uint32_t st =
            w("ZNX_BUFFER_GET in the handler", [&] { return ZNX_StreamRead(h, ZNX_BUFFER_GET, got); });
        s.release = w("ZNX_BUFFER_RELEASE in the handler",
                      [&] { return ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr); });
        return st;
    }
    case Action::WaitOnPartner:
        return w("ZNX_CHECK_AND_WAIT on the merge partner in the handler",
                 [&] { return ZNX_StreamRead(s.partner, ZNX_CHECK_AND_WAIT, &bits); });
    case Action::StartPartner:
        return w("ZNX_START of the merge partner in the handler",
                 [&] { return ZNX_StreamRead(s.partner, ZNX_START, nullptr); });
    case Action::ClosePartner: {
        ZnxHandle copy = s.partner;
        return w("ZNX_Close of the merge partner in the handler", [&] { return ZNX_Close(&copy); });
    }
    }
    return ZNX_STATUS_BAD_PARAMETER;
}

void onReport(const char*, uint32_t, const char*)
{
    Scene* s = g_scene.load();
    if (s == nullptr || t_inHandler || s->acted.exchange(true))
        return;
    t_inHandler = true;
    s->handlerThread = std::this_thread::get_id();
    s->answer = act(*s);
    t_inHandler = false;
    s->done = true;
}

// The master's callback: once, on its own event thread (a frame start) or on its partner's (a
// merged test event completed there), it asks for a buffer none has filled, a refused get.
void refuseAGet(uint32_t, uint32_t bits, void*)
{
    Scene* s = g_scene.load();
    if (s == nullptr)
        return;
    const std::thread::id self = std::this_thread::get_id();
    bool here = false;
    if (bits & ZNX_INTRPT_FRAME_START) {
        s->masterThread = self;
        here = s->source == Source::OnTheEventThread;
    } else if (bits & ZNX_INTRPT_TEST) {
        here = s->source == Source::MergePartnersThread && s->masterThread.load() != std::thread::id() &&
               s->masterThread.load() != self;
    }
    if (!here || s->reported.exchange(true))
        return;
    uint64_t got[2] = {};
    ZNX_StreamRead(s->master, ZNX_BUFFER_GET, got);
}

using znxtest::waitFor;

void takeAnEvent(uint32_t, uint32_t, void*) {}

// Whether the handler runs on a thread of the library's events rather than the caller's.
bool onAnEventThread(Source source)
{
    return source == Source::OnTheEventThread || source == Source::MergePartnersThread;
}

// The contract's answer to the action from where the handler runs.
std::vector<uint32_t> expectedAnswers(Source source, Action action)
{
    switch (action) {
    case Action::Close:
        return {}; // refused: within a call on the channel, or inside a callback
    case Action::CheckAndWait:
        // On the channel's own thread, or on a partner's thread the channel's stop waits for.
        return {static_cast<uint32_t>(onAnEventThread(source) ? ZNX_STATUS_BUSY : ZNX_STATUS_OK)};
    case Action::WaitOnPartner:
        // On the partner's own thread only.
        return {
            static_cast<uint32_t>(source == Source::MergePartnersThread ? ZNX_STATUS_BUSY : ZNX_STATUS_OK)};
    case Action::GetRelease:
        return {static_cast<uint32_t>(ZNX_STATUS_BAD_PARAMETER)}; // the triggered camera has sent no frame
    case Action::ClosePartner:
        // Another channel's close: refused on an event thread, done from the caller's own thread.
        if (onAnEventThread(source))
            return {};
        return {static_cast<uint32_t>(ZNX_STATUS_OK)};
    default:
        return {static_cast<uint32_t>(ZNX_STATUS_OK)};
    }
}

class ZnxReportHandler : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(2));
        for (auto [h, channel] :
             {std::pair{&scene_.master, ZNX_CHANNEL_NUMBER_1}, {&scene_.partner, ZNX_CHANNEL_NUMBER_2}}) {
            ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(*h, channel));
            ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(*h, 3));
            uint32_t mask = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_FRAME_START | ZNX_INTRPT_TEST;
            ASSERT_EQ(ZNX_ParameterSet(*h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &mask), 0u);
        }
        // The partner's test events merge into the master's.
        uint32_t master = scene_.master, bit = ZNX_INTRPT_TEST;
        ASSERT_EQ(ZNX_ParameterSet(scene_.partner, ZNX_MERGE_MASTER | ZNX_PARAM_FLAG_COMMIT, &master), 0u);
        ASSERT_EQ(ZNX_ParameterSet(scene_.master, ZNX_MERGE_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &bit), 0u);
        scene_.watch = &watch_;
        g_scene = &scene_;
    }
    void TearDown() override
    {
        for (ZnxHandle* h : {&scene_.partner, &scene_.master}) {
            if (*h != 0) {
                EXPECT_EQ(watch_("ZNX_Destroy", [&] { return ZNX_Destroy(h); }), 0u);
            }
        }
        g_scene = nullptr;
    }

    vhtest::ScopedRegistry registry_;
    znxtest::CallWatch watch_{kCallSeconds};
    Scene scene_;
};

TEST_P(ZnxReportHandler, CallsFromTheHandlerEndWithTheContractsAnswer)
{
    const Row row = GetParam();
    Scene& s = scene_;
    s.source = row.source;
    s.action = row.action;
    ZnxErrorHandler handler = &onReport;
    ASSERT_EQ(ZNX_ParameterSet(s.master, ZNX_ERROR_HANDLER, &handler), 0u);
    // The master's callback makes the report on an event thread; else it only takes the master's
    // events (a stop waits for them), but for a check-and-wait, which takes them itself.
    ZnxEventCallback callback = onAnEventThread(row.source)          ? &refuseAGet
                                : row.action == Action::CheckAndWait ? nullptr
                                                                     : &takeAnEvent;
    ASSERT_EQ(watch_("ZNX_START partner", [&] { return ZNX_StreamRead(s.partner, ZNX_START, nullptr); }), 0u);
    ASSERT_EQ(watch_("ZNX_START master",
                     [&] { return ZNX_StreamRead(s.master, ZNX_START, reinterpret_cast<void*>(callback)); }),
              0u);
    // Events on both channels until the handler has returned: for a check-and-wait to take, and for
    // the event threads to read (each takes the ring lock of its channel for every record). A test
    // event on the master, then on the partner, completes a merged one on the thread that reads the
    // last of them: now and then the partner's.
    std::atomic<bool> raising{true};
    std::thread raiser([&] {
        while (raising && !s.done) {
            for (unsigned channel : {0u, 1u})
                vhkd::vboard::raiseEvent(0, channel, ZNX_INTRPT_FRAME_START);
            if (row.source == Source::MergePartnersThread) {
                vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST);
                vhkd::vboard::raiseEvent(0, 1, ZNX_INTRPT_TEST);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    struct Joiner {
        std::atomic<bool>& raising;
        std::thread& t;
        ~Joiner()
        {
            raising = false;
            t.join();
        }
    } joiner{raising, raiser};
    uint64_t got[2] = {};
    switch (row.source) {
    case Source::RefusedGet:
        EXPECT_EQ(watch_("ZNX_BUFFER_GET", [&] { return ZNX_StreamRead(s.master, ZNX_BUFFER_GET, got); }),
                  ZNX_STATUS_BAD_PARAMETER)
            << "no buffer is filled yet";
        break;
    case Source::RefusedRelease:
        EXPECT_EQ(watch_("ZNX_BUFFER_RELEASE",
                         [&] { return ZNX_StreamRead(s.master, ZNX_BUFFER_RELEASE, nullptr); }),
                  ZNX_STATUS_BAD_PARAMETER)
            << "no buffer was handed out";
        break;
    case Source::RefusedCommit: {
        uint32_t offset = 1000;
        EXPECT_EQ(watch_("ZNX_ROI_SRC_XOFFSET commit",
                         [&] {
                             return ZNX_ParameterSet(s.master, ZNX_ROI_SRC_XOFFSET | ZNX_PARAM_FLAG_COMMIT,
                                                     &offset);
                         }),
                  ZNX_STATUS_ROI_OUTSIDE)
            << "an offset beyond the camera's 64 pixels";
        break;
    }
    case Source::OnTheEventThread:
    case Source::MergePartnersThread:
        break;
    }
    // The handler runs on the thread of the call that reported, before that call returns.
    if (!onAnEventThread(row.source)) {
        EXPECT_TRUE(s.done.load()) << "the call returned before its report's handler had run";
        EXPECT_EQ(s.handlerThread.load(), std::this_thread::get_id());
    } else {
        ASSERT_TRUE(waitFor([&] { return s.done.load(); })) << "the handler never ran to its end";
        EXPECT_NE(s.handlerThread.load(), std::this_thread::get_id());
        if (row.source == Source::MergePartnersThread) {
            EXPECT_NE(s.handlerThread.load(), s.masterThread.load()) << "not on the partner's thread";
        }
    }
    raising = false;
    const std::vector<uint32_t> expected = expectedAnswers(row.source, row.action);
    if (expected.empty())
        EXPECT_NE(s.answer.load(), 0u) << "a close from within a call on the channel or on an event thread";
    else
        EXPECT_EQ(s.answer.load(), expected[0]);
    if (row.action == Action::GetRelease) {
        EXPECT_EQ(s.release.load(), static_cast<uint32_t>(ZNX_STATUS_BAD_PARAMETER))
            << "no buffer was handed out to release";
    }
    // The channels go on: the master answers every caller, and both stop and close in time.
    uint32_t bits = 0;
    EXPECT_EQ(
        watch_("ZNX_CHECK_AND_RETURN", [&] { return ZNX_StreamRead(s.master, ZNX_CHECK_AND_RETURN, &bits); }),
        0u);
    EXPECT_EQ(watch_("ZNX_STOP master", [&] { return ZNX_StreamRead(s.master, ZNX_STOP, nullptr); }), 0u);
    const bool partnerClosed = row.action == Action::ClosePartner && s.answer.load() == 0;
    EXPECT_EQ(watch_("ZNX_STOP partner", [&] { return ZNX_StreamRead(s.partner, ZNX_STOP, nullptr); }),
              partnerClosed ? static_cast<uint32_t>(ZNX_STATUS_BAD_HANDLE) : 0u);
}

std::vector<Row> rows()
{
    static std::vector<std::string> names;
    const std::pair<Source, const char*> sources[] = {
        {Source::RefusedGet, "RefusedGet"},
        {Source::RefusedRelease, "RefusedRelease"},
        {Source::RefusedCommit, "RefusedCommit"},
        {Source::OnTheEventThread, "OnTheEventThread"},
        {Source::MergePartnersThread, "OnAMergePartnersThread"}};
    const std::pair<Action, const char*> actions[] = {
        {Action::Stop, "Stop"},
        {Action::Abort, "Abort"},
        {Action::Start, "Start"},
        {Action::Close, "Close"},
        {Action::CheckAndWait, "CheckAndWait"},
        {Action::CheckAndReturn, "CheckAndReturn"},
        {Action::Commit, "Commit"},
        {Action::GetRelease, "GetRelease"},
        {Action::WaitOnPartner, "CheckAndWaitOnTheMergePartner"},
        {Action::StartPartner, "StartTheMergePartner"},
        {Action::ClosePartner, "CloseTheMergePartner"}};
    names.reserve(std::size(sources) * std::size(actions));
    std::vector<Row> r;
    for (auto [source, sourceName] : sources)
        for (auto [action, actionName] : actions) {
            names.push_back(std::string(actionName) + "_InAReportOf_" + sourceName);
            r.push_back(Row{source, action, names.back().c_str()});
        }
    return r;
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ZnxReportHandler, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace report_handler_rows
