/*
 * Exercises the DirectDraw layer headless: object lifetime, argument checks, overlay memory,
 * overlay placement, and lost or busy surfaces. A typical test builds DirectDraw, a primary and an
 * overlay through a local DirectDrawSetup, calls the public interfaces, and compares the results
 * with what the platform_testing seam recorded. The seam also forces failures, loses surfaces and
 * controls time; a forced failure stays in force until it is set back to DD_OK. A cooperative
 * level has to be set before surfaces are created, and a lost surface has to be restored before it
 * is locked or shown.
 */
#include <ddraw.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlatformTesting.h"
#include "TestSupport.h"

namespace {

using platform_testing::Call;
using test_support::CreateTestWindow;
using test_support::DirectDrawSetup;
using test_support::EmptyDescription;
using test_support::OverlayDescription;
using test_support::PrimaryDescription;

// Provides just a window. Each test makes its own DirectDrawSetup as a local, so the interfaces
// are released when the test body ends, before the fixture is torn down.
class DirectDrawTest : public test_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        window = CreateTestWindow("TEST", 640, 480, true);
        ASSERT_NE(window, nullptr);
    }
    HWND window = nullptr;
};

TEST_F(DirectDrawTest, RecordsWithTheWrongSizeAreRefused) {
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    // One size is too small and one too large by 4 bytes, so the check has to be for the exact
    // size and not for a minimum.
    for (DWORD wrongSize : {DWORD{0}, DWORD{sizeof(DDCAPS) - 4}, DWORD{sizeof(DDCAPS) + 4}}) {
        DDCAPS caps;
        std::memset(&caps, 0, sizeof(caps));
        caps.dwSize = wrongSize;
        EXPECT_EQ(setup.directDraw->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS) << wrongSize;
        // The second record, for the emulation layer's capabilities, is checked in the same way
        // even when the first is null.
        EXPECT_EQ(setup.directDraw->GetCaps(nullptr, &caps), DDERR_INVALIDPARAMS) << wrongSize;
    }
    for (DWORD wrongSize : {DWORD{0}, DWORD{108}, DWORD{sizeof(DDSURFACEDESC) + 4}}) {
        // With 4-byte pointers 108 is the correct size of the record, so there it is no wrong size
        // and is skipped. With 8-byte pointers the record is larger and 108 is refused.
        if (wrongSize == sizeof(DDSURFACEDESC)) continue;
        DDSURFACEDESC overlay = OverlayDescription(64, 48);
        overlay.dwSize = wrongSize;
        // A non-null marker, there to be overwritten and not to be called through. The null check
        // below shows that the refused call cleared it.
        IDirectDrawSurface* surface = reinterpret_cast<IDirectDrawSurface*>(&overlay);
        EXPECT_EQ(setup.directDraw->CreateSurface(&overlay, &surface, nullptr),
                  DDERR_INVALIDPARAMS);
        EXPECT_EQ(surface, nullptr);

        DDSURFACEDESC lockDescription = EmptyDescription();
        lockDescription.dwSize = wrongSize;
        // Points at the record itself as a marker: a refused Lock must leave this field alone,
        // unlike CreateSurface, which clears its out pointer.
        lockDescription.lpSurface = &lockDescription;
        EXPECT_EQ(setup.overlay->Lock(nullptr, &lockDescription, DDLOCK_WAIT, nullptr),
                  DDERR_INVALIDPARAMS);
        EXPECT_EQ(lockDescription.lpSurface, &lockDescription) << "left untouched";
    }
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    EXPECT_EQ(setup.directDraw->GetCaps(&caps, nullptr), DD_OK);
    // DirectDraw, the primary and the overlay. A higher count would mean that a refused call had
    // left an object behind.
    EXPECT_EQ(platform_testing::LiveInterfaces(), 3);
}

