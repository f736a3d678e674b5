// The layer's seam: wherever a test may watch or steer the layer, the layer
// asks seam. platform_testing (testing/PlatformTesting.h and .cpp), a library
// that only tests, benchmarks and fuzzers link, fills it; its first call points
// seam at itself. In the shipping program seam stays null, and these are tests
// of a null pointer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace platform_testing {

// What the layer reports to the seam and what the seam can make fail, in the
// words of platform_testing (PlatformTesting.h), which tests read them in.

// The primary surface of a headless run is a screen of this size (enumerators,
// so that the layer, which reads them, holds no symbol of the seam).
enum : int { kHeadlessScreenWidth = 1280, kHeadlessScreenHeight = 1024 };

// The calls that FailCall can make fail.
enum class Call {
    DirectDrawCreate,
    QueryInterface,
    GetCaps,
    SetCooperativeLevel,
    CreatePrimarySurface,
    CreateOverlaySurface,
    Lock,
    Unlock,
    UpdateOverlay,
    Restore,
    CreateOffscreenSurface,
    CreateClipper,
    SetHWnd,
    SetClipper,
    Blt,
    CreateWindowEx
};

// One UpdateOverlay call and its result (a failed one changed nothing). A null
// rectangle is recorded as {0, 0, 0, 0}.
struct OverlayUpdate {
    RECT src;
    RECT dst;
    DWORD flags;
    bool destIsPrimary;
    bool fxGiven;
    HRESULT result;
};

// One Blt call and its result. A null rectangle is recorded as {0, 0, 0, 0}.
struct Blit {
    RECT src;
    RECT dst;
    DWORD flags;
    bool toPrimary;
    bool clipped;  // the destination had a clipper bound to a window
    HRESULT result;
};

}  // namespace platform_testing

namespace platform_internal {

class Seam {
public:
    // What the layer obeys.
    bool headless = false;               // no SDL video: windows are virtual
    std::optional<bool> overlaySupport;  // what GetCaps reports, when set
    bool videoMemory = true;             // false: offscreen surfaces in video memory fail
    int screenDepth = 32;                // of a headless screen
    uint32_t displayModeChanges = 0;     // surfaces made before the last one stay lost
    uint32_t lockBusyMs = 0;             // every Lock finds the hardware drawing this long
    bool keepShownPictures = true;       // headless presents keep what they showed

    // A Win32, DirectDraw or timer call the program made.
    virtual void Record(const char* name) = 0;
    // Whether the seam makes this call fail; result receives its code.
    virtual bool CallFails(platform_testing::Call call, HRESULT* result) = 0;
    virtual void NoteWait(DWORD milliseconds) = 0;
    virtual void NoteBlit(const platform_testing::Blit& blit) = 0;
    virtual void NoteOverlayUpdate(const platform_testing::OverlayUpdate& update) = 0;
    virtual void NoteUpload() = 0;
    virtual void NotePresent() = 0;

    // The virtual clock's time; nothing on the real clock.
    virtual std::optional<uint32_t> VirtualNow() = 0;
    // Moves the virtual clock on by ms, running the actions due on the way;
    // false on the real clock.
    virtual bool PassVirtualTime(uint32_t ms) = 0;
    // Runs the scheduled actions that are due.
    virtual void RunDueActions() = 0;
    // Milliseconds to the next scheduled action (0 if one is due), or nothing.
    virtual std::optional<uint32_t> TimeToNextAction() = 0;
    // Waits up to ms (INFINITE: no limit) for a message where nothing outside
    // can post one (on the virtual clock, or without a real display): true
    // when it did, *waiting telling whether a message waits.
    virtual bool WaitWithoutDisplay(DWORD ms, bool* waiting) = 0;
    // PeekMessageA found no message.
    virtual void IdlePass() = 0;
    // A wait that nothing can end ends the test instead.
    [[noreturn]] virtual void BlockedForever(const char* what) = 0;

protected:
    ~Seam() = default;
};

extern Seam* seam;

inline void Record(const char* name) {
    if (seam) seam->Record(name);
}

inline bool Headless() { return seam && seam->headless; }

}  // namespace platform_internal
