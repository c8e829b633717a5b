// The KDL_ interface of libkdl.so: statuses and last errors of its checks, image parameters,
// per-thread last errors and the library's guards against misuse by its callers.
#include "kdl_test_support.h"

#include <znx_ids.h>

#include <stdexcept>

using namespace kdltest;

namespace {

// Handed to Library as its second argument in the back-end test: an adapter count of zero is what
// makes the Direct3D choice fail there and the open choice end in GDI.
void noAdapter()
{
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)->setDword("Adapters", 0);
}

// The outcome of one call: the status it returns and the message it records. The rows give
// statuses as bare numbers, so they pin the interface's numeric values and not just its constant
// names.
struct Expect {
    etKDLStat status;
    const char* message; // nullptr: the last error is not looked at
};

// The call under test is an argument, so it has already run when the body starts and lastError()
// reads the record it left. Rows that expect success pass a null message, because a success does
// not replace the record and an older error would be compared.
void check(const char* what, etKDLStat status, Expect e)
{
    // The comparisons below are shared by all rows, so only this label tells which row failed.
    SCOPED_TRACE(what);
    EXPECT_EQ(status, e.status);
    if (e.message) {
        const LastError last = lastError();
        EXPECT_EQ(last.status, e.status);
        EXPECT_EQ(message(last.text), e.message);
    }
}

} // namespace