TEST_F(DirectDrawTest, OverlaySupportDecidesCapsAndOverlayCreation) {
    for (bool supported : {true, false}) {
        // Set before the DirectDraw object is made, so capabilities and surface creation both see
        // the same setting.
        platform_testing::SetOverlaySupport(supported);
        DirectDrawSetup setup;
        setup.CreateObject();
        ASSERT_NE(setup.directDraw, nullptr);
        DDCAPS caps;
        std::memset(&caps, 0, sizeof(caps));
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(setup.directDraw->GetCaps(&caps, nullptr), DD_OK);
        EXPECT_EQ((caps.dwCaps & DDCAPS_OVERLAY) != 0, supported);
        // Drivers report blits and clipping either way: only the overlay bit tells.
        EXPECT_NE(caps.dwCaps & ~DDCAPS_OVERLAY, 0u);

        ASSERT_EQ(setup.directDraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC description = OverlayDescription(64, 48);
        // The result goes straight into setup.overlay, so the setup owns it and no release is
        // needed here.
        EXPECT_EQ(setup.directDraw->CreateSurface(&description, &setup.overlay, nullptr),
                  supported ? DD_OK : DDERR_NOOVERLAYHW);
        EXPECT_EQ(setup.overlay != nullptr, supported);
    }
}

TEST_F(DirectDrawTest, ReferencesAreCountedAndTheLastReleaseFrees) {
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 1);

    static const GUID kOtherInterface = {
        0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
    // Non-null at first, so that the check below proves the failed query cleared it.
    void* other = &first;
    EXPECT_EQ(first->QueryInterface(kOtherInterface, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    IDirectDraw2* second = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&second)), DD_OK);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 1) << "one object behind both interfaces";
    // The query added a reference to the shared object, making two. This release leaves one, and
    // the object lives on through second.
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(second->AddRef(), 2u);
    EXPECT_EQ(second->Release(), 1u);

    ASSERT_EQ(second->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC primaryDescription = PrimaryDescription();
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(second->CreateSurface(&primaryDescription, &primary, nullptr), DD_OK);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 2);
    // AddRef raises the reference count but not LiveInterfaces, which counts objects.
    EXPECT_EQ(primary->AddRef(), 2u);
    EXPECT_EQ(primary->Release(), 1u);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 2);

    // This was the last reference to DirectDraw, so second must not be used again. The surface
    // outlives it and accounts for the one interface still counted.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 1) << "surfaces hold their own reference";
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_EQ(platform_testing::LiveInterfaces(), 0);
}

