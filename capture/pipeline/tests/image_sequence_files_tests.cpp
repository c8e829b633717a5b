// Image sequences as folders of numbered files: the files a save writes (each judged by ImageMagick's
// compare), made durable together and published in one rename, a save interrupted before that rename,
// a frame that fails, a second save refused, names with dots, loading from any file of a run, gaps,
// and RAW runs.
#include "ImageSequenceFiles.h"
#include "image_files_test_support.h"

#include "QualifiedError.h"
#include "ToImagePtr.h"
#include "VHLExceptions.h"

#include <SyncRecorder.h>

#include <KivoApi/KivoPixelFormat.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Varnholt::KivoApi;
using filestest::BytesOf;
using filestest::ExpectThrows;
using filestest::Listing;

namespace {

constexpr uint32_t kWidth = 24, kHeight = 16;

// Grey frames, each its own ramp.
std::string FrameBytes(int index, uint32_t width = kWidth, uint32_t height = kHeight)
{
    std::string bytes(size_t(width) * height, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(index * 17 + i % width * 3 + i / width);
    return bytes;
}

class ImageSequenceFiles : public filestest::ScratchTest {
protected:
    void Fill(CImageSequence& sequence, int count, uint32_t width = kWidth, uint32_t height = kHeight)
    {
        for (int i = 0; i < count; ++i)
            sequence.push_back(ToImagePtr(std::shared_ptr<CImage>(
                filestest::ImageOf(Mono8, width, height, FrameBytes(i, width, height)))));
    }
    // The frames' bytes in order.
    static std::vector<std::string> Frames(CImageSequence& sequence)
    {
        std::vector<std::string> frames;
        for (int i = 0; i < sequence.GetFrameCount(); ++i) {
            sequence.SetCurrentFrameIndex(i);
            frames.push_back(BytesOf(*sequence.GetCurrentFrame().get()));
        }
        return frames;
    }
    static std::vector<std::string> Expected(int count)
    {
        std::vector<std::string> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(FrameBytes(i));
        return frames;
    }
};

} // namespace

TEST_F(ImageSequenceFiles, TwelveImagesGiveAFolderOfTwelveNumberedFiles)
{
    CImageSequence sequence;
    Fill(sequence, 12);
    vhtest::SyncRecorder syncs;
    ImagePersistence::Save(Name("run1.bmp"), sequence);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 11);

    std::set<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.insert("run1_" + std::to_string(i) + ".bmp");
    ASSERT_EQ(Listing(File("run1")), expected);
    // Every file and the folder synced before the one rename that shows the sequence, and the parent
    // after it: a power loss leaves the whole sequence or none. One sync for each file, not three.
    EXPECT_TRUE(syncs.PublishedWhole(File("run1").string())) << syncs.Describe();
    EXPECT_EQ(syncs.SyncCount(), 12u + 2u) << syncs.Describe();
    for (int i = 0; i < 12; ++i) {
        const std::string reference = "ref" + std::to_string(i) + ".pgm";
        filestest::WritePnm(File(reference), kWidth, kHeight, 1, FrameBytes(i));
        EXPECT_EQ(
            filestest::DifferingPixels(File("run1/run1_" + std::to_string(i) + ".bmp"), File(reference)), 0)
            << i;
    }

    // Again under the same name: a warning, and nothing written.
    const auto before = std::filesystem::last_write_time(File("run1/run1_0.bmp"));
    try {
        ImagePersistence::Save(Name("run1.bmp"), sequence);
        ADD_FAILURE() << "a second save went through";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Unable to save image sequence");
        EXPECT_EQ(e.GetDetails(), "Directory 'run1' already exists in '" + dir.str() + "'.");
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Warning);
    }
    EXPECT_EQ(Listing(File("run1")), expected);
    EXPECT_EQ(std::filesystem::last_write_time(File("run1/run1_0.bmp")), before);

    // Loading from any file of the run starts at 0.
    CImageSequence loaded;
    ImagePersistence::Load(Name("run1/run1_7.bmp"), loaded);
    EXPECT_EQ(Frames(loaded), Expected(12));
    EXPECT_EQ(loaded.GetFrameCount(), 12);

    // A gap ends the run.
    std::filesystem::remove(File("run1/run1_3.bmp"));
    CImageSequence gap;
    ImagePersistence::Load(Name("run1/run1_7.bmp"), gap);
    EXPECT_EQ(Frames(gap), Expected(3));
}