// Walks one library through its states: not initialised, initialised with no display, a display
// created but never initialised, an image, and everything destroyed. Most rows depend on the state
// reached so far, so moving one can change its expected status.
TEST(KdlInterface, LibraryChecksGiveTheirStatusAndText)
{
    KDL_REQUIRE_DISPLAY();
    vhtest::ScopedRegistry registry;
    KDL_DISPLAY_HANDLE d = nullptr;
    KDL_IMAGE_HANDLE i = nullptr;
    check("create before init", KDL_DisplayCreate(&d), {8, "Library not initialized."});
    // The composed text: message, function, file name and line.
    EXPECT_NE(lastError().text.find("(function 'KDL_DisplayCreate()', file 'kdl_api.cpp', line "),
              std::string::npos)
        << lastError().text;
    check("image before init", KDL_ImageCreate(&i), {8, "Library not initialized."});
    check("close without init", KDL_CloseLib(), {0, nullptr});
    check("unknown choice", KDL_InitLib(7), {0, nullptr});
    // The refused second initialisation leaves the first in force: the creates further down
    // succeed on it.
    check("init twice", KDL_InitLib(1), {6, "Library already initialized."});
    // The library is initialised by now, so the pointer check is reached. Before initialisation
    // the same call reports "Library not initialized." instead, as the per-thread test shows.
    check("null handle variable", KDL_DisplayCreate(nullptr), {2, "Invalid pointer."});
    check("destroy, none exists", KDL_DisplayDestroy(&d), {2, "Invalid pointer."});
    // Non-null, so it passes the null check, yet it is no display. The row belongs before the
    // first successful create, since its case is a destroy while no display exists.
    KDL_DISPLAY_HANDLE bogus = &bogus;
    check("destroy with no display counted", KDL_DisplayDestroy(&bogus), {4, "Failed to destroy display."});
    check("destroy null variable", KDL_DisplayDestroy(nullptr), {2, "Invalid pointer."});
    check("init null display", KDL_DisplayInit(nullptr), {5, "Invalid handle to display."});
    check("image set null display", KDL_DisplayImageSet(nullptr, nullptr, nullptr),
          {5, "Invalid handle to display."});
    // From here to its destroy, d is created but not initialised, which is the state the display
    // rows below rely on.
    ASSERT_EQ(KDL_DisplayCreate(&d), KDL_OK);
    check("image set before display init", KDL_DisplayImageSet(d, nullptr, nullptr),
          {8, "Display object is not initialized."});
    int32_t zoom = 1;
    check("zoom before display init", KDL_DisplayParameterSet(d, KDL_DISPLAY_XY_ZOOM_FACTOR, &zoom),
          {11, "Invalid parameter for an uninitialized display object."});
    check("null value", KDL_DisplayParameterGet(d, KDL_DISPLAY_INIT_VSYNC, nullptr),
          {10, "KDL_DisplayParameterGet: invalid parameter value."});
    check("null value (set)", KDL_DisplayParameterSet(d, KDL_DISPLAY_INIT_VSYNC, nullptr),
          {10, "KDL_DisplayParameterSet: invalid parameter value."});
    // Starts non-null so that the null seen after the get must have been written by the call. The
    // set rows below then pass the address of a null handle, and are refused for the display's
    // state.
    KDL_DISPLAY_HANDLE link = &link;
    check("get link before init", KDL_DisplayParameterGet(d, KDL_DISPLAY_SCROLL_LINK, &link), {0, nullptr});
    EXPECT_EQ(link, nullptr);
    check("set link before init", KDL_DisplayParameterSet(d, KDL_DISPLAY_SCROLL_LINK, &link),
          {11, "Invalid parameter for an uninitialized display object."});
    // The draw callback and its context belong to a display that is made: set before, they are refused.
    check("draw callback before init", KDL_DisplayParameterSet(d, KDL_DISPLAY_DRAW_CALLBACK, &link),
          {11, "Invalid parameter for an uninitialized display object."});
    check("draw callback context before init",
          KDL_DisplayParameterSet(d, KDL_DISPLAY_DRAW_CALLBACK_CONTEXT, &link),
          {11, "Invalid parameter for an uninitialized display object."});
    check("full screen", KDL_DisplayParameterGet(d, KDL_DISPLAY_INIT_FULL_SCREEN, &zoom),
          {11, "The feature KDL_DISPLAY_INIT_FULL_SCREEN is not currently implemented."});
    uint64_t notAWindow = 0x7FFFFFF0;
    check("no such window", KDL_DisplayParameterSet(d, KDL_DISPLAY_INIT_WINDOW, &notAWindow),
          {11, "Invalid window handle."});
    uint32_t flag = 0;
    check("try lock before display init", KDL_TryLock(d, &flag), {8, "Display object is not initialized."});
    // The display is uninitialised here too, but the null flag is reported: the pointer check
    // comes before the state check.
    check("try lock null flag", KDL_TryLock(d, nullptr), {2, "Null pointer passed-in."});
    check("unlock null display", KDL_Unlock(nullptr, &flag), {5, "Invalid handle to display."});
    ASSERT_EQ(KDL_ImageCreate(&i), KDL_OK);
    // The stride can be read but not set; the library works it out from width and pixel format.
    uint32_t stride = 10;
    check("stride", KDL_ImageParameterSet(i, KDL_IMAGE_STRIDE, &stride),
          {11, "Setting the image stride is not currently supported."});
    check("unknown image parameter", KDL_ImageParameterGet(i, 99, &stride), {11, "Invalid parameter."});
    // A null value gives status 11 for images, where the display parameter calls above give 10.
    check("null image value", KDL_ImageParameterGet(i, KDL_IMAGE_WIDTH, nullptr),
          {11, "Invalid pointer to image parameter value."});
    check("null image", KDL_ImageParameterGet(nullptr, KDL_IMAGE_WIDTH, &stride),
          {5, "Invalid handle to image."});
    // Not implemented: raises to the caller and leaves the last error as it was.
    EXPECT_THROW(KDL_DisplayOverlayImageSet(d, i), std::exception);
    // This is the text of the null image row above. A failing call added between the two would
    // replace it.
    EXPECT_EQ(message(lastError().text), "Invalid handle to image.");
    check("destroy display", KDL_DisplayDestroy(&d), {0, nullptr});
    EXPECT_EQ(d, nullptr);
    check("destroy image", KDL_ImageDestroy(&i), {0, nullptr});
    // Needs the image destroyed first, so that none is left to count.
    check("destroy image, none counted", KDL_ImageDestroy(&bogus), {4, "Failed to destroy image."});
    // The library's state is shared by the whole process: left open, it would make the next test's
    // initialisation fail as a second one.
    EXPECT_EQ(KDL_CloseLib(), KDL_OK);
}

