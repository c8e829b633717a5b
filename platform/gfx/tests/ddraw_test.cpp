// The DirectDraw-like stand-in without windows: surface creation and its refusals, blits between surface
// formats, colour fills and source keys, flips, lost surfaces and the settings that shape the device.
#include "gfx_test_support.h"
#include "vh_testing.h"

#include <vh_registry.h>
#include <vhgfx/ddraw.h>

#include <cstring>

using namespace vhgfx;

namespace {

// Runs a software DirectDraw through the calls a client would make and compares the resulting
// pixels and error codes exactly. Each test gets its own device at the normal cooperative level;
// one helper creates surfaces on it and another exposes their memory, which the tests fill before
// a blit and read after it. Settings are written to the registry in the middle of a test and must
// act on the device and surfaces that already exist. Steps within a test therefore depend on their
// order, since a changed setting holds for the calls that follow.
class DirectDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFX_REQUIRE_DISPLAY();
        ASSERT_EQ(DD_OK, DirectDrawCreate(dd_));
        ASSERT_EQ(DD_OK, dd_->SetCooperativeLevel(0, DDSCL_NORMAL));
    }
    // ASSERT macros need a void function, so a refused creation is only recorded here and the
    // caller gets whatever s then holds.
    std::shared_ptr<IDirectDrawSurface> surface(DWORD w, DWORD h, const DDPIXELFORMAT& f,
                                                DWORD caps = DDSCAPS_OFFSCREENPLAIN)
    {
        DDSURFACEDESC d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddpfPixelFormat = f;
        d.ddsCaps.dwCaps = caps;
        std::shared_ptr<IDirectDrawSurface> s;
        EXPECT_EQ(DD_OK, dd_->CreateSurface(d, s));
        return s;
    }
    // The lock is released before returning so that the surface can be blitted at once; callers go
    // on using the pointer and count on the memory staying in place. The pitch is in bytes.
    static uint8_t* bits(const std::shared_ptr<IDirectDrawSurface>& s, int32_t& pitch)
    {
        DDSURFACEDESC d;
        EXPECT_EQ(DD_OK, s->Lock(nullptr, d, DDLOCK_WAIT));
        s->Unlock();
        pitch = d.lPitch;
        return static_cast<uint8_t*>(d.lpSurface);
    }
    // Declared before dd_, so it is constructed before the device and destroyed after it.
    vhtest::ScopedRegistry registry_;
    std::shared_ptr<IDirectDraw> dd_;
};