TEST_F(ImageSequenceFiles, ASaveInterruptedBeforeItsFinalRenameLeavesTheEarlierSequenceWhole)
{
    CImageSequence earlier, later;
    Fill(earlier, 3);
    Fill(later, 5);
    ImagePersistence::Save(Name("run1.bmp"), earlier);
    const auto before = Listing(dir.path());

    // The process ends where a power loss could strike last: all files written and synced.
    const pid_t child = ::fork();
    if (child == 0) {
        vhtest::SyncRecorder::EndProcessBeforeRenameTo(File("run2").string(), 7);
        try {
            ImagePersistence::Save(Name("run2.raw"), later);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // No sequence of the new name, not even a part of one, and the earlier one as it was.
    EXPECT_FALSE(std::filesystem::exists(File("run2")));
    for (const std::string& name : Listing(dir.path()))
        EXPECT_TRUE(before.count(name) || name.front() == '.') << name;
    CImageSequence loaded;
    ImagePersistence::Load(Name("run1/run1_0.bmp"), loaded);
    EXPECT_EQ(Frames(loaded), Expected(3));

    // The name is free for the next attempt.
    ImagePersistence::Save(Name("run2.raw"), later);
    EXPECT_EQ(Listing(File("run2")).size(), 5u);
}

TEST_F(ImageSequenceFiles, AFrameThatFailsEndsTheSaveWithTheFramesBeforeItInPlace)
{
    CImageSequence sequence;
    Fill(sequence, 2);
    // An image without pixels, which no writer takes.
    sequence.push_back(ToImagePtr(std::make_shared<CImage>(kWidth, kHeight, Mono8, nullptr)));
    Fill(sequence, 1);
    vhtest::SyncRecorder syncs;
    EXPECT_THROW(ImagePersistence::Save(Name("part.bmp"), sequence), Varnholt::RuntimeException);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 2);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"part"}));
    EXPECT_EQ(Listing(File("part")), (std::set<std::string>{"part_0.bmp", "part_1.bmp"}));
    EXPECT_TRUE(syncs.PublishedWhole(File("part").string())) << syncs.Describe();
}

