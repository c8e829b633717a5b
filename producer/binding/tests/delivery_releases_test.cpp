// The order in which deliveries go back to the core library: oldest first, each once, whatever order
// the consumer gives them back in, with frames written into held buffers going back in their turn.
#include "DeliveryReleases.h"

#include <gtest/gtest.h>

namespace {

using GenICam_GenTL::Client::CDeliveryReleases;

// Gives back what is due, as the stream does, and answers how many went.
uint64_t GiveBackDue(CDeliveryReleases& releases)
{
    uint64_t count = 0;
    while (releases.Due() > 0) {
        releases.GaveBackOne();
        ++count;
    }
    return count;
}

TEST(DeliveryReleases, DeliveriesGivenBackInAnyOrderReachTheCoreLibraryOldestFirst)
{
    CDeliveryReleases releases;
    releases.Reset(3);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(releases.Deliver(true), i);
    // Given back as 2, 1, 0: nothing goes on the first two, all three on the third.
    EXPECT_TRUE(releases.Release(2));
    EXPECT_EQ(GiveBackDue(releases), 0u);
    EXPECT_TRUE(releases.Release(1));
    EXPECT_EQ(GiveBackDue(releases), 0u);
    EXPECT_TRUE(releases.Release(0));
    EXPECT_EQ(GiveBackDue(releases), 3u);
    EXPECT_EQ(releases.NextToGiveBack(), 3u);
    // Each once: a second release of the same delivery is refused.
    EXPECT_FALSE(releases.Release(1));
}

// Blocking off: the board writes frames into the ring's slots while the consumer holds an earlier
// delivery of one of them. Those frames go back in their turn, behind the held one, and never count
// as its release.
TEST(DeliveryReleases, FramesWrittenIntoAHeldBufferWaitBehindItsDelivery)
{
    CDeliveryReleases releases;
    releases.Reset(2);
    const uint64_t held = releases.Deliver(true);  // 0, the consumer keeps it
    const uint64_t other = releases.Deliver(true); // 1
    EXPECT_TRUE(releases.Release(other));
    EXPECT_EQ(GiveBackDue(releases), 0u);
    // The board laps the ring twice: the frames on the held buffer are not handed out.
    for (int lap = 0; lap < 2; ++lap) {
        releases.Deliver(false);
        releases.Release(releases.Deliver(true));
    }
    EXPECT_EQ(GiveBackDue(releases), 0u) << "nothing passes the held delivery";
    EXPECT_TRUE(releases.Release(held)) << "the held delivery is still the consumer's to give back";
    EXPECT_EQ(GiveBackDue(releases), 6u);
    EXPECT_TRUE(releases.DueOrGivenBack(held));
}

// A give-back that the core library refused is taken back: the delivery is the consumer's again, and
// what comes after it waits for it.
TEST(DeliveryReleases, AReleaseTakenBackHoldsTheDeliveriesBehindIt)
{
    CDeliveryReleases releases;
    releases.Reset(3);
    for (int i = 0; i < 3; ++i)
        releases.Deliver(true);
    EXPECT_TRUE(releases.Release(0));
    EXPECT_TRUE(releases.Release(2));
    EXPECT_EQ(releases.Due(), 1u);
    releases.Hold(0);
    EXPECT_EQ(releases.Due(), 0u);
    EXPECT_FALSE(releases.DueOrGivenBack(0));
    EXPECT_TRUE(releases.Release(0));
    EXPECT_TRUE(releases.Release(1));
    EXPECT_EQ(GiveBackDue(releases), 3u);
    // A delivery already with the core library is not held again.
    releases.Hold(1);
    EXPECT_EQ(releases.Due(), 0u);
    EXPECT_EQ(releases.Deliver(false), 3u);
    EXPECT_EQ(releases.Due(), 1u);
    // A new run starts from nothing.
    releases.Reset(3);
    EXPECT_EQ(releases.Due(), 0u);
    EXPECT_EQ(releases.Deliver(true), 0u);
}

} // namespace