// The fields are structure size, flags, FourCC, bit count, then the red, green, blue and alpha
// masks.
const DDPIXELFORMAT kBgrx{32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const DDPIXELFORMAT kRgb16{32, DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
// Has the same bit count as kRgb16, so only the masks tell the two apart.
const DDPIXELFORMAT kRgb15{32, DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F, 0};
const DDPIXELFORMAT kBgr24{32, DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
const DDPIXELFORMAT kGrey{32, DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0};
const DDPIXELFORMAT kYuy2{32, DDPF_FOURCC, kFourCcYuy2, 16, 0, 0, 0, 0};

TEST_F(DirectDraw, FormatsAreConvertedAtTheBlit)
{
    struct Case {
        DDPIXELFORMAT format;
        // Bytes are in memory order, low byte first: {0x10, 0x84} is 0x8410, whose fields 16, 32
        // and 16 widen to 0x84, 0x82 and 0x84.
        std::vector<uint8_t> pixel; // two pixels' bytes
        // The YUY2 red ends at 0xFE, not 0xFF: 76 + 1.402 * (255 - 128) is about 254.
        uint32_t first, second;     // as 0x00RRGGBB
    } cases[] = {
        {kRgb16, {0x00, 0xF8, 0xE0, 0x07}, 0xFF0000, 0x00FF00},
        {kRgb16, {0x1F, 0x00, 0x10, 0x84}, 0x0000FF, 0x848284}, // 5-6-5 widened by repeating the high bits
        {kRgb15, {0x00, 0x7C, 0x1F, 0x00}, 0xFF0000, 0x0000FF},
        {kBgr24, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x030201, 0x060504},
        {kGrey, {0x00, 0x9A}, 0x000000, 0x9A9A9A},
        // Y0 U Y1 V: grey levels stay themselves; full-range red from (76, 85, 255).
        {kYuy2, {0x50, 0x80, 0x60, 0x80}, 0x505050, 0x606060},
        {kYuy2, {76, 85, 76, 255}, 0xFE0000, 0xFE0000},
    };
    for (const Case& c : cases) {
        // Two pixels are the least YUY2 can hold, as they share one U and one V. With a single
        // line the pitch plays no part.
        auto from = surface(2, 1, c.format);
        auto to = surface(2, 1, kBgrx);
        int32_t pitch;
        std::memcpy(bits(from, pitch), c.pixel.data(), c.pixel.size());
        ASSERT_EQ(DD_OK, to->Blt(nullptr, from, nullptr, DDBLT_WAIT, nullptr));
        const auto* out = reinterpret_cast<const uint32_t*>(bits(to, pitch));
        // The top byte of kBgrx carries no colour, so it is masked off.
        EXPECT_EQ(c.first, out[0] & 0xFFFFFF) << c.format.dwRGBBitCount;
        EXPECT_EQ(c.second, out[1] & 0xFFFFFF) << c.format.dwRGBBitCount;
    }
}

TEST_F(DirectDraw, FillsKeysAndStretches)
{
    auto a = surface(4, 2, kBgrx);
    auto b = surface(8, 4, kBgrx);
    DDBLTFX fx;
    fx.dwFillColor = 0x123456;
    ASSERT_EQ(DD_OK, b->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
    int32_t pa, pb;
    auto* pixels = reinterpret_cast<uint32_t*>(bits(a, pa));
    // Treats both lines as one run, which needs a pitch of exactly four pixels, 16 bytes. Index 5
    // is then pixel (1, 1).
    for (int i = 0; i < 8; ++i)
        pixels[i] = i == 5 ? 0x614361 : 0x100 * i;
    // A key is a range from low to high; equal ends match one colour, which none of the other
    // pixels has.
    const DDCOLORKEY key{0x614361, 0x614361};
    ASSERT_EQ(DD_OK, a->SetColorKey(DDCKEY_SRCBLT, &key));
    // Nearest-neighbour doubling; the keyed pixel leaves the fill showing.
    ASSERT_EQ(DD_OK, b->Blt(nullptr, a, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr));
    const auto* out = reinterpret_cast<const uint32_t*>(bits(b, pb));
    EXPECT_EQ(0x100u * 1, out[2]);
    EXPECT_EQ(0x100u * 6, out[(pb / 4) * 3 + 4]);
    EXPECT_EQ(0x123456u, out[(pb / 4) * 2 + 2]); // the keyed source pixel (1, 1)
    // Rectangles outside a surface, and stretching or keys the settings take away.
    RECT outside{6, 0, 9, 2};
    EXPECT_EQ(DDERR_INVALIDRECT, b->Blt(&outside, a, nullptr, DDBLT_WAIT, nullptr));
    auto key_ = vhreg::Key::create(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    key_->setDword("BltStretch", 0);
    key_->setDword("BltKey", 0);
    // Null rectangles mean whole surfaces, so 4 x 2 onto 8 x 4 is a stretch; the equal-sized
    // rectangle below still passes.
    EXPECT_EQ(DDERR_NOSTRETCHHW, b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr));
    RECT same{0, 0, 4, 2};
    EXPECT_EQ(DD_OK, b->Blt(&same, a, nullptr, DDBLT_WAIT, nullptr));
    EXPECT_EQ(DDERR_NOCOLORKEYHW, b->Blt(&same, a, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr));
    DDCAPS caps;
    ASSERT_EQ(DD_OK, dd_->GetCaps(&caps, nullptr));
    // The stretch bit is gone, while turning keys off empties dwCKeyCaps and leaves
    // DDCAPS_COLORKEY set.
    EXPECT_EQ(DDCAPS_BLT | DDCAPS_COLORKEY, caps.dwCaps);
    EXPECT_EQ(0u, caps.dwCKeyCaps);
}

TEST_F(DirectDraw, CreationRefusalsAndTheOverlaySetting)
{
    std::shared_ptr<IDirectDraw> fresh;
    ASSERT_EQ(DD_OK, DirectDrawCreate(fresh));
    DDSURFACEDESC d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    std::shared_ptr<IDirectDrawSurface> s;
    EXPECT_EQ(static_cast<HRESULT>(0x887600D4), fresh->CreateSurface(d, s)); // no cooperative level
    // The same description succeeds on dd_, whose level was set in SetUp. It gives no size, so the
    // surface reports its own.
    ASSERT_EQ(DD_OK, dd_->CreateSurface(d, s));
    DDSURFACEDESC screen;
    s->GetSurfaceDesc(screen);
    EXPECT_GT(screen.dwWidth, 0u);
    // A primary without a clipper draws nowhere.
    auto a = surface(4, 4, kBgrx);
    EXPECT_EQ(DDERR_NOCLIPPERATTACHED, s->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr));
    DDSURFACEDESC bad;
    bad.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    bad.dwWidth = 4;
    bad.dwHeight = 4;
    bad.ddpfPixelFormat = DDPIXELFORMAT{32, DDPF_RGB, 0, 12, 0xF00, 0xF0, 0xF, 0};
    bad.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    EXPECT_EQ(DDERR_INVALIDPIXELFORMAT, dd_->CreateSurface(bad, s));
    bad.ddpfPixelFormat = kYuy2;
    bad.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    EXPECT_EQ(DDERR_NOOVERLAYHW, dd_->CreateSurface(bad, s));
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, kVirtualGraphicsKey);
    key->setDword("Overlay", 1);
    EXPECT_EQ(DD_OK, dd_->CreateSurface(bad, s));
    bad.ddpfPixelFormat = kBgrx; // only YUY2 by default
    EXPECT_EQ(DDERR_INVALIDPIXELFORMAT, dd_->CreateSurface(bad, s));
    key->setDword("OverlayFormats", 3);
    EXPECT_EQ(DD_OK, dd_->CreateSurface(bad, s));
    // A flipping chain hands its buffers round; a single surface does not flip.
    bad.dwFlags |= DDSD_BACKBUFFERCOUNT;
    // One back buffer makes two in the chain, so the first flip shows other memory and the second
    // brings the first buffer back.
    bad.dwBackBufferCount = 1;
    bad.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    ASSERT_EQ(DD_OK, dd_->CreateSurface(bad, s));
    int32_t pitch;
    uint8_t* front = bits(s, pitch);
    ASSERT_EQ(DD_OK, s->Flip(nullptr, DDFLIP_WAIT));
    EXPECT_NE(front, bits(s, pitch));
    ASSERT_EQ(DD_OK, s->Flip(nullptr, DDFLIP_WAIT));
    EXPECT_EQ(front, bits(s, pitch));
    EXPECT_EQ(DDERR_NOTFLIPPABLE, a->Flip(nullptr, DDFLIP_WAIT));
}

TEST_F(DirectDraw, LostSurfacesClientMemoryAndTheScanLine)
{
    // Four lines of four 4-byte pixels. The surface works directly in this memory, so the vector
    // is declared first and outlives it.
    std::vector<uint8_t> memory(16 * 4);
    DDSURFACEDESC d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    d.dwWidth = 4;
    d.dwHeight = 4;
    d.lPitch = 16;
    d.lpSurface = memory.data();
    d.ddpfPixelFormat = kBgrx;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    std::shared_ptr<IDirectDrawSurface> client;
    ASSERT_EQ(DD_OK, dd_->CreateSurface(d, client));
    int32_t pitch;
    EXPECT_EQ(memory.data(), bits(client, pitch));
    d.lPitch = 8; // shorter than a line
    std::shared_ptr<IDirectDrawSurface> none;
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd_->CreateSurface(d, none));
    EXPECT_EQ(DDERR_INVALIDPARAMS, client->SetSurfaceDesc(d, 0));
    // Client memory does not spare a surface: it refuses locks until Restore.
    LoseAllSurfacesForTesting();
    EXPECT_EQ(DDERR_SURFACELOST, client->IsLost());
    DDSURFACEDESC locked;
    EXPECT_EQ(DDERR_SURFACELOST, client->Lock(nullptr, locked, DDLOCK_WAIT));
    EXPECT_EQ(DD_OK, client->Restore());
    EXPECT_EQ(DD_OK, client->IsLost());
    DWORD line = 0;
    for (int i = 0; i < 100; ++i) {
        // A call may land on a visible line or in the blank, so the result is tied to the line
        // reported instead of expecting either.
        const HRESULT hr = dd_->GetScanLine(line);
        // Inside the screen's lines, or in the blank after them.
        ASSERT_EQ(hr == DD_OK, line < 1024u);
        // 1024 / 20 is 51 in whole numbers, so the highest line accepted is 1075.
        ASSERT_LT(line, 1024u + 1024u / 20 + 1);
    }
}

} // namespace