// Choice 7 falls back to GDI when no adapter is found, while choice 1 insists on Direct3D and
// fails. Each Library lives in its own block, so the first is gone before the second starts.
TEST(KdlInterface, BackEndChoiceWithoutAnAdapter)
{
    KDL_REQUIRE_DISPLAY();
    {
        Library lib(7, noAdapter);
        EXPECT_EQ(lib.status(), KDL_OK);
        uint32_t type = 0;
        EXPECT_EQ(KDL_LibInfo(&type), KDL_OK);
        EXPECT_EQ(type, KDL_GRAPHICS_GDI);
    }
    {
        Library lib(1, noAdapter);
        EXPECT_EQ(lib.status(), KDL_ERROR_INIT);
        EXPECT_EQ(message(lastError().text), "No available Direct3D display adapter.");
        // A failed initialisation leaves the library uninitialised: no display can be made.
        uint32_t type = 99;
        // The 99 set beforehand must survive, which shows that no back end is reported after the
        // failure.
        KDL_LibInfo(&type);
        EXPECT_EQ(type, 99u);
        KDL_DISPLAY_HANDLE d = nullptr;
        EXPECT_EQ(KDL_DisplayCreate(&d), KDL_ERROR_NOT_INITIALIZED);
    }
}

// Needs the library uninitialised, because the failing create supplies the record that is read
// back.
TEST(KdlInterface, LastErrorBufferSizes)
{
    vhtest::ScopedRegistry registry;
    KDL_DISPLAY_HANDLE d = nullptr;
    ASSERT_EQ(KDL_DisplayCreate(&d), KDL_ERROR_NOT_INITIALIZED);
    etKDLStat status = 0;
    uint64_t size = 0;
    // With a null buffer the call only reports the size needed, counting the terminating null: a
    // text of 100 characters gives 101.
    ASSERT_EQ(KDL_GetLastError(&status, nullptr, &size), KDL_OK);
    const std::string text = lastError().text;
    EXPECT_EQ(size, text.size() + 1);
    EXPECT_EQ(status, KDL_ERROR_NOT_INITIALIZED);
    // Reading does not clear the record.
    EXPECT_EQ(lastError().text, text);

    // A null status pointer: nothing can be reported and nothing changes.
    EXPECT_EQ(KDL_GetLastError(nullptr, nullptr, &size), KDL_ERROR_BAD_POINTER);
    EXPECT_EQ(lastError().text, text);

    std::string buffer(text.size(), 'x');
    size = buffer.size(); // one byte too small
    // A failed read is itself recorded and replaces the earlier error, so the comparisons with the
    // original text have to come before this.
    EXPECT_EQ(KDL_GetLastError(&status, buffer.data(), &size), KDL_ERROR_FAILED);
    EXPECT_EQ(lastError().text, "Buffer too small to contain error string.");
    EXPECT_EQ(lastError().status, KDL_ERROR_FAILED);
    EXPECT_EQ(KDL_GetLastError(&status, nullptr, nullptr), KDL_ERROR_FAILED);
    EXPECT_EQ(lastError().text, "Null pointer for size of error string.");
}

TEST(KdlInterface, LastErrorsArePerThread)
{
    vhtest::ScopedRegistry registry;
    KDL_DISPLAY_HANDLE d = nullptr;
    KDL_DisplayCreate(nullptr);
    const std::string mine = lastError().text;
    std::string theirs, theirsBefore;
    std::thread other([&] {
        // Read before this thread makes any failing call: it must be empty although the main
        // thread already has an error.
        theirsBefore = lastError().text;
        KDL_DisplayCreate(&d);
        theirs = lastError().text;
    });
    // The strings are captured by reference, so they may be read only after the join.
    other.join();
    EXPECT_EQ(theirsBefore, "");
    EXPECT_EQ(message(theirs), "Library not initialized.");
    EXPECT_EQ(message(mine), "Library not initialized.");
    EXPECT_EQ(lastError().text, mine);
    // A success leaves the text in place.
    uint32_t type;
    KDL_LibInfo(&type);
    KDL_CloseLib();
    EXPECT_EQ(lastError().text, mine);
}

