// CImagePtr: shared images, empty handles and the owner's deleter.
#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

using namespace Varnholt::KivoApi;

namespace {

// A pointer whose deleter counts its runs, as a device counts buffers given back.
CImagePtrImpl countedImage(int& deleted)
{
    // The deleter keeps a reference to the caller's counter, so the counter must outlive the last
    // handle. The tests declare it before the handle for that reason.
    return CImagePtrImpl(new CImage(4, 4, Mono8), [&deleted](IImage* image) {
        ++deleted;
        delete image;
    });
}

} // namespace

TEST(ImagePtr, EmptyHandle)
{
    CImagePtr empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_FALSE(empty.IsUnique());
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.operator->(), nullptr);
    try {
        // Only the conversion to a reference throws, because a reference cannot be null; get() and
        // the arrow above return a null pointer instead.
        IImage& image = empty;
        (void)image;
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Image is not valid");
    }
    empty.Release();
    EXPECT_FALSE(empty.IsValid());
}

TEST(ImagePtr, CopiesShareAndTheLastReleaseRunsTheDeleterAtOnce)
{
    int deleted = 0;
    CImagePtr first(countedImage(deleted));
    EXPECT_TRUE(first.IsUnique());
    EXPECT_EQ(static_cast<IImage&>(first).GetWidth(), 4u);
    {
        CImagePtr second(first);
        EXPECT_EQ(second.get(), first.get());
        EXPECT_FALSE(first.IsUnique());
        CImagePtr third;
        // The block now has three holders of one image. Its end drops two of them without running
        // the deleter, and first is the sole holder again.
        third = second;
        EXPECT_EQ(third->GetHeight(), 4u);
    }
    EXPECT_TRUE(first.IsUnique());
    EXPECT_EQ(deleted, 0);
    first.Release();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(first.IsValid());
}

TEST(ImagePtr, SelfAssignmentAndReassignment)
{
    int deletedA = 0, deletedB = 0;
    CImagePtr a(countedImage(deletedA));
    IImage* image = a.get();
    CImagePtr& alias = a;
    // Dropping the old image before taking the new one would delete the only image here and leave
    // the handle dangling.
    a = alias;
    EXPECT_EQ(a.get(), image);
    EXPECT_TRUE(a.IsUnique());

    a = countedImage(deletedB); // the old image goes, the new one stays
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(deletedB, 0);
    EXPECT_TRUE(a.IsUnique());
}

TEST(ImagePtr, TheLastHolderOnAnotherThreadRunsTheDeleter)
{
    int deleted = 0;
    std::thread::id deleterThread;
    CImagePtr handle(CImagePtrImpl(new CImage(2, 2, Mono8), [&](IImage* image) {
        ++deleted;
        deleterThread = std::this_thread::get_id();
        delete image;
    }));
    std::promise<void> mainReleased;
    // The capture copies the handle before the thread starts, so two holders exist when the main
    // thread releases. The lambda is mutable because Release changes the captured copy.
    std::thread last([copy = handle, released = mainReleased.get_future()]() mutable {
        released.wait();
        copy.Release();
    });
    handle.Release();
    EXPECT_EQ(deleted, 0);
    mainReleased.set_value();
    // Joining also makes the deleter's writes to the counter and the thread id visible to the
    // checks below.
    last.join();
    EXPECT_EQ(deleted, 1);
    EXPECT_NE(deleterThread, std::this_thread::get_id());
}
