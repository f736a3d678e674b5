// The main window: InitInstance and WndProc on the headless platform layer.
#include <PlatformTesting.h>
#include <ddraw.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MainWindow.h"
#include "resource.h"

namespace pt = platform_testing;

namespace {

// The window texts and the overlay are statics that live for one run of the
// program, so every check runs in a fresh child process; its failed
// expectations are printed there and turn into a non-zero exit.
[[noreturn]] void RunInChild(const std::function<void()>& body) {
    pt::Reset();
    pt::UseHeadless(true);
    body();
    ExitChild(0, 1);
}

void ExpectInFreshProcess(const std::function<void()>& body) {
    EXPECT_EXIT(RunInChild(body), ::testing::ExitedWithCode(0), "");
}

void LoadWindowTexts() {
    LoadStringA(nullptr, IDS_WINDOW_TITLE, windowTitle, kWindowTextSize);
    LoadStringA(nullptr, IDS_WINDOW_CLASS, windowClassName, kWindowTextSize);
}

HWND OpenMainWindow() {
    LoadWindowTexts();
    RegisterMainWindowClass(nullptr);
    EXPECT_EQ(InitInstance(nullptr, SW_SHOW), 1);
    return pt::MainWindow();
}

bool Called(const std::string& name) {
    const std::vector<std::string> calls = pt::Calls();
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// Position of name among the calls, or -1.
int CallIndex(const std::string& name) {
    const std::vector<std::string> calls = pt::Calls();
    auto found = std::find(calls.begin(), calls.end(), name);
    return found == calls.end() ? -1 : int(found - calls.begin());
}

std::vector<MSG> TakeQueuedMessages() {
    std::vector<MSG> messages;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) messages.push_back(message);
    return messages;
}

void DispatchQueuedMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// The WM_QUIT waiting in the queue, if any: its exit code, else -1.
long QueuedQuitCode() {
    for (const MSG& message : TakeQueuedMessages())
        if (message.message == WM_QUIT) return long(message.wParam);
    return -1;
}

void ExpectRect(const RECT& actual, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(actual.left, left);
    EXPECT_EQ(actual.top, top);
    EXPECT_EQ(actual.right, right);
    EXPECT_EQ(actual.bottom, bottom);
}

TEST(MainWindowTest, TextsComeFromTheStringTable) {
    ExpectInFreshProcess([&] {
        LoadWindowTexts();
        EXPECT_STREQ(windowTitle, "brindlex");
        EXPECT_STREQ(windowClassName, "BRINDLEX");
    });
}

TEST(MainWindowTest, InitInstanceShowsTheWindowThenPlacesTheOverlayOnItsClientArea) {
    ExpectInFreshProcess([&] {
        HWND window = OpenMainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(overlayDisplay.ready);
        RECT client;
        GetClientRect(window, &client);
        ExpectRect(client, 0, 0, kClientWidth, kClientHeight);

        POINT corner = {0, 0};
        ClientToScreen(window, &corner);
        const std::vector<pt::ShownOverlay> shown = pt::ShownOverlays();
        ASSERT_EQ(shown.size(), 1u);
        ExpectRect(shown[0].screen, corner.x, corner.y, corner.x + 640, corner.y + 480);
        ExpectRect(shown[0].client, 0, 0, 640, 480);
        // Never shown anywhere else first, not even for a frame at the screen's corner.
        ASSERT_FALSE(corner.x == 0 && corner.y == 0);
        for (const pt::OverlayUpdate& update : pt::OverlayUpdates()) {
            if (FAILED(update.result) || !(update.flags & DDOVER_SHOW)) continue;
            ExpectRect(update.dst, corner.x, corner.y, corner.x + 640, corner.y + 480);
        }
        // Black until the first frame, over the whole client area.
        EXPECT_EQ(pt::ClientPixel(0, 0), 0u);
        EXPECT_EQ(pt::ClientPixel(639, 479), 0u);

        // Shown and painted before the overlay exists.
        EXPECT_LT(CallIndex("ShowWindow"), CallIndex("DirectDrawCreate"));
        EXPECT_LT(CallIndex("UpdateWindow"), CallIndex("DirectDrawCreate"));
        // ShowWindow sent WM_MOVE before it returned: the procedure looked up the
        // client area, found the overlay not ready and left it alone.
        EXPECT_LT(CallIndex("ShowWindow"), CallIndex("ClientToScreen"));
        EXPECT_LT(CallIndex("ClientToScreen"), CallIndex("UpdateWindow"));
    });
}

TEST(MainWindowTest, InitInstanceReturnsZeroWhenNoWindowCanBeCreated) {
    ExpectInFreshProcess([&] {
        pt::FailCall(pt::Call::CreateWindowEx, DDERR_GENERIC);
        LoadWindowTexts();
        RegisterMainWindowClass(nullptr);
        EXPECT_EQ(InitInstance(nullptr, SW_SHOW), 0);
        EXPECT_FALSE(Called("ShowWindow"));
        EXPECT_FALSE(Called("DirectDrawCreate"));
        EXPECT_EQ(pt::LiveInterfaces(), 0);
    });
}

// Without overlays the picture is blitted: placed on the client area at start,
// again after every move, and again on WM_PAINT once the brush has erased it.
TEST(MainWindowTest, WithoutOverlaySupportThePictureIsBlittedAndRepainted) {
    ExpectInFreshProcess([&] {
        pt::SetOverlaySupport(false);
        HWND window = OpenMainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(overlayDisplay.ready);
        EXPECT_TRUE(pt::OverlayUpdates().empty());
        POINT corner = {0, 0};
        ClientToScreen(window, &corner);
        ASSERT_EQ(pt::Blits().size(), 1u);
        ExpectRect(pt::Blits()[0].dst, corner.x, corner.y, corner.x + 640, corner.y + 480);
        EXPECT_TRUE(pt::Blits()[0].clipped);

        pt::MoveWindowTo(300, 200);
        DispatchQueuedMessages();
        ASSERT_EQ(pt::Blits().size(), 2u);
        ExpectRect(pt::Blits()[1].dst, 300, 200, 940, 680);

        pt::Resize(640, 480);  // the whole client area needs painting
        DispatchQueuedMessages();
        ASSERT_EQ(pt::Blits().size(), 3u);
        ExpectRect(pt::Blitted().painted, 0, 0, 640, 480);
        EXPECT_EQ(pt::ClientPixel(0, 0), 0u) << "the black picture shown before the first frame";
        EXPECT_EQ(pt::ClientPixel(639, 479), 0u);
    });
}

TEST(MainWindowTest, OverlayErrorsLeaveInitInstanceWithTheWindowShown) {
    ExpectInFreshProcess([&] {
        pt::FailCall(pt::Call::SetCooperativeLevel, DDERR_GENERIC);
        LoadWindowTexts();
        RegisterMainWindowClass(nullptr);
        bool thrown = false;
        try {
            InitInstance(nullptr, SW_SHOW);
        } catch (const char*) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        EXPECT_NE(pt::MainWindow(), nullptr);
        EXPECT_TRUE(Called("ShowWindow"));
        EXPECT_FALSE(overlayDisplay.ready);
    });
}

TEST(WndProcTest, MoveTakesTheClientAreaPositionNotTheMessageParameter) {
    ExpectInFreshProcess([&] {
        HWND window = OpenMainWindow();
        pt::MoveWindowTo(300, 200);
        EXPECT_EQ(WndProc(window, WM_MOVE, 0, (7 << 16) | 7), 0);
        const std::vector<pt::ShownOverlay> shown = pt::ShownOverlays();
        ASSERT_EQ(shown.size(), 1u);
        ExpectRect(shown[0].screen, 300, 200, 940, 680);
        ExpectRect(shown[0].source, 0, 0, 640, 480);
    });
}

TEST(WndProcTest, PaintValidatesWithoutDefaultHandling) {
    ExpectInFreshProcess([&] {
        HWND window = OpenMainWindow();
        TakeQueuedMessages();
        pt::Resize(640, 480);  // all of it needs painting
        const size_t before = pt::Calls().size();
        EXPECT_EQ(WndProc(window, WM_PAINT, 0, 0), 0);
        for (const MSG& message : TakeQueuedMessages()) EXPECT_NE(message.message, WM_PAINT);
        const std::vector<std::string> calls = pt::Calls();
        EXPECT_EQ(std::count(calls.begin() + before, calls.end(), "DefWindowProcA"), 0);
    });
}

struct CommandCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool destroys;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class WndProcCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(WndProcCommandTest, OnlyExitAndCloseDestroyTheWindow) {
    const CommandCase& c = GetParam();
    ExpectInFreshProcess([&] {
        HWND window = OpenMainWindow();
        TakeQueuedMessages();
        EXPECT_EQ(WndProc(window, c.message, c.wParam, 0), 0);
        if (c.destroys) {
            EXPECT_EQ(pt::MainWindow(), nullptr);
            EXPECT_EQ(QueuedQuitCode(), 0);  // PostQuitMessage(0) from WM_DESTROY
        } else {
            EXPECT_EQ(pt::MainWindow(), window);
            EXPECT_EQ(QueuedQuitCode(), -1);
            EXPECT_TRUE(Called("DefWindowProcA"));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WndProcCommandTest,
    ::testing::Values(CommandCase{"ExitFromTheMenu", WM_COMMAND, IDM_EXIT, true},
                      // The high word (menu or accelerator) is not looked at.
                      CommandCase{"ExitWithAcceleratorFlag", WM_COMMAND, (1 << 16) | IDM_EXIT,
                                  true},
                      CommandCase{"AboutDoesNothing", WM_COMMAND, IDM_ABOUT, false},
                      CommandCase{"CloseBoxThroughDefaultHandling", WM_CLOSE, 0, true}),
    [](const ::testing::TestParamInfo<CommandCase>& test) { return std::string(test.param.name); });

}  // namespace