TEST_F(DirectDrawTest, CreateSurfaceRefusesWhatItCannotMake) {
    // Each change spoils one part of a valid 64 x 48 overlay request, so the expected code belongs
    // to that part.
    struct Case {
        const char* name;
        void (*change)(DDSURFACEDESC&);
        HRESULT expected;
    };
    // The codes sort the errors: missing or contradictory fields give DDERR_INVALIDPARAMS, a
    // format other than YV12 gives DDERR_INVALIDPIXELFORMAT, and a kind of surface that is not
    // offered gives DDERR_UNSUPPORTED. The last case keeps the overlay's width and height flags,
    // which a primary may not have.
    const Case cases[] = {
        {"no caps flag", [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_CAPS; }, DDERR_INVALIDPARAMS},
        {"no pixel format flag", [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_PIXELFORMAT; },
         DDERR_INVALIDPARAMS},
        {"no width flag", [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_WIDTH; }, DDERR_INVALIDPARAMS},
        {"zero height", [](DDSURFACEDESC& d) { d.dwHeight = 0; }, DDERR_INVALIDPARAMS},
        {"pixel format size", [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwSize = 0; },
         DDERR_INVALIDPARAMS},
        {"YUY2",
         [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2'); },
         DDERR_INVALIDPIXELFORMAT},
        {"not FourCC", [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwFlags = 0; },
         DDERR_INVALIDPIXELFORMAT},
        {"neither primary nor overlay", [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps = 0; },
         DDERR_UNSUPPORTED},
        {"primary and overlay",
         [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps |= DDSCAPS_PRIMARYSURFACE; }, DDERR_INVALIDPARAMS},
        {"primary with a size", [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE; },
         DDERR_INVALIDPARAMS},
    };
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    for (const Case& c : cases) {
        DDSURFACEDESC description = OverlayDescription(64, 48);
        c.change(description);
        // Starts as a live pointer so that the null check means something. The setup keeps its own
        // copy and still releases the overlay.
        IDirectDrawSurface* surface = setup.overlay;
        EXPECT_EQ(setup.directDraw->CreateSurface(&description, &surface, nullptr), c.expected)
            << c.name;
        EXPECT_EQ(surface, nullptr) << c.name;
    }
    EXPECT_EQ(platform_testing::LiveInterfaces(), 3);

    // A second DirectDraw object on which no cooperative level is set. The request below is valid,
    // so the missing level is the one reason left for refusing it.
    DirectDrawSetup fresh;
    fresh.CreateObject();
    IDirectDraw2* uncooperative = fresh.directDraw;
    ASSERT_NE(uncooperative, nullptr);
    DDSURFACEDESC primaryDescription = PrimaryDescription();
    IDirectDrawSurface* surface = nullptr;
    EXPECT_EQ(uncooperative->CreateSurface(&primaryDescription, &surface, nullptr),
              DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(uncooperative->SetCooperativeLevel(reinterpret_cast<HWND>(0x5), DDSCL_NORMAL),
              DDERR_INVALIDPARAMS)
        << "no such window";
}

TEST_F(DirectDrawTest, OverlayMemoryIsLaidOutAsYv12AndKeptBetweenLocks) {
    DirectDrawSetup setup;
    // The width makes 321 round up to 384, and the extra 64 bytes give the pitch of 448 checked
    // below.
    setup.Create(window, 321, 241);  // odd sizes round the chroma planes up
    DDSURFACEDESC description = EmptyDescription();
    ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(description.dwWidth, 321u);
    EXPECT_EQ(description.dwHeight, 241u);
    ASSERT_EQ(description.lPitch, 448) << "padded: 321 rounded up to 64, plus 64";
    const platform_testing::OverlayMemory memory = platform_testing::Overlay();
    ASSERT_EQ(memory.base, description.lpSurface);
    EXPECT_EQ(memory.pitch, 448);
    EXPECT_TRUE(memory.locked);
    const size_t lumaSize = 448 * 241;
    // Each chroma plane has half the luma pitch, 224, and half the rows rounded up, (241 + 1) / 2
    // = 121. That is 27104 bytes a plane and, with 107968 bytes of luma, 162176 in all.
    const size_t chromaSize = 224 * 121;
    ASSERT_EQ(memory.size, lumaSize + 2 * chromaSize);
    // Luma 16 with chroma 128 is black in YV12, so a new overlay starts black. The first and last
    // byte of the luma plane and of the chroma area stand for the rest.
    EXPECT_EQ(memory.base[0], 16);
    EXPECT_EQ(memory.base[lumaSize - 1], 16);
    EXPECT_EQ(memory.base[lumaSize], 128);
    EXPECT_EQ(memory.base[memory.size - 1], 128);

    // The next line still uses the address from the first Lock, so a refused Lock must not clear
    // it in the record.
    EXPECT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    uint8_t* bytes = static_cast<uint8_t*>(description.lpSurface);
    // 7 shares no factor with 256, so any 256 neighbouring bytes are all different and shifted
    // content would be noticed. For example i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < memory.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
    EXPECT_FALSE(platform_testing::Overlay().locked);
    EXPECT_EQ(setup.overlay->Unlock(nullptr), DDERR_NOTLOCKED);

    DDSURFACEDESC again = EmptyDescription();
    ASSERT_EQ(setup.overlay->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(again.lpSurface, description.lpSurface);
    const uint8_t* kept = static_cast<const uint8_t*>(again.lpSurface);
    size_t differing = 0;
    // Counts the differences instead of checking each byte, so a failure gives one number and not
    // thousands of messages.
    for (size_t i = 0; i < memory.size; ++i) differing += kept[i] != static_cast<uint8_t>(i * 7);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(setup.overlay->Unlock(nullptr), DD_OK);

    DDSURFACEDESC primaryLock = EmptyDescription();
    EXPECT_EQ(setup.primary->Lock(nullptr, &primaryLock, DDLOCK_WAIT, nullptr), DDERR_UNSUPPORTED);
}

TEST_F(DirectDrawTest, OnlyUnlocksThatChangedTheMemoryUpload) {
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    DDSURFACEDESC description = EmptyDescription();
    // The write adds to the current value, so it changes the memory on every call, also after an
    // earlier write to the same byte. A failed ASSERT leaves the lambda, not the test.
    auto lockUnlock = [&](bool write) {
        ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        if (write) static_cast<uint8_t*>(description.lpSurface)[100] += 1;
        ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
    };
    // The initial black does not count as a change, so the first unlock without a write uploads
    // nothing.
    lockUnlock(false);
    EXPECT_EQ(platform_testing::Uploads(), 0);
    lockUnlock(true);
    EXPECT_EQ(platform_testing::Uploads(), 1);
    lockUnlock(false);
    lockUnlock(false);
    EXPECT_EQ(platform_testing::Uploads(), 1);
    lockUnlock(true);
    EXPECT_EQ(platform_testing::Uploads(), 2);

    // The overlay outlives its window: Lock and Unlock still succeed, and just the upload is left
    // out.
    ASSERT_TRUE(DestroyWindow(window));
    lockUnlock(true);
    EXPECT_EQ(platform_testing::Uploads(), 2) << "no window left to show it in";
}

TEST_F(DirectDrawTest, UpdateOverlayIsRecordedAndChecked) {
    DirectDrawSetup setup;
    setup.Create(window, 640, 480);
    DDOVERLAYFX effects;
    std::memset(&effects, 0, sizeof(effects));
    effects.dwSize = sizeof(effects);
    RECT source = {0, 0, 640, 480};
    // The overlay's 640 x 480 placed unscaled at screen (108, 151): 108 + 640 = 748 and 151 + 480
    // = 631.
    RECT destination = {108, 151, 748, 631};

    struct Case {
        const char* name;
        IDirectDrawSurface* target;
        RECT* sourceRect;
        RECT* destinationRect;
        DWORD flags;
        DWORD effectsSize;
        HRESULT expected;
    };
    // One pixel wider than the overlay, the smallest rectangle that reaches beyond it.
    RECT tooLarge = {0, 0, 641, 480};
    RECT empty = {10, 10, 10, 20};
    // Flags of 0 move the overlay without showing or hiding it. Hiding needs no rectangle, while
    // showing needs a destination. The checks on the log below use positions in this table, so a
    // new case belongs at the end.
    const Case cases[] = {
        {"show", setup.primary, &source, &destination, DDOVER_SHOW, sizeof(effects), DD_OK},
        {"move", setup.primary, &source, &destination, 0, sizeof(effects), DD_OK},
        {"hide without a rectangle", setup.primary, nullptr, nullptr, DDOVER_HIDE, sizeof(effects),
         DD_OK},
        {"show and hide", setup.primary, &source, &destination, DDOVER_SHOW | DDOVER_HIDE,
         sizeof(effects), DDERR_INVALIDPARAMS},
        {"onto itself", setup.overlay, &source, &destination, DDOVER_SHOW, sizeof(effects),
         DDERR_INVALIDPARAMS},
        {"effects size", setup.primary, &source, &destination, DDOVER_SHOW, sizeof(effects) + 1,
         DDERR_INVALIDPARAMS},
        {"source beyond the overlay", setup.primary, &tooLarge, &destination, DDOVER_SHOW,
         sizeof(effects), DDERR_INVALIDPARAMS},
        {"empty destination", setup.primary, &source, &empty, DDOVER_SHOW, sizeof(effects),
         DDERR_INVALIDPARAMS},
        {"show without a rectangle", setup.primary, &source, nullptr, DDOVER_SHOW, sizeof(effects),
         DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases) {
        effects.dwSize = c.effectsSize;
        EXPECT_EQ(setup.overlay->UpdateOverlay(c.sourceRect, c.target, c.destinationRect, c.flags,
                                               &effects),
                  c.expected)
            << c.name;
        // Refused updates are logged with their result too, which keeps the log in step with the
        // table.
        EXPECT_EQ(platform_testing::OverlayUpdates().back().result, c.expected) << c.name;
    }
    // The effects record is optional here, though one that is given must have the right size.
    EXPECT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DD_OK);
    EXPECT_EQ(
        setup.primary->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DDERR_NOTAOVERLAYSURFACE);

    const auto& updates = platform_testing::OverlayUpdates();
    // The two extra entries are the update without effects and the one called on the primary.
    ASSERT_EQ(updates.size(), std::size(cases) + 2);
    EXPECT_EQ(updates[0].dst.left, 108);
    EXPECT_EQ(updates[0].dst.bottom, 631);
    EXPECT_EQ(updates[0].src.right, 640);
    EXPECT_EQ(updates[0].flags, DDOVER_SHOW);
    EXPECT_TRUE(updates[0].destIsPrimary);
    EXPECT_TRUE(updates[0].fxGiven);
    // Entry 2 is the hide case. A null rectangle is logged as zeros.
    EXPECT_EQ(updates[2].dst.right, 0) << "null rectangle";
    // Entry 4 is the case that names the overlay as its own target. The entry just past the table
    // is the update made with null effects.
    EXPECT_FALSE(updates[4].destIsPrimary);
    EXPECT_FALSE(updates[std::size(cases)].fxGiven);
}

// RECT has no comparison operator of its own in C++, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the seam reports on the screen: the overlay's place (to the pixel), what a
// failed update leaves, and the window drawn again when the overlay is lost.
TEST_F(DirectDrawTest, TheScreenShowsTheOverlayWhereItWasLastPlaced) {
    constexpr uint32_t kBlack = 0x000000;  // a new overlay
    constexpr uint32_t kBrush = 0xFFFFFF;  // the test class's
    ShowWindow(window, SW_SHOW);
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    RECT source = {0, 0, 64, 48};
    // Creating an overlay does not show it; that takes an UpdateOverlay with DDOVER_SHOW.
    EXPECT_TRUE(platform_testing::ShownOverlays().empty());
    EXPECT_EQ(platform_testing::ClientPixel(0, 0), kBrush);

    POINT origin = {0, 0};  // of the client area on the screen
    ClientToScreen(window, &origin);
    struct Case {
        const char* name;
        POINT corner;  // from the client area's corner
        RECT client;   // the overlay's part there
        RECT visibleSource;
    };
    // At corner (-1, -1) the overlay's first row and column fall outside the client area, so the
    // visible part is {0, 0, 63, 47} and comes from source {1, 1, 64, 48}. At (639, 479) a single
    // pixel is left, taken from source {0, 0, 1, 1}.
    const Case cases[] = {
        {"on the client corner", {0, 0}, {0, 0, 64, 48}, {0, 0, 64, 48}},
        {"one pixel right and down", {1, 1}, {1, 1, 65, 49}, {0, 0, 64, 48}},
        {"one pixel left and up", {-1, -1}, {0, 0, 63, 47}, {1, 1, 64, 48}},
        {"at the bottom-right corner", {640 - 1, 480 - 1}, {639, 479, 640, 480}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT destination = {origin.x + c.corner.x, origin.y + c.corner.y,
                            origin.x + c.corner.x + 64, origin.y + c.corner.y + 48};
        ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW,
                                               nullptr),
                  DD_OK);
        const std::vector<platform_testing::ShownOverlay> shown = platform_testing::ShownOverlays();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].memory, platform_testing::Overlay().base);
        // The screen rectangle stays whole, as it was asked for; the client and source rectangles
        // are the ones cut to the window.
        EXPECT_TRUE(SameRect(shown[0].screen, destination));
        EXPECT_TRUE(SameRect(shown[0].client, c.client));
        EXPECT_TRUE(SameRect(shown[0].source, c.visibleSource));
        // The pixels just inside and just outside each edge.
        const platform_testing::ClientPicture picture = platform_testing::ShownClientArea();
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        EXPECT_EQ(picture.At(c.client.left, c.client.top), kBlack);
        EXPECT_EQ(picture.At(c.client.right - 1, c.client.bottom - 1), kBlack);
        // The guards keep the lookups inside the 640 x 480 picture. Where the overlay touches an
        // edge of the client area there is no pixel beyond it to ask for.
        if (c.client.left > 0) {
            EXPECT_EQ(picture.At(c.client.left - 1, c.client.top), kBrush);
        }
        if (c.client.top > 0) {
            EXPECT_EQ(picture.At(c.client.left, c.client.top - 1), kBrush);
        }
        if (c.client.right < 640) {
            EXPECT_EQ(picture.At(c.client.right, c.client.top), kBrush);
        }
        if (c.client.bottom < 480) {
            EXPECT_EQ(picture.At(c.client.left, c.client.bottom), kBrush);
        }
    }

    // A refused update moves nothing, and says so.
    RECT elsewhere = {300, 300, 364, 348};
    platform_testing::FailCall(Call::UpdateOverlay, DDERR_GENERIC);
    EXPECT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &elsewhere, DDOVER_SHOW, nullptr),
        DDERR_GENERIC);
    // Lifted at once, because a forced failure would also refuse the updates further down.
    platform_testing::FailCall(Call::UpdateOverlay, DD_OK);
    EXPECT_EQ(platform_testing::OverlayUpdates().back().result, DDERR_GENERIC);
    ASSERT_EQ(platform_testing::ShownOverlays().size(), 1u);
    // Still the place of the last table case, one pixel in from the client area's right edge.
    EXPECT_EQ(platform_testing::ShownOverlays()[0].screen.left, origin.x + 640 - 1);
    EXPECT_EQ(platform_testing::ClientPixel(639, 479), kBlack);

    // A lost overlay is gone from the screen at once: the window is drawn again.
    RECT corner = {origin.x, origin.y, origin.x + 64, origin.y + 48};
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &corner, DDOVER_SHOW, nullptr),
              DD_OK);
    // Makes sure the overlay is really visible here, so the brush colour after the loss is a
    // change.
    ASSERT_EQ(platform_testing::ClientPixel(10, 10), kBlack);
    platform_testing::LoseSurfaces();
    EXPECT_TRUE(platform_testing::ShownOverlays().empty());
    EXPECT_EQ(platform_testing::ClientPixel(10, 10), kBrush);
    // Both surfaces were lost, and UpdateOverlay needs both back: the overlay it is called on and
    // the primary it names.
    ASSERT_EQ(setup.primary->Restore(), DD_OK);
    ASSERT_EQ(setup.overlay->Restore(), DD_OK);
    EXPECT_TRUE(platform_testing::ShownOverlays().empty()) << "hidden until it is shown again";
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &corner, DDOVER_SHOW, nullptr),
              DD_OK);
    EXPECT_EQ(platform_testing::ClientPixel(10, 10), kBlack);
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &corner, DDOVER_HIDE, nullptr),
              DD_OK);
    EXPECT_TRUE(platform_testing::ShownOverlays().empty());
    EXPECT_EQ(platform_testing::ClientPixel(10, 10), kBrush);

    // Runs that never look keep no picture.
    platform_testing::KeepShownPictures(false);
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &corner, DDOVER_SHOW, nullptr),
              DD_OK);
    // The picture is no longer kept, but the overlay's placement still is, so ShownOverlays goes
    // on answering.
    EXPECT_TRUE(platform_testing::ShownClientArea().pixels.empty());
    EXPECT_EQ(platform_testing::ShownOverlays().size(), 1u);
}

