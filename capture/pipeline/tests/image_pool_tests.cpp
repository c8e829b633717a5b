// The image pool: recycling order, the delete-image flag, images coming back on other threads, and
// a pool that goes while an image is out.
#include "ImagePool.h"
#include "ToImagePtr.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace pipeline_test;

// Watches images leave and re-enter a pool through two counts: the images it knows and the idle
// ones among them. An image known but not available is held by someone. Nobody hands one back by a
// call; dropping the last reference, by shared pointer or by handle, returns it. The delete flag
// changes what that return does, from keeping the image to freeing it. The last test shows that a
// handle made from a shared pointer joins its ownership.
TEST(ImagePool, AReleasedImageIsHandedOutAgain)
{
    CImagePool pool;
    std::shared_ptr<CImage> first = pool.Get();
    CImage* address = first.get();
    EXPECT_EQ(pool.GetKnownCount(), 1u);
    EXPECT_EQ(pool.GetAvailableCount(), 0u);
    first.reset();
    EXPECT_EQ(pool.GetAvailableCount(), 1u);
    // The temporary pointer dies with this statement, so the image is idle again afterwards. The
    // equal address and the count still at 1 show that nothing new was made.
    EXPECT_EQ(pool.Get().get(), address);
    EXPECT_EQ(pool.GetKnownCount(), 1u);
}

TEST(ImagePool, ImagesComeBackInTheReverseOrderOfTheirRelease)
{
    CImagePool pool;
    std::vector<std::shared_ptr<CImage>> held = {pool.Get(), pool.Get(), pool.Get()};
    const std::vector<CImage*> addresses = {held[0].get(), held[1].get(), held[2].get()};
    // Released as 1, 0, 2, the images stack up with 2 on top, so they should come out as 2, 0, 1.
    held[1].reset();
    held[0].reset();
    held[2].reset();
    // Nothing holds this result, so the image goes straight back on top and the next Get returns
    // it a second time.
    EXPECT_EQ(pool.Get().get(), addresses[2]);
    auto second = pool.Get();
    EXPECT_EQ(second.get(), addresses[2]);
    auto third = pool.Get();
    EXPECT_EQ(third.get(), addresses[0]);
    EXPECT_EQ(pool.Get().get(), addresses[1]);
    EXPECT_EQ(pool.GetKnownCount(), 3u);
}

TEST(ImagePool, TheDeleteFlagFreesIdleImagesAtOnceAndHeldOnesOnRelease)
{
    CImagePool pool;
    auto a = pool.Get(), b = pool.Get(), idle = pool.Get();
    idle.reset();
    pool.SetDeleteImageFlag(true);
    // The idle image is gone from the count at once, 3 to 2, while the two held ones still belong
    // to the pool.
    EXPECT_EQ(pool.GetKnownCount(), 2u);
    EXPECT_EQ(pool.GetAvailableCount(), 0u);
    a.reset();
    EXPECT_EQ(pool.GetKnownCount(), 1u);
    b.reset();
    EXPECT_EQ(pool.GetKnownCount(), 0u);
    // Get still works, with new images.
    auto fresh = pool.Get();
    EXPECT_EQ(pool.GetKnownCount(), 1u);
    fresh.reset();
    EXPECT_EQ(pool.GetKnownCount(), 0u);

    pool.SetDeleteImageFlag(false);
    auto kept = pool.Get();
    kept.reset();
    EXPECT_EQ(pool.GetKnownCount(), 1u);
    EXPECT_EQ(pool.GetAvailableCount(), 1u);
}

TEST(ImagePool, PooledImagesKeepTheirPixelMemory)
{
    CImagePool pool;
    auto image = pool.Get();
    image->Reset(Varnholt::KivoApi::Mono8, 64, 32, 0);
    const void* pixels = image->GetData();
    image.reset();
    image = pool.Get();
    EXPECT_EQ(image->GetWidth(), 64u);
    // An equal pointer means the 64 x 32 buffer was not allocated anew; the width shows that Get
    // does not clear the image either.
    EXPECT_EQ(image->GetData(), pixels);
}

TEST(ImagePool, ImagesComeBackFromOtherThreadsThroughTheirHandles)
{
    CImagePool pool;
    std::vector<CImagePtr> handles;
    for (int i = 0; i < 4; ++i)
        handles.push_back(ToImagePtr(pool.Get()));
    std::vector<std::thread> holders;
    for (CImagePtr& handle : handles)
        holders.emplace_back([handle]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            handle.Release();
        });
    // The list must let go of its references too, or no image could return when its thread
    // releases the captured copy.
    handles.clear();
    for (auto& t : holders)
        t.join();
    // Read only after the joins, when every thread has released its handle.
    EXPECT_EQ(pool.GetKnownCount(), 4u);
    EXPECT_EQ(pool.GetAvailableCount(), 4u);
}

TEST(ImagePool, APoolDestroyedWithAnImageOutReturnsAtOnce)
{
    consumer_test::Reports& reports = CaptureReports();
    std::shared_ptr<CImage> out;
    // A pool that waited for its images would wait here for ever: this thread holds the image.
    {
        CImagePool pool;
        out = pool.Get();
        auto idle = pool.Get();
        idle.reset();
    }
    // The image outlives its pool and is freed when it comes back (ASan sees a leak otherwise).
    out->Reset(Varnholt::KivoApi::Mono8, 8, 8, 0);
    out.reset();
    EXPECT_TRUE(reports.Take().empty());
}

TEST(ToImagePtr, TheHandleSharesOwnership)
{
    auto image = std::make_shared<CImage>();
    CImagePtr handle = ToImagePtr(image);
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.get(), image.get());
    EXPECT_EQ(image.use_count(), 2);
    handle.Release();
    // Back from 2 to 1: the handle gave up just its own share, and the caller's image lives on.
    EXPECT_EQ(image.use_count(), 1);
    EXPECT_FALSE(ToImagePtr(nullptr).IsValid());
}
