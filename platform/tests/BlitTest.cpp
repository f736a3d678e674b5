// RGB offscreen surfaces, clippers and Blt onto the primary surface, headless:
// what a Blt drew is read back through the test seam.
#include <ddraw.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "TestSupport.h"

namespace pt = platform_testing;

namespace {

using test_support::EmptyDescription;

constexpr uint32_t kBrush = 0xFFFFFF;  // the test class's, where nothing was blitted

// The order is bit count, then red, green and blue masks. OffscreenDescription and the format
// checks index it by position, so reordering it breaks both.
constexpr DWORD kRgb32[] = {32, 0x00FF0000, 0x0000FF00, 0x000000FF};

// Builds a request that CreateSurface accepts, so a test can spoil one field and know which one
// was refused. Pass one of DDSCAPS_VIDEOMEMORY or DDSCAPS_SYSTEMMEMORY as memoryCaps; a request
// with both is answered with DDERR_INVALIDCAPS.
DDSURFACEDESC OffscreenDescription(DWORD width, DWORD height, DWORD memoryCaps) {
    DDSURFACEDESC description = EmptyDescription();
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    description.dwWidth = width;
    description.dwHeight = height;
    description.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    description.ddpfPixelFormat.dwFlags = DDPF_RGB;
    description.ddpfPixelFormat.dwRGBBitCount = kRgb32[0];
    description.ddpfPixelFormat.dwRBitMask = kRgb32[1];
    description.ddpfPixelFormat.dwGBitMask = kRgb32[2];
    description.ddpfPixelFormat.dwBBitMask = kRgb32[3];
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memoryCaps;
    return description;
}

// The blit path's objects: DirectDraw, the primary with a clipper on the
// window, and an RGB offscreen surface.
class BlitTest : public test_support::HeadlessTest {
protected:
    // The steps depend on each other: CreatePrimary needs the window, the clipper needs DirectDraw
    // and the window, and MakeOffscreen uses directDraw. A failed ASSERT here skips the test body,
    // but googletest still runs TearDown, so members not reached yet must keep their null initial
    // values.
    void SetUp() override {
        HeadlessTest::SetUp();
        pt::SetOverlaySupport(false);
        window = test_support::CreateTestWindow("TEST", 640, 480, true);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        // Blt to the primary takes screen coordinates, while the pixel checks use client
        // coordinates. The client area's corner is kept so that OnScreen can convert one into the
        // other.
        POINT corner = {0, 0};
        ClientToScreen(window, &corner);
        client = corner;
        setup.CreatePrimary(window);
        ASSERT_NE(setup.primary, nullptr);
        directDraw = setup.directDraw;
        primary = setup.primary;
        ASSERT_EQ(directDraw->CreateClipper(0, &clipper, nullptr), DD_OK);
        // The clipper takes its clip region from the window. Once it is on the primary, blits
        // there are cut to that window's client area.
        ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
        offscreen = MakeOffscreen(4, 2, DDSCAPS_VIDEOMEMORY);
        // Four columns a row: red, green, blue, yellow; the second row darker.
        Fill(offscreen,
             {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x800000, 0x008000, 0x000080, 0x808000});
    }
    // The null checks cover a SetUp that stopped early and the test that releases the clipper
    // itself. DirectDraw and the primary go later, when the setup member is destroyed with the
    // fixture.
    void TearDown() override {
        if (offscreen) offscreen->Release();
        if (clipper) clipper->Release();
        HeadlessTest::TearDown();
    }

    // Returns one reference that the caller must release. It uses EXPECT because googletest's
    // ASSERT macros need a function returning void, so a failed creation is reported and the
    // caller carries on with whatever pointer came back.
    IDirectDrawSurface* MakeOffscreen(DWORD width, DWORD height, DWORD memoryCaps) {
        DDSURFACEDESC description = OffscreenDescription(width, height, memoryCaps);
        IDirectDrawSurface* surface = nullptr;
        EXPECT_EQ(directDraw->CreateSurface(&description, &surface, nullptr), DD_OK);
        return surface;
    }