TEST_F(DirectDrawTest, ForcedFailuresReturnTheirCodeAndHandOutNothing) {
    // The cast is needed because the value does not fit a signed 32-bit HRESULT as written.
    const HRESULT kLost = static_cast<HRESULT>(0x887601C2);
    {
        platform_testing::FailCall(Call::DirectDrawCreate, kLost);
        // Holds its own address as a non-null marker, to show that the failed call clears it.
        IDirectDraw* object = reinterpret_cast<IDirectDraw*>(&object);
        EXPECT_EQ(DirectDrawCreate(nullptr, &object, nullptr), kLost);
        EXPECT_EQ(object, nullptr);
        // Must be lifted here, or every DirectDrawSetup below would fail to get its object.
        platform_testing::FailCall(Call::DirectDrawCreate, DD_OK);
    }
    struct Case {
        Call call;
        // An attempt makes the call under test and releases any object it obtained, so the live
        // count is the same before and after. These lambdas have no captures, since they are
        // stored as function pointers.
        HRESULT (*attempt)(DirectDrawSetup&);
    };
    const Case cases[] = {
        {Call::QueryInterface,
         [](DirectDrawSetup& s) {
             IDirectDraw2* other = s.directDraw;
             HRESULT result =
                 s.directDraw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&other));
             // A failed call that left the pointer set would go on to return DD_OK, and the
             // comparison with kLost would fail. So one comparison checks both the code and the
             // cleared pointer; the two surface attempts work the same way.
             if (!other) return result;
             other->Release();
             return DD_OK;
         }},
        {Call::GetCaps,
         [](DirectDrawSetup& s) {
             DDCAPS caps;
             std::memset(&caps, 0, sizeof(caps));
             caps.dwSize = sizeof(caps);
             return s.directDraw->GetCaps(&caps, nullptr);
         }},
        {Call::SetCooperativeLevel,
         [](DirectDrawSetup& s) {
             // Without captures the lambda cannot reach the fixture's window, so it asks the seam
             // for it.
             return s.directDraw->SetCooperativeLevel(platform_testing::MainWindow(), DDSCL_NORMAL);
         }},
        {Call::CreatePrimarySurface,
         [](DirectDrawSetup& s) {
             DDSURFACEDESC d = PrimaryDescription();
             IDirectDrawSurface* surface = s.primary;
             HRESULT result = s.directDraw->CreateSurface(&d, &surface, nullptr);
             if (!surface) return result;
             surface->Release();
             return DD_OK;
         }},
        {Call::CreateOverlaySurface,
         [](DirectDrawSetup& s) {
             DDSURFACEDESC d = OverlayDescription(64, 48);
             IDirectDrawSurface* surface = s.overlay;
             HRESULT result = s.directDraw->CreateSurface(&d, &surface, nullptr);
             if (!surface) return result;
             surface->Release();
             return DD_OK;
         }},
        {Call::Lock,
         [](DirectDrawSetup& s) {
             DDSURFACEDESC d = EmptyDescription();
             HRESULT result = s.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
             // A failed Lock has to leave lpSurface null as well as return its code. If an address
             // was handed out, this reports DD_OK and the comparison fails.
             return d.lpSurface == nullptr ? result : DD_OK;
         }},
        {Call::UpdateOverlay,
         [](DirectDrawSetup& s) {
             RECT r = {0, 0, 64, 48};
             return s.overlay->UpdateOverlay(&r, s.primary, &r, DDOVER_SHOW, nullptr);
         }},
    };
    for (const Case& c : cases) {
        DirectDrawSetup setup;
        setup.Create(window, 64, 48);
        // Taken after Create and before the failure is set, because Create itself makes several of
        // the calls being forced to fail.
        const int live = platform_testing::LiveInterfaces();
        platform_testing::FailCall(c.call, kLost);
        EXPECT_EQ(c.attempt(setup), kLost) << static_cast<int>(c.call);
        EXPECT_EQ(platform_testing::LiveInterfaces(), live);
        platform_testing::FailCall(c.call, DD_OK);
        EXPECT_EQ(c.attempt(setup), DD_OK) << "lifted: " << static_cast<int>(c.call);
        // The successful second attempt leaves the overlay locked, since the lambda does not
        // unlock it.
        if (c.call == Call::Lock) setup.overlay->Unlock(nullptr);
    }

    // A failing Unlock still ends the lock, but the new picture is not uploaded.
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    DDSURFACEDESC d = EmptyDescription();
    ASSERT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Changes the memory, so an ordinary Unlock would upload it. The count of 0 below can
    // therefore only come from the failure.
    static_cast<uint8_t*>(d.lpSurface)[0] = 200;
    platform_testing::FailCall(Call::Unlock, kLost);
    EXPECT_EQ(setup.overlay->Unlock(nullptr), kLost);
    EXPECT_EQ(platform_testing::Uploads(), 0);
    // A lock still held would be answered with DDERR_SURFACEBUSY, so success shows that the failed
    // Unlock ended it.
    EXPECT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
}