// A first frame that fails leaves nothing to keep: no folder. A folder that cannot be made says why,
// not that one exists.
TEST_F(ImageSequenceFiles, AFailureBeforeAnyFrameLeavesNoFolderAndSaysWhy)
{
    CImageSequence sequence;
    sequence.push_back(ToImagePtr(std::make_shared<CImage>(kWidth, kHeight, Mono8, nullptr)));
    Fill(sequence, 1);
    EXPECT_THROW(ImagePersistence::Save(Name("none.bmp"), sequence), Varnholt::RuntimeException);
    EXPECT_TRUE(Listing(dir.path()).empty());

    CImageSequence whole;
    Fill(whole, 2);
    ExpectThrows<Varnholt::RuntimeException>([&] { ImagePersistence::Save(Name("missing/run.bmp"), whole); },
                                             "Unable to save image sequence to " +
                                                 File("missing/run").string() + ": No such file or directory",
                                             "ImagePersistence::Save");
    // A read-only folder: root, whom no folder refuses, saves as another user in a child.
    std::filesystem::create_directory(File("locked"));
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(File("locked").c_str(), 0555);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        try {
            ImagePersistence::Save(Name("locked/run.bmp"), whole);
        } catch (const Varnholt::RuntimeException& e) {
            ::_exit(std::string(e.what()) == "Unable to save image sequence to " +
                                                 File("locked/run").string() + ": Permission denied"
                        ? 0
                        : 2);
        }
        ::_exit(1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::chmod(File("locked").c_str(), 0755);
    EXPECT_TRUE(Listing(File("locked")).empty());
}

TEST_F(ImageSequenceFiles, BaseNamesWithDotsAndOtherFormats)
{
    CImageSequence sequence;
    Fill(sequence, 3);
    ImagePersistence::Save(Name("run.day2.bmp"), sequence);
    EXPECT_EQ(Listing(File("run.day2")),
              (std::set<std::string>{"run.day2_0.bmp", "run.day2_1.bmp", "run.day2_2.bmp"}));
    CImageSequence loaded;
    ImagePersistence::Load(Name("run.day2/run.day2_1.bmp"), loaded);
    EXPECT_EQ(Frames(loaded), Expected(3));

    // The format's own extension names the files.
    ImagePersistence::Save(Name("t.tiff"), sequence);
    EXPECT_EQ(Listing(File("t")), (std::set<std::string>{"t_0.tif", "t_1.tif", "t_2.tif"}));
    CImageSequence tiff;
    ImagePersistence::Load(Name("t/t_2.tif"), tiff);
    EXPECT_EQ(Frames(tiff), Expected(3));

    // An unknown format makes no folder that would refuse the next attempt.
    ExpectThrows<Varnholt::InvalidParameterException>(
        [&] { ImagePersistence::Save(Name("run2.png"), sequence); },
        "Unknown file format: " + File("run2.png").string(), "ImagePersistence::Save");
    EXPECT_FALSE(std::filesystem::exists(File("run2")));
}

// A frame cut short ends the load with a message that names it; the frames before it stay.
TEST_F(ImageSequenceFiles, AFrameCutShortIsNamedAndEndsTheLoad)
{
    // Frames large enough that half of a JPEG is past its tables.
    constexpr uint32_t kBig = 160;
    CImageSequence sequence;
    Fill(sequence, 20, kBig, kBig);
    for (const char* extension : {".bmp", ".jpg"}) {
        const std::string base = std::string("cut") + (extension + 1);
        ImagePersistence::Save(Name(base + extension), sequence);
        const std::string frame = base + "/" + base + "_7" + extension;
        const std::string whole = vhtest::readFile(File(frame));
        filestest::WriteFile(File(frame), whole.substr(0, whole.size() / 2));
        CImageSequence loaded;
        ExpectThrows<Varnholt::IoException>(
            [&] { ImagePersistence::Load(Name(base + "/" + base + "_0" + extension), loaded); },
            "Image file is incomplete: " + File(frame).string(), "ImagePersistence::Load");
        ASSERT_EQ(loaded.GetFrameCount(), 7) << extension;
        for (int i = 0; i < 7 && std::string(extension) == ".bmp"; ++i) {
            loaded.SetCurrentFrameIndex(i);
            EXPECT_EQ(BytesOf(*loaded.GetCurrentFrame().get()), FrameBytes(i, kBig, kBig)) << i;
        }
    }
}

TEST_F(ImageSequenceFiles, RawRunsCarryTheirAttributesInEveryName)
{
    CImageSequence sequence;
    Fill(sequence, 3, 640, 480);
    ImagePersistence::Save(Name("seq.raw"), sequence);
    EXPECT_EQ(Listing(File("seq")),
              (std::set<std::string>{"seq_0-w_640-h_480-f_Mono8.raw", "seq_1-w_640-h_480-f_Mono8.raw",
                                     "seq_2-w_640-h_480-f_Mono8.raw"}));
    CImageSequence loaded;
    ImagePersistence::Load(Name("seq/seq_2-w_640-h_480-f_Mono8.raw"), loaded);
    ASSERT_EQ(loaded.GetFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        loaded.SetCurrentFrameIndex(i);
        EXPECT_EQ(BytesOf(*loaded.GetCurrentFrame().get()), FrameBytes(i, 640, 480)) << i;
    }
}

TEST_F(ImageSequenceFiles, NamesWithoutAnIndexOrAttributesFail)
{
    CImageSequence sequence;
    filestest::WriteFile(File("shot.bmp"), "");
    ExpectThrows<Varnholt::InvalidOperationException>(
        [&] { ImagePersistence::Load(Name("shot.bmp"), sequence); },
        "Unable to parse filename '" + File("shot.bmp").string() +
            "' for image index when loading image sequence",
        "ImagePersistence::Load");
    ExpectThrows<Varnholt::InvalidOperationException>(
        [&] { ImagePersistence::Load(Name("shot_1.raw"), sequence); },
        "Unable to parse filename '" + File("shot_1.raw").string() + "' when loading image sequence",
        "ImagePersistence::Load");
    // No file 0: an empty sequence, no error.
    ImagePersistence::Load(Name("none_4.bmp"), sequence);
    EXPECT_EQ(sequence.GetFrameCount(), 0);
    // A file that fails ends the load; what came before stays.
    Fill(sequence, 2);
    ImagePersistence::Save(Name("bad.bmp"), sequence);
    filestest::WriteFile(File("bad/bad_1.bmp"), "no bitmap");
    CImageSequence partial;
    EXPECT_THROW(ImagePersistence::Load(Name("bad/bad_0.bmp"), partial), Varnholt::IoException);
    EXPECT_EQ(partial.GetFrameCount(), 1);
}