    // Writes the pixels row by row through a Lock. The list must not hold more than width times
    // height values, since the loop runs to the end of the list and not of the surface. A failed
    // ASSERT leaves Fill but not its caller.
    static void Fill(IDirectDrawSurface* surface, std::initializer_list<uint32_t> pixels) {
        DDSURFACEDESC description = EmptyDescription();
        ASSERT_EQ(surface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        size_t i = 0;
        for (uint32_t pixel : pixels) {
            // The row comes from the width but the address from the pitch, because rows may be
            // padded. On the 4 x 2 surface the sixth value has i = 5, so it is row 1, column 1, at
            // byte lPitch + 4.
            const size_t row = i / description.dwWidth, column = i % description.dwWidth;
            uint8_t* line = static_cast<uint8_t*>(description.lpSurface) + row * description.lPitch;
            // Copying the integer stores it low byte first on a little-endian machine, so 0xFF0000
            // becomes 00 00 FF 00, which is what a red mask of 0x00FF0000 expects.
            std::memcpy(line + 4 * column, &pixel, 4);
            ++i;
        }
        ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
    }

    // Turns client coordinates into the screen coordinates Blt wants. With the client area at
    // (108, 151), OnScreen(10, 20, 18, 24) gives {118, 171, 126, 175}. It uses the corner stored
    // by SetUp, so it does not follow a window moved afterwards.
    RECT OnScreen(LONG left, LONG top, LONG right, LONG bottom) const {
        return {client.x + left, client.y + top, client.x + right, client.y + bottom};
    }

    HWND window = nullptr;
    POINT client = {0, 0};
    test_support::DirectDrawSetup setup;  // DirectDraw and the primary, released last
    IDirectDraw2* directDraw = nullptr;   // setup's, for short
    // Borrowed from setup like directDraw, so TearDown does not release either. The clipper and
    // offscreen below are references the fixture itself must give back.
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    IDirectDrawSurface* offscreen = nullptr;
};

TEST_F(BlitTest, SurfacesDescribeThemselvesAsThirtyTwoBitRgb) {
    struct Case {
        IDirectDrawSurface* surface;
        DWORD width, height;
        DWORD caps;
    };
    // The odd size makes rows of 12 bytes, which a driver that pads to 8 bytes has to widen.
    IDirectDrawSurface* system = MakeOffscreen(3, 5, DDSCAPS_SYSTEMMEMORY);
    // The caps asked for (Wine's GDI renderer keeps the primary in system memory).
    const Case cases[] = {
        {primary, pt::kHeadlessScreenWidth, pt::kHeadlessScreenHeight, DDSCAPS_PRIMARYSURFACE},
        {offscreen, 4, 2, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY},
        {system, 3, 5, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY}};
    for (const Case& c : cases) {
        DDSURFACEDESC description = EmptyDescription();
        ASSERT_EQ(c.surface->GetSurfaceDesc(&description), DD_OK);
        EXPECT_EQ(description.dwWidth, c.width);
        EXPECT_EQ(description.dwHeight, c.height);
        // Drivers may pad rows (Wine to 8 bytes) and report more capabilities.
        EXPECT_GE(description.lPitch, LONG(c.width * 4));
        EXPECT_EQ(description.ddsCaps.dwCaps & c.caps, c.caps);
        const DDPIXELFORMAT& format = description.ddpfPixelFormat;
        EXPECT_EQ(format.dwFlags, DDPF_RGB);
        EXPECT_EQ(format.dwRGBBitCount, kRgb32[0]);
        EXPECT_EQ(format.dwRBitMask, kRgb32[1]);
        EXPECT_EQ(format.dwGBitMask, kRgb32[2]);
        EXPECT_EQ(format.dwBBitMask, kRgb32[3]);
    }
    // Lock reports the same layout and keeps the memory between locks.
    DDSURFACEDESC locked = EmptyDescription();
    ASSERT_EQ(system->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_GE(locked.lPitch, 12);
    EXPECT_EQ(locked.ddpfPixelFormat.dwRBitMask, kRgb32[1]);
    // Counts whole rows with their padding, because the pitch may exceed the 12 bytes of pixels.
    // With a pitch of 16 the size is 80, and byte 79, checked below, lies in the last row's
    // padding.
    const size_t size = static_cast<size_t>(locked.lPitch) * 5;
    std::memset(locked.lpSurface, 0x5A, size);
    // A lock does not nest: a second one is refused until Unlock, even for the same caller.
    EXPECT_EQ(system->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(system->Unlock(nullptr), DD_OK);
    ASSERT_EQ(system->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(static_cast<uint8_t*>(locked.lpSurface)[size - 1], 0x5A);
    system->Unlock(nullptr);
    DDSURFACEDESC primaryLock = EmptyDescription();
    // The primary cannot be locked here, which is why the tests read drawn pixels through the seam
    // instead of from the surface.
    EXPECT_EQ(primary->Lock(nullptr, &primaryLock, DDLOCK_WAIT, nullptr), DDERR_UNSUPPORTED);
    system->Release();
}

TEST_F(BlitTest, OffscreenSurfacesAreRefusedInFormatsAndMemoryTheyCannotHave) {
    // Each change is a lambda without captures, so it converts to a plain function pointer. It
    // spoils an otherwise valid 64 x 48 video-memory request, which ties the expected code to that
    // one change.
    struct Case {
        const char* name;
        void (*change)(DDSURFACEDESC&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"no width", [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_WIDTH; }, DDERR_INVALIDPARAMS},
        {"zero height", [](DDSURFACEDESC& d) { d.dwHeight = 0; }, DDERR_INVALIDPARAMS},
        {"YV12, which the driver does not list",
         [](DDSURFACEDESC& d) {
             d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
             d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
         },
         DDERR_INVALIDPIXELFORMAT},
        {"16-bit", [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwRGBBitCount = 16; },
         DDERR_INVALIDPIXELFORMAT},
        {"blue and red swapped",
         [](DDSURFACEDESC& d) {
             // The pixel is still 32 bits wide, so the refusal has to come from comparing the
             // masks and not just the bit count.
             d.ddpfPixelFormat.dwRBitMask = 0xFF;
             d.ddpfPixelFormat.dwBBitMask = 0xFF0000;
         },
         DDERR_INVALIDPIXELFORMAT},
        {"both memories", [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY; },
         DDERR_INVALIDCAPS},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC description = OffscreenDescription(64, 48, DDSCAPS_VIDEOMEMORY);
        c.change(description);
        // Starts as a valid pointer so that the null check below proves CreateSurface cleared it
        // on failure. It is a local copy, so the fixture's own pointer is not affected.
        IDirectDrawSurface* surface = offscreen;
        EXPECT_EQ(directDraw->CreateSurface(&description, &surface, nullptr), c.expected) << c.name;
        EXPECT_EQ(surface, nullptr) << c.name;
    }

    // Without a pixel format the primary's is taken; video memory may run out.
    pt::SetVideoMemory(false);
    DDSURFACEDESC video = OffscreenDescription(8, 8, DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface* surface = nullptr;
    // The request itself is valid, so the code can only come from the video memory having been
    // switched off. The system-memory surface below is still granted.
    EXPECT_EQ(directDraw->CreateSurface(&video, &surface, nullptr), DDERR_OUTOFVIDEOMEMORY);
    DDSURFACEDESC system = OffscreenDescription(8, 8, DDSCAPS_SYSTEMMEMORY);
    // Clears just the flag; the masks stay in the record. On this 32-bit screen they equal the
    // primary's, so it is ScreenDepthTest that tells a copied format from one read out of the
    // record.
    system.dwFlags &= ~DDSD_PIXELFORMAT;
    ASSERT_EQ(directDraw->CreateSurface(&system, &surface, nullptr), DD_OK);
    DDSURFACEDESC description = EmptyDescription();
    ASSERT_EQ(surface->GetSurfaceDesc(&description), DD_OK);
    EXPECT_EQ(description.ddpfPixelFormat.dwRBitMask, kRgb32[1]);
    surface->Release();
}

TEST_F(BlitTest, BltChecksItsRectanglesAndSurfacesAndDrawsNothingWhenRefused) {
    // Has no window set on it. It is used near the end of the test, where a Blt through it finds
    // no clip list.
    IDirectDrawClipper* unbound = nullptr;
    ASSERT_EQ(directDraw->CreateClipper(0, &unbound, nullptr), DD_OK);
    DDSURFACEDESC overlayDescription = test_support::OverlayDescription(4, 2);
    IDirectDrawSurface* overlay = nullptr;
    // SetUp turned overlay support off, so even a well-formed overlay request is refused.
    EXPECT_EQ(directDraw->CreateSurface(&overlayDescription, &overlay, nullptr), DDERR_NOOVERLAYHW);

    // The valid destinations are 8 x 4, twice the source. Right and bottom edges are exclusive: a
    // right edge of 1280 ends on the last screen column, 1279, and is accepted, while 1281 takes
    // in column 1280 and is refused.
    struct Case {
        const char* name;
        RECT dst;  // on the screen, 1280 x 1024
        RECT src;  // in the 4 x 2 source
        DWORD flags;
        HRESULT expected;
    };
    // Without a clipper the destination must lie on the screen.
    ASSERT_EQ(primary->SetClipper(nullptr), DD_OK);
    const Case cases[] = {
        {"inside both", {20, 20, 28, 24}, {0, 0, 4, 2}, DDBLT_WAIT, DD_OK},
        {"destination off the left", {-1, 20, 7, 24}, {0, 0, 4, 2}, DDBLT_WAIT, DDERR_INVALIDRECT},
        {"destination off the top", {20, -4, 28, 0}, {0, 0, 4, 2}, DDBLT_WAIT, DDERR_INVALIDRECT},
        // Each edge of the 1280 x 1024 screen and of the source, and one pixel beyond it.
        {"destination at the left edge", {0, 20, 8, 24}, {0, 0, 4, 2}, DDBLT_WAIT, DD_OK},
        {"destination at the top edge", {20, 0, 28, 4}, {0, 0, 4, 2}, DDBLT_WAIT, DD_OK},
        {"destination at the right edge", {1272, 20, 1280, 24}, {0, 0, 4, 2}, DDBLT_WAIT, DD_OK},
        {"destination one past the right edge",
         {1273, 20, 1281, 24},
         {0, 0, 4, 2},
         DDBLT_WAIT,
         DDERR_INVALIDRECT},
        {"destination at the bottom edge", {20, 1020, 28, 1024}, {0, 0, 4, 2}, DDBLT_WAIT, DD_OK},
        {"destination one past the bottom edge",
         {20, 1021, 28, 1025},
         {0, 0, 4, 2},
         DDBLT_WAIT,
         DDERR_INVALIDRECT},
        {"source one past its bottom",
         {20, 20, 28, 24},
         {0, 0, 4, 3},
         DDBLT_WAIT,
         DDERR_INVALIDRECT},
        {"source one past its left",
         {20, 20, 28, 24},
         {-1, 0, 3, 2},
         DDBLT_WAIT,
         DDERR_INVALIDRECT},
        {"source one past its top", {20, 20, 28, 24}, {0, -1, 4, 1}, DDBLT_WAIT, DDERR_INVALIDRECT},
        {"empty destination", {20, 20, 20, 24}, {0, 0, 4, 2}, DDBLT_WAIT, DDERR_INVALIDRECT},
        {"source beyond its surface",
         {20, 20, 28, 24},
         {0, 0, 5, 2},
         DDBLT_WAIT,
         DDERR_INVALIDRECT},
        {"upside-down source", {20, 20, 28, 24}, {0, 2, 4, 0}, DDBLT_WAIT, DDERR_INVALIDRECT},
        {"a colour fill", {20, 20, 28, 24}, {0, 0, 4, 2}, 0x00000400, DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases) {
        // Blt takes pointers to non-const rectangles, so the const table entries are copied first.
        RECT dst = c.dst, src = c.src;
        EXPECT_EQ(primary->Blt(&dst, offscreen, &src, c.flags, nullptr), c.expected) << c.name;
        // A refused Blt is logged with its result as well as one that draws. The count at the end
        // of the test relies on this.
        EXPECT_EQ(pt::Blits().back().result, c.expected) << c.name;
    }
    EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS)
        << "no source";
    EXPECT_EQ(offscreen->Blt(nullptr, primary, nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED)
        << "from the screen";

    DDSURFACEDESC locked = EmptyDescription();
    ASSERT_EQ(offscreen->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    // A locked source makes the Blt fail rather than wait, even with DDBLT_WAIT. The lock must end
    // before the next check, or this code would hide the one expected there.
    EXPECT_EQ(primary->Blt(nullptr, offscreen, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(offscreen->Unlock(nullptr), DD_OK);

    ASSERT_EQ(primary->SetClipper(unbound), DD_OK);
    EXPECT_EQ(primary->Blt(nullptr, offscreen, nullptr, DDBLT_WAIT, nullptr), DDERR_NOCLIPLIST);
    // Gives back the test's own reference while the clipper is still set on the primary, which
    // holds another.
    unbound->Release();

    // The cases that drew did so where the window's client area is not (it
    // starts at 108, 151), so nothing shows in it at all.
    const pt::BlittedPicture picture = pt::Blitted();
    EXPECT_EQ(picture.painted.right - picture.painted.left, 0);
    // One entry for each table case, plus four: no source, from the screen, a locked source and an
    // unbound clipper. Another Blt in this test changes the number.
    ASSERT_EQ(pt::Blits().size(), std::size(cases) + 4);
    EXPECT_TRUE(pt::Blits()[0].toPrimary);
    EXPECT_FALSE(pt::Blits()[0].clipped);
    // The last entry is the Blt refused with DDERR_NOCLIPLIST. A clipper was set, yet nothing was
    // cut, so it does not count as clipped.
    EXPECT_FALSE(pt::Blits().back().clipped);
}

// With a clipper the destination is cut to the window's client area first, and
// only that part must lie on the screen, as under Wine (blt_clipper_check).
TEST_F(BlitTest, AClipperCutsTheDestinationToTheWindowBeforeTheScreenEdgesCount) {
    // The rectangles are given directly on the screen instead of through OnScreen, because the
    // window moves from case to case.
    struct Case {
        const char* name;
        POINT client;  // where the 640 x 480 client area is moved to
        RECT dst;      // on the 1280 x 1024 screen; the whole 4 x 2 source
        HRESULT expected;
        POINT drawn;  // a client pixel that shows the source's top-right yellow, or {-1, -1}
    };
    // In the first case the destination is 128 wide and is cut to screen columns 108 to 117.
    // Client x = 9 is column 117, at offset 127, and 127 * 4 / 128 = 3 picks the yellow fourth
    // source column. In the pair at x = -100 the uncut client area itself starts off the screen
    // and is refused; starting the destination at 0 makes it valid.
    const Case cases[] = {
        {"reaching off the screen, the window on it",
         {108, 151},
         {-10, 160, 118, 170},
         DD_OK,
         {9, 9}},
        {"wholly off the screen", {108, 151}, {-100, -100, -10, -50}, DD_OK, {-1, -1}},
        {"beside the window", {108, 151}, {10, 10, 20, 20}, DD_OK, {-1, -1}},
        {"the window reaching off the left",
         {-100, 151},
         {-100, 151, 540, 631},
         DDERR_INVALIDRECT,
         {-1, -1}},
        {"that window, cut to the screen", {-100, 151}, {0, 151, 540, 631}, DD_OK, {639, 0}},
        {"the window reaching off the bottom",
         {108, 800},
         {108, 800, 748, 1280},
         DDERR_INVALIDRECT,
         {-1, -1}},
        {"that window, cut to the screen", {108, 800}, {108, 800, 748, 1024}, DD_OK, {639, 0}},
        {"upside down", {108, 151}, {118, 170, 108, 160}, DDERR_INVALIDRECT, {-1, -1}},
    };
    for (const Case& c : cases) {
        // Messages raised by the move are handled before the Blt. A paint handled after it would
        // cover the picture with the class brush.
        pt::MoveWindowTo(c.client.x, c.client.y);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        RECT dst = c.dst;
        EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), c.expected)
            << c.name;
        const pt::BlittedPicture picture = pt::Blitted();
        // An x of -1 marks a case that must leave nothing in the client area, whether the Blt was
        // refused or succeeded with everything cut away.
        if (c.drawn.x >= 0) {
            EXPECT_EQ(pt::ClientPixel(c.drawn.x, c.drawn.y), 0xFFFF00u) << c.name;
        } else {
            EXPECT_EQ(picture.painted.right - picture.painted.left, 0) << c.name;
        }
        // Without this the picture of one case would still be there when a later case expects an
        // empty painted rectangle.
        pt::Resize(640, 480);  // painted again: the class brush takes the picture away
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
}

TEST_F(BlitTest, BltToThePrimaryDrawsStretchedIntoTheClientAreaOnly) {
    // Twice the size: each source pixel becomes 2 x 2, at client (10, 20).
    RECT dst = OnScreen(10, 20, 18, 24);
    // A null source rectangle means the whole 4 x 2 surface.
    ASSERT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pt::ClientPixel(10, 20), 0xFF0000u);
    EXPECT_EQ(pt::ClientPixel(11, 21), 0xFF0000u);
    EXPECT_EQ(pt::ClientPixel(12, 20), 0x00FF00u);
    // Client (17, 21) is 7 right and 1 down from the corner. Halved, that is source column 3, row
    // 0: yellow. In the same way (14, 22) is column 2, row 1: dark blue.
    EXPECT_EQ(pt::ClientPixel(17, 21), 0xFFFF00u);
    EXPECT_EQ(pt::ClientPixel(14, 22), 0x000080u);
    EXPECT_EQ(pt::ClientPixel(17, 23), 0x808000u);
    // These three pixels lie just outside the left, right and bottom edges. The rectangle ends
    // before x = 18 and y = 24, so they keep the brush colour.
    EXPECT_EQ(pt::ClientPixel(9, 20), kBrush);
    EXPECT_EQ(pt::ClientPixel(18, 20), kBrush);
    EXPECT_EQ(pt::ClientPixel(10, 24), kBrush);

    // Half of it above the client area: the lower half of the picture shows
    // at the top, where it would be on the screen; the earlier picture stays.
    dst = OnScreen(100, -2, 108, 2);
    ASSERT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Client row 0 is the third of the four destination rows, and 2 / 2 = 1 selects the second,
    // darker source row. Clipping cuts the result and does not squeeze the whole source into the
    // visible part.
    EXPECT_EQ(pt::ClientPixel(100, 0), 0x800000u);
    EXPECT_EQ(pt::ClientPixel(107, 1), 0x808000u);
    EXPECT_EQ(pt::ClientPixel(10, 20), 0xFF0000u);

    // One source rectangle shrunk: the right column pair into one pixel each.
    RECT src = {2, 0, 4, 2};
    dst = OnScreen(0, 100, 1, 101);
    ASSERT_EQ(primary->Blt(&dst, offscreen, &src, DDBLT_WAIT, nullptr), DD_OK);
    // Of the four source pixels the top-left one, blue, is taken as it is. An average would have
    // mixed in yellow and the darker row.
    EXPECT_EQ(pt::ClientPixel(0, 100), 0x0000FFu);
}

TEST_F(BlitTest, PaintingTheWindowErasesWhatWasBlitted) {
    RECT dst = OnScreen(0, 0, 640, 480);
    ASSERT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The last client pixel maps to source column 639 * 4 / 640 = 3 and row 479 * 2 / 480 = 1, the
    // dark yellow.
    EXPECT_EQ(pt::ClientPixel(639, 479), 0x808000u);
    const pt::BlittedPicture picture = pt::Blitted();
    EXPECT_EQ(picture.painted.right, 640);
    EXPECT_EQ(picture.painted.bottom, 480);

    pt::Resize(640, 480);  // all of it must be painted again
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(pt::Blitted().painted.right, 0) << "the class brush painted over it";
    // The erased picture does not come back by itself; the same Blt has to be made again, and
    // needs no other preparation.
    ASSERT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pt::ClientPixel(639, 479), 0x808000u);
}

TEST_F(BlitTest, ClippersAreHeldBySurfacesAndNeedALiveWindow) {
    EXPECT_EQ(clipper->SetHWnd(1, window), DDERR_INVALIDPARAMS);
    // The value is not the handle of any window, so the clipper refuses it and keeps the window it
    // has.
    EXPECT_EQ(clipper->SetHWnd(0, reinterpret_cast<HWND>(0x5)), DDERR_INVALIDPARAMS);
    IDirectDrawClipper* other = nullptr;
    EXPECT_EQ(directDraw->CreateClipper(1, &other, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(other, nullptr);

    // Taken while both the fixture and the primary hold the clipper, so the checks below can tell
    // a dropped reference from a freed object.
    const int live = pt::LiveInterfaces();
    clipper->Release();  // the primary still holds it
    // Keeps TearDown from releasing the same reference a second time.
    clipper = nullptr;
    EXPECT_EQ(pt::LiveInterfaces(), live);
    RECT dst = OnScreen(0, 0, 4, 2);
    EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_TRUE(pt::Blits().back().clipped);
    ASSERT_EQ(primary->SetClipper(nullptr), DD_OK);
    // The primary held the last reference, so detaching the clipper frees it and the count falls
    // by one.
    EXPECT_EQ(pt::LiveInterfaces(), live - 1);
    // Without a clipper the picture still lands on the screen over the window.
    EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_FALSE(pt::Blits().back().clipped);
    EXPECT_EQ(pt::ClientPixel(3, 1), 0x808000u);
}

TEST_F(BlitTest, LostSurfacesRefuseBlitsUntilRestored) {
    IDirectDrawSurface* system = MakeOffscreen(4, 2, DDSCAPS_SYSTEMMEMORY);
    pt::LoseSurfaces();
    // The source is in system memory and intact; it is the lost primary that makes this fail.
    EXPECT_EQ(primary->Blt(nullptr, system, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    ASSERT_EQ(primary->Restore(), DD_OK);
    RECT dst = OnScreen(0, 0, 4, 2);
    EXPECT_EQ(primary->Blt(&dst, system, nullptr, DDBLT_WAIT, nullptr), DD_OK)
        << "system memory is never lost";
    // Restoring the primary does not bring back other surfaces. This one is in video memory and
    // needs a Restore of its own.
    EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    DDSURFACEDESC description = EmptyDescription();
    EXPECT_EQ(offscreen->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    ASSERT_EQ(offscreen->Restore(), DD_OK);
    ASSERT_EQ(offscreen->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
    // Fill stored 0xFF0000 first, whose lowest byte is 0x00, so 0xCD cannot be left over from it.
    // After Restore a surface has to be drawn again before its content means anything.
    EXPECT_EQ(static_cast<uint8_t*>(description.lpSurface)[0], 0xCD) << "the old picture is gone";
    offscreen->Unlock(nullptr);
    EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    system->Release();
}

// Depth and bits differ where some bits of a pixel carry no colour: a 15-bit screen stores 16 bits
// a pixel and a 30-bit one 32. The byte list must be bits / 8 long, because the test steps through
// the row by its size.
struct ScreenDepth {
    int depth;
    DWORD bits, red, green, blue;
    std::vector<uint8_t> pixel;  // one pixel's bytes in that format
    uint32_t shown;              // as the screen shows it
};
// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// ScreenDepth. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ScreenDepth& c, std::ostream* out) { *out << c.depth << "-bit screen"; }

class ScreenDepthTest : public BlitTest, public ::testing::WithParamInterface<ScreenDepth> {};

// The primary reports the screen's format; an offscreen surface in it blits
// with its channels widened as the screen shows them, one in another format
// not at all.
TEST_P(ScreenDepthTest, ThePrimaryHasTheScreensFormatAndBltsNeedIt) {
    const ScreenDepth& c = GetParam();
    // Changed after SetUp, so the fixture's surfaces already exist. The primary reports the new
    // format, while the offscreen surface keeps its 32-bit one, and the end of the test relies on
    // that difference.
    pt::SetScreenDepth(c.depth);
    DDSURFACEDESC description = EmptyDescription();
    ASSERT_EQ(primary->GetSurfaceDesc(&description), DD_OK);
    const DDPIXELFORMAT& format = description.ddpfPixelFormat;
    EXPECT_EQ(format.dwFlags, DDPF_RGB);
    EXPECT_EQ(format.dwRGBBitCount, c.bits);
    EXPECT_EQ(format.dwRBitMask, c.red);
    EXPECT_EQ(format.dwGBitMask, c.green);
    EXPECT_EQ(format.dwBBitMask, c.blue);
    EXPECT_EQ(description.lPitch, LONG(pt::kHeadlessScreenWidth * c.bits / 8));

    DDSURFACEDESC inScreenFormat = OffscreenDescription(3, 1, DDSCAPS_SYSTEMMEMORY);
    inScreenFormat.dwFlags &= ~DDSD_PIXELFORMAT;
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&inScreenFormat, &surface, nullptr), DD_OK);
    DDSURFACEDESC locked = EmptyDescription();
    ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(locked.ddpfPixelFormat.dwRGBBitCount, c.bits);
    EXPECT_EQ(locked.ddpfPixelFormat.dwRBitMask, c.red);
    // Rows are padded to four bytes. Three 24-bit pixels take 9 bytes, so the pitch must be at
    // least 12.
    EXPECT_EQ(locked.lPitch % 4, 0);
    EXPECT_GE(locked.lPitch, LONG(3 * c.bits / 8));
    for (size_t i = 0; i < 3; ++i) {
        std::memcpy(static_cast<uint8_t*>(locked.lpSurface) + i * c.pixel.size(), c.pixel.data(),
                    c.pixel.size());
    }
    ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
    RECT dst = OnScreen(0, 0, 3, 1);
    EXPECT_EQ(primary->Blt(&dst, surface, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pt::ClientPixel(0, 0), c.shown);
    EXPECT_EQ(pt::ClientPixel(2, 0), c.shown);
    // Stretched, and from one offscreen surface into another of its format.
    dst = OnScreen(10, 10, 16, 12);
    EXPECT_EQ(primary->Blt(&dst, surface, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pt::ClientPixel(15, 11), c.shown);
    IDirectDrawSurface* copy = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&inScreenFormat, &copy, nullptr), DD_OK);
    // Null rectangles copy the whole surface. Neither side is the primary, so no screen position
    // is involved.
    EXPECT_EQ(copy->Blt(nullptr, surface, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    dst = OnScreen(20, 0, 23, 1);
    EXPECT_EQ(primary->Blt(&dst, copy, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pt::ClientPixel(22, 0), c.shown);

    // The 32-bit X8R8G8B8 surface of the fixture: no conversion between formats.
    dst = OnScreen(100, 100, 104, 102);
    // Both the bit count and the masks have to match. The 24-bit screen has the same masks but
    // another bit count, and the 30-bit one the same bit count but other masks.
    const HRESULT expected = c.depth == 32 ? DD_OK : DDERR_INVALIDPIXELFORMAT;
    EXPECT_EQ(primary->Blt(&dst, offscreen, nullptr, DDBLT_WAIT, nullptr), expected);
    EXPECT_EQ(copy->Blt(nullptr, offscreen, nullptr, DDBLT_WAIT, nullptr), expected);
    EXPECT_EQ(pt::ClientPixel(100, 100), c.depth == 32 ? 0xFF0000u : kBrush);
    copy->Release();
    surface->Release();
}

// Pixel bytes are in memory order, low byte first. For depth 15, 0x23 0x45 is 0x4523: red 10001,
// green 01001, blue 00011, widened to 0x8C, 0x4A, 0x18. For depth 30 the value is 0x3FF80001: red
// 0x3FF, green 0x200, blue 1, and dropping the two low bits of each gives 0xFF, 0x80, 0x00.
INSTANTIATE_TEST_SUITE_P(
    Depths, ScreenDepthTest,
    ::testing::Values(
        ScreenDepth{32, 32, 0xFF0000, 0xFF00, 0xFF, {0x56, 0x34, 0x12, 0x00}, 0x123456},
        ScreenDepth{24, 24, 0xFF0000, 0xFF00, 0xFF, {0x56, 0x34, 0x12}, 0x123456},
        // R 10001, G 100001, B 00011: the high bits repeat in the low ones.
        ScreenDepth{16, 16, 0xF800, 0x07E0, 0x001F, {0x23, 0x8C}, 0x8C8618},
        ScreenDepth{15, 16, 0x7C00, 0x03E0, 0x001F, {0x23, 0x45}, 0x8C4A18},
        ScreenDepth{30, 32, 0x3FF00000, 0xFFC00, 0x3FF, {0x01, 0x00, 0xF8, 0x3F}, 0xFF8000}),
    [](const ::testing::TestParamInfo<ScreenDepth>& param) {
        // Names of parameterized tests must be unique and hold only letters, digits and
        // underscores, so each depth may appear once in the list.
        return "Depth" + std::to_string(param.param.depth);
    });

// A palette screen: no offscreen surface takes its format, and none blits to it.
TEST_F(BlitTest, APaletteScreenTakesNoBlits) {
    pt::SetScreenDepth(8);
    DDSURFACEDESC description = EmptyDescription();
    ASSERT_EQ(primary->GetSurfaceDesc(&description), DD_OK);
    EXPECT_EQ(description.ddpfPixelFormat.dwFlags, DDPF_RGB | DDPF_PALETTEINDEXED8);
    EXPECT_EQ(description.ddpfPixelFormat.dwRGBBitCount, 8u);
    DDSURFACEDESC inScreenFormat = OffscreenDescription(4, 2, DDSCAPS_SYSTEMMEMORY);
    inScreenFormat.dwFlags &= ~DDSD_PIXELFORMAT;
    IDirectDrawSurface* surface = nullptr;
    // With no format in the request the primary's palette format would be taken, and that is
    // refused for an offscreen surface.
    EXPECT_EQ(directDraw->CreateSurface(&inScreenFormat, &surface, nullptr),
              DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(primary->Blt(nullptr, offscreen, nullptr, DDBLT_WAIT, nullptr),
              DDERR_INVALIDPIXELFORMAT);
}

// Works without the fixture, since the layer has to be reset and set up again for each value. The
// unset case comes last, so a full run leaves the variable unset for later tests.
TEST(NoOverlayVariable, TurnsOverlaySupportOff) {
    // The elements of a braced list must agree on one type, so the null pointer needs its cast.
    for (const char* value :
         {static_cast<const char*>("1"), "0", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value) {
            setenv("BRINDLEX_PLATFORM_NO_OVERLAY", value, 1);
        } else {
            unsetenv("BRINDLEX_PLATFORM_NO_OVERLAY");
        }
        // The variable is changed before the reset and before any DirectDraw object exists, so the
        // round runs entirely under its own value.
        pt::Reset();
        pt::UseHeadless(true);
        test_support::RegisterTestClass("TEST", true);
        HWND window = test_support::CreateTestWindow("TEST", 64, 48, true);
        // Just the exact text "1" turns overlays off; "0" counts the same as an unset variable.
        const bool overlays = !value || std::string(value) != "1";
        test_support::DirectDrawSetup setup;
        setup.CreateObject();
        IDirectDraw2* directDraw = setup.directDraw;
        ASSERT_NE(directDraw, nullptr);
        DDCAPS caps;
        std::memset(&caps, 0, sizeof(caps));
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(directDraw->GetCaps(&caps, nullptr), DD_OK);
        EXPECT_EQ((caps.dwCaps & DDCAPS_OVERLAY) != 0, overlays);
        // CreateSurface needs a cooperative level first. Without one it would fail for that reason
        // and say nothing about overlay support.
        ASSERT_EQ(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC description = test_support::OverlayDescription(64, 48);
        IDirectDrawSurface* overlay = nullptr;
        EXPECT_EQ(directDraw->CreateSurface(&description, &overlay, nullptr),
                  overlays ? DD_OK : DDERR_NOOVERLAYHW);
        if (overlay) overlay->Release();
    }
    pt::Reset();
}

}  // namespace