TEST_F(DirectDrawTest, LostSurfacesFailUntilEachIsRestored) {
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    RECT source = {0, 0, 64, 48};
    RECT destination = {108, 151, 172, 199};
    DDSURFACEDESC d = EmptyDescription();
    ASSERT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // A value unlike black's 16, so that the check after Restore can tell old content from cleared
    // memory.
    static_cast<uint8_t*>(d.lpSurface)[0] = 200;
    ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);

    platform_testing::LoseSurfaces();
    EXPECT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_FALSE(platform_testing::Overlay().locked);
    EXPECT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DDERR_SURFACELOST);

    platform_testing::FailCall(Call::Restore, DDERR_GENERIC);
    EXPECT_EQ(setup.overlay->Restore(), DDERR_GENERIC);
    // A Restore that fails leaves the surface lost, so the caller has to try again.
    EXPECT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    platform_testing::FailCall(Call::Restore, DD_OK);

    // The overlay is restored before the primary on purpose: the UpdateOverlay below then fails
    // because of the primary alone.
    ASSERT_EQ(setup.overlay->Restore(), DD_OK);
    ASSERT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface)[0], 16) << "restored memory comes back black";
    ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
    EXPECT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DDERR_SURFACELOST)
        << "the primary is still lost";
    ASSERT_EQ(setup.primary->Restore(), DD_OK);
    EXPECT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DD_OK);
    EXPECT_EQ(setup.primary->Restore(), DD_OK) << "restoring a surface that is not lost";
}

