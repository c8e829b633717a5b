// The image subject: notification order, image lifetimes, detaching, the whole-list access, and a
// detach that races a publisher.
#include "ImageSubject.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <future>

using namespace pipeline_test;

namespace {

// Sends images through a subject to observers that log their names or keep what they receive, then
// compares the log or a count of released images. The fixture gives each test its own log, three
// observers and a subject. The subject is declared last and so destroyed first, while the
// observers whose plain pointers it was given still exist. The final test replaces the recorder
// with an observer that blocks, to hold a notification open while another thread detaches it.
struct SubjectFixture {
    std::mutex mutex;
    std::vector<std::string> log;
    RecordingObserver a{"a", log, mutex}, b{"b", log, mutex}, c{"c", log, mutex};
    CImageSubject subject;
};

} // namespace

TEST(ImageSubject, ObserverListCases)
{
    // The wire function sets up the list and may notify by itself; the loop then notifies once
    // more. The expected names cover both.
    struct Case {
        const char* name;
        std::function<void(SubjectFixture&)> wire;
        std::vector<std::string> notified;
    };
    const std::vector<Case> cases = {
        {"attach order is notification order",
         [](SubjectFixture& f) {
             f.subject.Attach(&f.c);
             f.subject.Attach(&f.a);
             f.subject.Attach(&f.b);
         },
         {"c", "a", "b"}},
        {"a duplicate is notified twice",
         [](SubjectFixture& f) {
             f.subject.Attach(&f.a);
             f.subject.Attach(&f.a);
         },
         {"a", "a"}},
        {"detaching one that never was attached changes nothing",
         [](SubjectFixture& f) {
             f.subject.Attach(&f.a);
             f.subject.Attach(&f.b);
             f.subject.Detach(&f.c);
         },
         {"a", "b"}},
        {"detaching the middle one of three keeps the others' order",
         [](SubjectFixture& f) {
             f.subject.Attach(&f.a);
             f.subject.Attach(&f.b);
             f.subject.Attach(&f.c);
             f.subject.Detach(&f.b);
         },
         {"a", "c"}},
        {"a list saved, replaced by one observer and restored",
         [](SubjectFixture& f) {
             f.subject.Attach(&f.a);
             f.subject.Attach(&f.b);
             const CImageSubject::ObserverList saved = f.subject.GetObservers();
             f.subject.SetObservers({});
             f.subject.Attach(&f.c);
             // This one reaches c alone and the loop's reaches the restored a and b, hence the
             // expected c, a, b.
             f.subject.Notify(CImagePtr());
             f.subject.Detach(&f.c);
             f.subject.SetObservers(saved);
         },
         {"c", "a", "b"}},
        {"no observer", [](SubjectFixture&) {}, {}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so no names or observers carry over from the one before.
        SubjectFixture f;
        c.wire(f);
        f.subject.Notify(CImagePtr());
        EXPECT_EQ(f.log, c.notified) << c.name;
    }
}

TEST(ImageSubject, AnImageNoObserverKeepsIsReleasedInsideNotify)
{
    std::atomic<int> released{0};
    SubjectFixture f;
    f.subject.Attach(&f.a);
    f.subject.Notify(CountedImage(released));
    // By now the temporary argument is gone as well, so 1 means that neither the subject nor the
    // observer kept a reference.
    EXPECT_EQ(released, 1);

    CImageSubject empty;
    empty.Notify(CountedImage(released));
    EXPECT_EQ(released, 2);
}

TEST(ImageSubject, AnImageKeptByTwoObserversGoesWhenBothReleaseIt)
{
    std::atomic<int> released{0};
    SubjectFixture f;
    f.a.keep = f.b.keep = true;
    f.subject.Attach(&f.a);
    f.subject.Attach(&f.b);
    f.subject.Notify(CountedImage(released));
    ASSERT_EQ(f.a.kept.size(), 1u);
    ASSERT_EQ(f.b.kept.size(), 1u);
    // Both hold the same image rather than a copy each, which is why its release has to wait for
    // the second.
    EXPECT_EQ(f.a.kept.front().get(), f.b.kept.front().get());
    f.a.kept.clear();
    EXPECT_EQ(released, 0);
    f.b.kept.clear();
    EXPECT_EQ(released, 1);
}

TEST(ImageSubject, DeletingASubjectTellsNobodyAndLeavesTheObserversAlone)
{
    std::mutex mutex;
    std::vector<std::string> log;
    RecordingObserver a("a", log, mutex);
    {
        CImageSubject subject;
        subject.Attach(&a);
    }
    EXPECT_TRUE(log.empty());
    // A second subject shows that the observer still works after the first one went while it was
    // attached. The single log entry comes from this subject.
    CImageSubject other;
    other.Attach(&a);
    other.Notify(CImagePtr());
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST(ImageSubject, ADetachWhileTheObserverBlocksReturnsAfterItsUpdate)
{
    CImageSubject subject;
    auto observer = std::make_unique<BlockingObserver>();
    subject.Attach(observer.get());
    std::atomic<int> released{0};
    std::thread publisher([&] { subject.Notify(CountedImage(released)); });
    // Without this wait the detach could run before the publisher is inside the update and would
    // have nothing to wait for.
    observer->WaitEntered();

    std::atomic<bool> detached{false};
    // Detach needs a thread of its own: called here, it would block before this thread reaches
    // Open, and the test would hang.
    auto detach = std::async(std::launch::async, [&] {
        subject.Detach(observer.get());
        detached = true;
    });
    EXPECT_EQ(detach.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(detached);
    observer->Open();
    detach.get();
    EXPECT_EQ(observer->updates, 1);
    // The observer is gone before the publisher's next image: nothing touches it (ASan).
    observer.reset();
    subject.Notify(CountedImage(released));
    // Join before reading the count, since the publisher may still hold its image. The two
    // releases are its image and the one sent just above.
    publisher.join();
    EXPECT_EQ(released, 2);
}