TEST(KdlImage, LineSizesAndValidity)
{
    vhtest::ScopedRegistry registry;
    ASSERT_EQ(KDL_InitLib(KDL_GRAPHICS_GDI), KDL_OK);
    struct Case {
        uint32_t format;
        uint32_t width;
        // Bits per line rounded up to whole bytes: 1001 pixels of 10 packed bits are 10010 bits,
        // or 1251.25 bytes, giving 1252. Unpacked 10-bit samples take two bytes each, so 10 BGR10
        // pixels need 10 * 3 * 2 = 60.
        uint32_t stride;
        // The stride must come out the same whichever of width and format is set last, so RGB8 is
        // listed in both orders.
        bool formatFirst;
    } cases[] = {
        {ZNX_BUS_FORMAT_MONO10P, 1001, 1252, false},
        {ZNX_BUS_FORMAT_MONO12P, 1001, 1502, false},
        {ZNX_BUS_FORMAT_MONO14P, 1001, 1752, true},
        {ZNX_BUS_FORMAT_RGB8, 640, 1920, false},
        {ZNX_BUS_FORMAT_RGB8, 640, 1920, true},
        // The destination mosaics take the bytes their depths ask for.
        {ZNX_DST_FORMAT_BAY8, 100, 100, false},
        {ZNX_DST_FORMAT_BAY10, 100, 200, false},
        {ZNX_DST_FORMAT_BAY12, 100, 200, false},
        {ZNX_BUS_FORMAT_BGR10, 10, 60, false},
        {ZNX_BUS_FORMAT_RGBA16, 10, 80, false},
        {0xC0022619, 10, 0, false}, // not supported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width));
        KDL_IMAGE_HANDLE image = nullptr;
        ASSERT_EQ(KDL_ImageCreate(&image), KDL_OK);
        uint32_t width = c.width, format = c.format, stride = 0;
        if (c.formatFirst)
            KDL_ImageParameterSet(image, KDL_IMAGE_PIXEL_FORMAT, &format);
        KDL_ImageParameterSet(image, KDL_IMAGE_WIDTH, &width);
        if (!c.formatFirst)
            KDL_ImageParameterSet(image, KDL_IMAGE_PIXEL_FORMAT, &format);
        // The get succeeds for the unsupported format as well; a stride of 0 is the only sign of
        // it.
        EXPECT_EQ(KDL_ImageParameterGet(image, KDL_IMAGE_STRIDE, &stride), KDL_OK);
        EXPECT_EQ(stride, c.stride);
        KDL_ImageDestroy(&image);
    }
    KDL_CloseLib();
}

TEST(KdlImage, ParametersRoundTrip)
{
    vhtest::ScopedRegistry registry;
    ASSERT_EQ(KDL_InitLib(KDL_GRAPHICS_GDI), KDL_OK);
    KDL_IMAGE_HANDLE image = nullptr;
    ASSERT_EQ(KDL_ImageCreate(&image), KDL_OK);
    // Nonzero at the start, so that the zero read from a new image must come from the call. The
    // address is 64 bits wide and cannot share the 32-bit variable of the other parameters.
    uint64_t address = 1;
    uint32_t v = 1;
    for (uint32_t id : {KDL_IMAGE_WIDTH, KDL_IMAGE_HEIGHT, KDL_IMAGE_PIXEL_FORMAT, KDL_IMAGE_STRIDE}) {
        EXPECT_EQ(KDL_ImageParameterGet(image, id, &v), KDL_OK);
        EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(KDL_ImageParameterGet(image, KDL_IMAGE_ADDRESS, &address), KDL_OK);
    EXPECT_EQ(address, 0u);
    char pixels[4];
    // The set takes the pixel pointer itself as its value, not a pointer to a variable holding it,
    // while the get below writes the address into a 64-bit variable.
    KDL_ImageParameterSet(image, KDL_IMAGE_ADDRESS, pixels);
    KDL_ImageParameterGet(image, KDL_IMAGE_ADDRESS, &address);
    EXPECT_EQ(address, reinterpret_cast<uint64_t>(pixels));
    v = 480;
    KDL_ImageParameterSet(image, KDL_IMAGE_HEIGHT, &v);
    KDL_ImageParameterGet(image, KDL_IMAGE_HEIGHT, &v);
    EXPECT_EQ(v, 480u);
    KDL_ImageDestroy(&image);
    KDL_CloseLib();
}