// A display-mode change loses every surface for good: those made before it
// answer Restore with DDERR_WRONGMODE and stay lost; new ones work, and the
// primary has the new mode's format.
TEST_F(DirectDrawTest, AfterADisplayModeChangeOnlyNewSurfacesWork) {
    const HRESULT kWrongMode = static_cast<HRESULT>(0x8876024B);
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    DDSURFACEDESC d = EmptyDescription();
    platform_testing::ChangeDisplayMode(16);
    // This is what separates a mode change from an ordinary loss, after which Restore succeeds.
    // The program has to create its surfaces again.
    EXPECT_EQ(setup.primary->Restore(), kWrongMode);
    EXPECT_EQ(setup.overlay->Restore(), kWrongMode);
    EXPECT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // Describing a lost surface still works, and the old primary already reports the 16-bit format
    // of the new mode.
    ASSERT_EQ(setup.primary->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xF800u);

    DirectDrawSetup remade;
    remade.directDraw = setup.directDraw;
    // Both setups release the DirectDraw object when they go, so the second one needs a reference
    // of its own.
    remade.directDraw->AddRef();
    DDSURFACEDESC primaryDescription = PrimaryDescription();
    ASSERT_EQ(remade.directDraw->CreateSurface(&primaryDescription, &remade.primary, nullptr),
              DD_OK);
    DDSURFACEDESC overlayDescription = OverlayDescription(64, 48);
    ASSERT_EQ(remade.directDraw->CreateSurface(&overlayDescription, &remade.overlay, nullptr),
              DD_OK);
    EXPECT_EQ(remade.primary->Restore(), DD_OK);
    // Clears what GetSurfaceDesc filled in, so the new overlay's Lock starts from an empty record.
    d = EmptyDescription();
    ASSERT_EQ(remade.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(remade.overlay->Unlock(nullptr), DD_OK);
    EXPECT_EQ(remade.ShowOnClientArea(window, 64, 48), DD_OK);
    EXPECT_EQ(setup.overlay->Restore(), kWrongMode) << "the old ones stay lost";
}

TEST_F(DirectDrawTest, BusyHardwareIsWaitedForOnlyWithDdlockWait) {
    // On the virtual clock the test can state exact times: nothing but simulated waiting should
    // move it from 1000.
    platform_testing::UseVirtualClock(1000);
    DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    // Set after Create, so the busy time applies to the Lock calls under test and not to the
    // set-up.
    platform_testing::SetLockBusyTime(7);
    DDSURFACEDESC d = EmptyDescription();
    // Without DDLOCK_WAIT the call returns at once: the clock stays at 1000 and no lock is taken.
    EXPECT_EQ(setup.overlay->Lock(nullptr, &d, 0, nullptr), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(platform_testing::Now(), 1000u);
    EXPECT_FALSE(platform_testing::Overlay().locked);
    ASSERT_EQ(setup.overlay->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // The waiting Lock takes the whole busy time, 1000 + 7 = 1007, and then succeeds.
    EXPECT_EQ(platform_testing::Now(), 1007u);
    EXPECT_TRUE(platform_testing::Waits().empty()) << "the layer's own wait, not the program's";
    ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
}

}  // namespace
